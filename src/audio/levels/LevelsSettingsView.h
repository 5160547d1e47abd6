#pragma once
// The levels module's pane: the mode with its explanation (and, in room
// level mode without microphone access, the microphone row), the calibration
// offset in room level mode, the menu-bar value switch and label, and the
// appearance overrides.

#include "audio/AudioSettingsView.h"

class GlobalSettings;
class LevelsSettings;
class QLabel;
class QLineEdit;
class QSlider;
class ToggleSwitch;

class LevelsSettingsView : public AudioSettingsView {
    Q_OBJECT
public:
    LevelsSettingsView(LevelsSettings& settings, bool micAuthorized);
    LevelsSettingsView(LevelsSettings& settings, bool micAuthorized, GlobalSettings& global,
                       QWidget* parent = nullptr);

    void refresh();

    // "99 dB": the offset cut to a whole number.
    static QString offsetText(double offsetDb);
    // The slider works in hundredths of a decibel.
    static constexpr int sliderScale = 100;

    FormSection* meterSection() const { return meter_; }
    FormSection* calibrationSection() const { return calibration_; }
    FormSection* menuBarSection() const { return menuBar_; }
    SegmentedPicker* modePicker() const { return mode_; }
    QLabel* explanation() const { return explanation_; }
    QWidget* micRow() const { return micRow_; }
    QSlider* offsetSlider() const { return offset_; }
    QLabel* offsetLabel() const { return offsetLabel_; }
    ToggleSwitch* showValueSwitch() const { return showValue_; }
    QLineEdit* labelField() const { return label_; }

protected:
    void micAccessChanged() override { refresh(); }

private:
    LevelsSettings& settings_;
    FormSection* meter_;
    SegmentedPicker* mode_;
    QLabel* explanation_;
    QWidget* micRow_;
    FormSection* calibration_;
    QSlider* offset_;
    QLabel* offsetLabel_;
    FormSection* menuBar_;
    ToggleSwitch* showValue_;
    QLineEdit* label_;
};
