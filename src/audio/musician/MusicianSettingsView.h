#pragma once
// The musician module's pane: the job with its explanation (and, for the
// tuner without microphone access, the microphone row), the tuner's stability
// and in-tune tolerance, the label and the appearance overrides.

#include "audio/AudioSettingsView.h"

class GlobalSettings;
class MusicianSettings;
class QLabel;
class QLineEdit;
class QSlider;

class MusicianSettingsView : public AudioSettingsView {
    Q_OBJECT
public:
    MusicianSettingsView(MusicianSettings& settings, bool micAuthorized);
    MusicianSettingsView(MusicianSettings& settings, bool micAuthorized, GlobalSettings& global,
                         QWidget* parent = nullptr);

    void refresh();

    // "± 5¢": the tolerance cut to a whole number.
    static QString toleranceText(double cents);
    // The stability slider works in thousandths.
    static constexpr int stabilityScale = 1000;

    FormSection* modeSection() const { return modeSection_; }
    FormSection* tunerSection() const { return tuner_; }
    FormSection* menuBarSection() const { return menuBar_; }
    SegmentedPicker* modePicker() const { return mode_; }
    QLabel* explanation() const { return explanation_; }
    QWidget* micRow() const { return micRow_; }
    QSlider* stabilitySlider() const { return stability_; }
    QSlider* toleranceSlider() const { return tolerance_; }
    QLabel* toleranceLabel() const { return toleranceLabel_; }
    QLineEdit* labelField() const { return label_; }

protected:
    void micAccessChanged() override { refresh(); }

private:
    MusicianSettings& settings_;
    FormSection* modeSection_;
    SegmentedPicker* mode_;
    QLabel* explanation_;
    QWidget* micRow_;
    FormSection* tuner_;
    QSlider* stability_;
    QSlider* tolerance_;
    QLabel* toleranceLabel_;
    FormSection* menuBar_;
    QLineEdit* label_;
};
