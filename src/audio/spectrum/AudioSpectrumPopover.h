#pragma once
// The audio spectrum popover on the audio popovers' frame ("Audio Spectrum",
// "Spectrum Analyzer", the settings button). While capture works: one row per
// drawn channel in the chosen style, or as a waterfall (captioned when there
// are two rows or more), the microphone hint with its "Grant" button, the
// capture note, and the applications playing audio under "PLAYING". While it
// cannot: the crossed-out speaker and the reason, nothing else.

#include "audio/AudioPopover.h"
#include "audio/spectrum/AudioAppRow.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class AudioSpectrumSettings;
class AudioSpectrumViewModel;
class ProcRow;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SpectrumNSView;
class WaterfallNSView;

class AudioSpectrumPopover : public AudioPopover {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    AudioSpectrumPopover(AudioSpectrumViewModel& model, AudioSpectrumSettings& settings,
                         std::function<void()> onOpenSettings, QWidget* parent = nullptr);

    // The drawn rows, top to bottom; one of the two lists is empty.
    const std::vector<SpectrumNSView*>& spectrumViews() const { return spectrumViews_; }
    const std::vector<WaterfallNSView*>& waterfallViews() const { return waterfallViews_; }
    // The rows' captions as shown; none with a single row.
    QStringList rowCaptions() const;
    QWidget* inputHint() const { return inputHint_; }
    QPushButton* grantButton() const { return grant_; }
    QLabel* reasonNote() const { return note_; }
    QWidget* playingSection() const { return playing_; }
    QLabel* nothingPlaying() const { return nothing_; }
    const std::vector<ProcRow*>& appRows() const { return appRows_; }

protected:
    QString title() const override { return QStringLiteral("Audio Spectrum"); }
    QString source() const override { return QStringLiteral("Spectrum Analyzer"); }
    void refreshReadings(const QColor& fg) override;

private:
    struct Row {
        QWidget* box;
        QLabel* caption;
    };
    void rebuildRows(size_t count, bool waterfall);
    void refreshApps(const std::vector<AudioAppRow>& apps);

    AudioSpectrumViewModel& model_;
    AudioSpectrumSettings& settings_;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<Row> rows_;
    bool rowsAreWaterfall_ = false;
    std::vector<SpectrumNSView*> spectrumViews_;
    std::vector<WaterfallNSView*> waterfallViews_;
    QWidget* inputHint_ = nullptr;
    QLabel* hintSymbol_ = nullptr;
    QPushButton* grant_ = nullptr;
    QLabel* note_ = nullptr;
    QWidget* playing_ = nullptr;
    QVBoxLayout* appsLayout_ = nullptr;
    QLabel* nothing_ = nullptr;
    std::vector<ProcRow*> appRows_;
    std::vector<AudioAppRow> appsShown_; // what appRows_ were built from
};
