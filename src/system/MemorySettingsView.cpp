#include "system/MemorySettingsView.h"

#include "settings/AppearanceOverrideSection.h"
#include "settings/GlobalSettings.h"
#include "settings/IntervalOptions.h"
#include "system/MemorySettings.h"

#include <QLineEdit>

MemorySettingsView::MemorySettingsView(MemorySettings& settings)
    : MemorySettingsView(settings, GlobalSettings::shared())
{
}

MemorySettingsView::MemorySettingsView(MemorySettings& settings, GlobalSettings& global, QWidget* parent)
    : SettingsForm(parent), settings_(settings)
{
    MemorySettings* s = &settings;
    menuBar_ = addSection(QStringLiteral("Menu Bar"));
    label_ = new QLineEdit;
    label_->setAccessibleName(QStringLiteral("Label (Optional)"));
    label_->setPlaceholderText(QStringLiteral("Label (Optional)"));
    label_->setMinimumWidth(180);
    menuBar_->addRow(QStringLiteral("Label (Optional)"), label_);
    connect(label_, &QLineEdit::textEdited, this, [s](const QString& text) { s->setLabel(text); });

    appearance_ = new AppearanceOverrideSection(settings, global, true, true, IntervalOptions::values());
    addBlock(appearance_);

    connect(&settings, &MemorySettings::changed, this, &MemorySettingsView::refresh);
    refresh();
}

void MemorySettingsView::refresh()
{
    if (label_->text() != settings_.label())
        label_->setText(settings_.label());
}
