#pragma once
// The memory module's settings pane: the menu-bar label and the appearance
// overrides. It edits MemorySettings directly.

#include "settings/SettingsForm.h"

class AppearanceOverrideSection;
class GlobalSettings;
class MemorySettings;
class QLineEdit;

class MemorySettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit MemorySettingsView(MemorySettings& settings);
    MemorySettingsView(MemorySettings& settings, GlobalSettings& global, QWidget* parent = nullptr);

    void refresh();

    FormSection* menuBarSection() const { return menuBar_; }
    QLineEdit* labelField() const { return label_; }
    AppearanceOverrideSection* appearanceSection() const { return appearance_; }

private:
    MemorySettings& settings_;
    FormSection* menuBar_;
    QLineEdit* label_;
    AppearanceOverrideSection* appearance_;
};
