/*
 * Builds the label-only settings pane and keeps its field in step with the settings. Edits go out
 * through the binding's setter, and every settings change reads the label back through the getter.
 */
#include "system/LabelSettingsView.h"

#include "settings/AppearanceOverrideSection.h"
#include "settings/IntervalOptions.h"
#include "settings/ModuleSettingsBase.h"

#include <QLineEdit>

LabelSettingsView::LabelSettingsView(ModuleSettingsBase& settings, Binding<QString> label, GlobalSettings& global,
                                     QWidget* parent)
    : SettingsForm(parent), labelBinding_(std::move(label))
{
    menuBar_ = addSection(QStringLiteral("Status Strip"));
    // The field calls labelBinding_.set, which the initialiser list has already filled.
    label_ = addLabelField(menuBar_, labelBinding_.set);

    appearance_ = new AppearanceOverrideSection(settings, global, true, true, IntervalOptions::values());
    addBlock(appearance_);

    // Any settings change, including one made elsewhere, re-reads the label into the field.
    connect(&settings, &ModuleSettingsBase::changed, this, &LabelSettingsView::refresh);
    refresh();
}

void LabelSettingsView::refresh()
{
    showLabel(label_, labelBinding_.get());
}

QLineEdit* LabelSettingsView::addLabelField(FormSection* section, std::function<void(const QString&)> setLabel)
{
    auto* field = new QLineEdit;
    field->setAccessibleName(QStringLiteral("Label (Optional)"));
    field->setPlaceholderText(QStringLiteral("Label (Optional)"));
    field->setMinimumWidth(180);
    section->addRow(QStringLiteral("Label (Optional)"), field);
    // textEdited fires only for user edits and not for setText, so showLabel does not feed back
    // into the setter.
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [set = std::move(setLabel)](const QString& text) { set(text); });
    return field;
}

void LabelSettingsView::showLabel(QLineEdit* field, const QString& label)
{
    if (field->text() != label)
        field->setText(label);
}
