#pragma once
// The hum finder's pane: the microphone row while access is missing, the
// detection sensitivity, the label and the appearance overrides. The anti
// level is set in the popover.

#include "audio/AudioSettingsView.h"

class GlobalSettings;
class HumSettings;
class QLabel;
class QLineEdit;
class QSlider;

class HumSettingsView : public AudioSettingsView {
    Q_OBJECT
public:
    HumSettingsView(HumSettings& settings, bool micAuthorized);
    HumSettingsView(HumSettings& settings, bool micAuthorized, GlobalSettings& global, QWidget* parent = nullptr);

    void refresh();

    // The sensitivity slider works in steps of 0.5 from 2 to 15.
    static constexpr double sensitivityMin = 2;
    static constexpr double sensitivityMax = 15;
    static constexpr double sensitivityStep = 0.5;
    // "5.0×".
    static QString sensitivityText(double value);

    FormSection* micSection() const { return micSection_; }
    FormSection* detectionSection() const { return detection_; }
    FormSection* menuBarSection() const { return menuBar_; }
    QSlider* sensitivitySlider() const { return sensitivity_; }
    QLabel* sensitivityLabel() const { return sensitivityLabel_; }
    QLineEdit* labelField() const { return label_; }

protected:
    void micAccessChanged() override { refresh(); }

private:
    HumSettings& settings_;
    FormSection* micSection_;
    FormSection* detection_;
    QSlider* sensitivity_;
    QLabel* sensitivityLabel_;
    FormSection* menuBar_;
    QLineEdit* label_;
};
