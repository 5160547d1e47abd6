#pragma once
// The hum finder's popover: the hum's frequency, large, with its note, two
// buttons that play a tone following the hum or pink masking noise, the
// level slider while one of them plays, and the likely source (or a hint
// while listening). In the shared frame of the audio popovers, 300 points wide.

#include "audio/AudioPopover.h"

class HumSettings;
class HumViewModel;
class QSlider;

class HumPopover : public AudioPopover {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    // The level slider works in thousandths.
    static constexpr int levelScale = 1000;

    HumPopover(HumViewModel& model, HumSettings& settings, std::function<void()> onTone, std::function<void()> onMask,
               std::function<void()> onOpenSettings, QWidget* parent = nullptr);

    QLabel* frequencyLabel() const { return freq_; }
    QLabel* noteLabel() const { return note_; }
    QPushButton* toneButton() const { return tone_; }
    QPushButton* maskButton() const { return mask_; }
    QWidget* levelRow() const { return levelRow_; }
    QSlider* levelSlider() const { return slider_; }
    QLabel* levelLabel() const { return percent_; }
    QLabel* explanationLabel() const { return explanation_; }

    // "30%": the integer part of level × 100 (0% for a level that is not a number).
    static QString percentText(double level);
    static QString hintText();

protected:
    QString title() const override;
    QString source() const override;
    void refreshReadings(const QColor& fg) override;

private:
    HumViewModel& model_;
    HumSettings& settings_;
    QLabel* freq_;
    QLabel* note_;
    QPushButton* tone_;
    QPushButton* mask_;
    QWidget* levelRow_;
    QSlider* slider_;
    QLabel* percent_;
    QLabel* explanation_;
};
