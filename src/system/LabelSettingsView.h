#pragma once
// The pane of a system module whose only own setting is the menu-bar label:
// section "Status Strip" with the label field, then the appearance overrides.
// Also lends the label field to panes with more rows of their own.

#include "settings/Binding.h"
#include "settings/SettingsForm.h"

#include <functional>

class AppearanceOverrideSection;
class GlobalSettings;
class ModuleSettingsBase;
class QLineEdit;

class LabelSettingsView : public SettingsForm {
    Q_OBJECT
public:
    void refresh();

    FormSection* menuBarSection() const { return menuBar_; }
    QLineEdit* labelField() const { return label_; }
    AppearanceOverrideSection* appearanceSection() const { return appearance_; }

    // Appends the "Label (Optional)" field to `section`; every keystroke is
    // passed to setLabel, so it is stored and announced at once.
    static QLineEdit* addLabelField(FormSection* section, std::function<void(const QString&)> setLabel);
    // Shows `label` unless the field already holds it (so typing keeps the cursor).
    static void showLabel(QLineEdit* field, const QString& label);

protected:
    LabelSettingsView(ModuleSettingsBase& settings, Binding<QString> label, GlobalSettings& global,
                      QWidget* parent = nullptr);

private:
    Binding<QString> labelBinding_;
    FormSection* menuBar_;
    QLineEdit* label_;
    AppearanceOverrideSection* appearance_;
};
