#pragma once
// The graphics module's settings pane: the menu-bar label and the appearance
// overrides. It edits GPUSettings directly.

#include "settings/SettingsForm.h"

class AppearanceOverrideSection;
class GlobalSettings;
class GPUSettings;
class QLineEdit;

class GPUSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit GPUSettingsView(GPUSettings& settings);
    GPUSettingsView(GPUSettings& settings, GlobalSettings& global, QWidget* parent = nullptr);

    void refresh();

    FormSection* menuBarSection() const { return menuBar_; }
    QLineEdit* labelField() const { return label_; }
    AppearanceOverrideSection* appearanceSection() const { return appearance_; }

private:
    GPUSettings& settings_;
    FormSection* menuBar_;
    QLineEdit* label_;
    AppearanceOverrideSection* appearance_;
};
