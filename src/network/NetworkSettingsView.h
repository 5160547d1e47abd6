#pragma once
// The network module's settings pane: the graph's layout, style, upload
// colour, numbers and label; the interfaces counted (all, automatic, or a
// custom selection offered from the interfaces the module finds active); and
// the appearance overrides. It edits NetworkSettings directly.

#include "settings/SettingsForm.h"

#include <QList>

class AppearanceOverrideSection;
class GlobalSettings;
class HexColorPicker;
class NetworkSettings;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class ToggleSwitch;

class NetworkSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit NetworkSettingsView(NetworkSettings& settings);
    NetworkSettingsView(NetworkSettings& settings, GlobalSettings& global, QWidget* parent = nullptr);

    void refresh();

    // What choosing an interface mode in the "Show" picker does.
    void chooseInterfaceMode(int index);

    FormSection* graphSection() const { return graph_; }
    FormSection* interfacesSection() const { return interfaces_; }
    QButtonGroup* displayModePicker() const { return displayMode_; }
    QButtonGroup* displayStylePicker() const { return displayStyle_; }
    HexColorPicker* upColorPicker() const { return upColor_; }
    ToggleSwitch* numbersSwitch() const { return numbers_; }
    QLineEdit* labelField() const { return label_; }
    QButtonGroup* interfaceModePicker() const { return interfaceMode_; }
    QLabel* interfacesCaption() const { return caption_; }
    // The custom selection's switches, in the order of the known interfaces.
    const QList<ToggleSwitch*>& interfaceSwitches() const { return switches_; }
    AppearanceOverrideSection* appearanceSection() const { return appearance_; }

private:
    void rebuildSwitches();

    NetworkSettings& settings_;
    FormSection* graph_;
    FormSection* interfaces_;
    QButtonGroup* displayMode_;
    QButtonGroup* displayStyle_;
    HexColorPicker* upColor_;
    ToggleSwitch* numbers_;
    QLineEdit* label_;
    QButtonGroup* interfaceMode_;
    QLabel* caption_;
    QWidget* switchBox_;
    QVBoxLayout* switchLayout_;
    QList<ToggleSwitch*> switches_;
    QStringList switchNames_;
    AppearanceOverrideSection* appearance_;
};
