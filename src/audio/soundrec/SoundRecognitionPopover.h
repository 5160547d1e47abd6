#pragma once
// The sound-recognition popover: the sound heard last (while it was open)
// with its confidence, how many sounds are watched for, and the five newest
// detections; or the permission or unavailable state of the audio frame.

#include "audio/AudioPopover.h"

#include <vector>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class SoundRecognitionSettings;
class SoundRecognitionViewModel;

class SoundRecognitionPopover : public AudioPopover {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kShownEvents = 5;

    SoundRecognitionPopover(SoundRecognitionViewModel& model, SoundRecognitionSettings& settings,
                            std::function<void()> onOpenSettings, QWidget* parent = nullptr);

    // The live row's percentage: the integer part of confidence × 100 and
    // "%", or nothing while the confidence is not above 0.
    static QString percentText(double confidence);
    // "Watching 1 sound", "Watching 4 sounds".
    static QString watchingText(qsizetype count);

    QLabel* nowLabel() const { return now_; }
    QLabel* percentLabel() const { return percent_; }
    QLabel* watchLabel() const { return watch_; }
    QLabel* emptyLogLabel() const { return emptyLog_; }
    // The shown log rows: (label, time) labels, newest first.
    const std::vector<std::pair<QLabel*, QLabel*>>& logRows() const { return rows_; }

protected:
    QString title() const override;
    QString source() const override;
    void refreshReadings(const QColor& fg) override;

private:
    SoundRecognitionViewModel& model_;
    SoundRecognitionSettings& settings_;
    QLabel* earSymbol_ = nullptr;
    QLabel* now_ = nullptr;
    QLabel* percent_ = nullptr;
    QLabel* watch_ = nullptr;
    QLabel* emptyLog_ = nullptr;
    QVBoxLayout* log_ = nullptr;
    std::vector<QWidget*> rowWidgets_;
    std::vector<std::pair<QLabel*, QLabel*>> rows_;
};
