#pragma once
// The pane of the global appearance defaults and refresh interval. It edits
// GlobalSettings directly: every change is stored and announced at once.

#include "settings/SettingsForm.h"

class GlobalSettings;
class HexColorPicker;
class IntervalPicker;
class QLabel;
class Stepper;
class ToggleSwitch;

class GlobalSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit GlobalSettingsView(GlobalSettings& settings, QWidget* parent = nullptr);

    void refresh();

    HexColorPicker* foregroundPicker() const { return foreground_; }
    HexColorPicker* backgroundPicker() const { return background_; }
    ToggleSwitch* automaticTextSwitch() const { return autoText_; }
    // Shown only while the text colour is not "auto".
    HexColorPicker* textPicker() const { return text_; }
    ToggleSwitch* monochromeSwitch() const { return monochrome_; }
    Stepper* labelSizeStepper() const { return labelSize_; }
    IntervalPicker* intervalPicker() const { return interval_; }
    QLabel* footnote() const { return footnote_; }

private:
    GlobalSettings& settings_;
    HexColorPicker* foreground_;
    HexColorPicker* background_;
    ToggleSwitch* autoText_;
    HexColorPicker* text_;
    ToggleSwitch* monochrome_;
    Stepper* labelSize_;
    IntervalPicker* interval_;
    QLabel* footnote_;
};
