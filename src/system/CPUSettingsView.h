#pragma once
// The processor module's settings pane: what the menu-bar image shows, the
// core split, the label, the efficiency-core colour and the appearance
// overrides. It edits CPUSettings directly.

#include "settings/SettingsForm.h"
#include "system/CoreLayout.h"

class AppearanceOverrideSection;
class CPUSettings;
class GlobalSettings;
class OverrideColorRow;
class QLineEdit;
class ToggleSwitch;

class CPUSettingsView : public SettingsForm {
    Q_OBJECT
public:
    // The split toggle and the efficiency colour row exist only when `layout`
    // has both kinds of cores (this machine's by default).
    explicit CPUSettingsView(CPUSettings& settings);
    CPUSettingsView(CPUSettings& settings, CoreLayout::Counts layout, GlobalSettings& global,
                    QWidget* parent = nullptr);

    void refresh();

    FormSection* menuBarSection() const { return menuBar_; }
    ToggleSwitch* singleBarSwitch() const { return singleBar_; }
    ToggleSwitch* perCoreSwitch() const { return perCore_; }
    ToggleSwitch* splitSwitch() const { return split_; } // null without both kinds of cores
    ToggleSwitch* graphSwitch() const { return graph_; }
    QLineEdit* labelField() const { return label_; }
    OverrideColorRow* efficiencyColorRow() const { return efficiencyColorRow_; } // null likewise
    AppearanceOverrideSection* appearanceSection() const { return appearance_; }

private:
    CPUSettings& settings_;
    FormSection* menuBar_;
    ToggleSwitch* singleBar_;
    ToggleSwitch* perCore_;
    ToggleSwitch* split_ = nullptr;
    ToggleSwitch* graph_;
    QLineEdit* label_;
    OverrideColorRow* efficiencyColorRow_ = nullptr;
    AppearanceOverrideSection* appearance_;
};
