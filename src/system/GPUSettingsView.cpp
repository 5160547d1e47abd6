#include "system/GPUSettingsView.h"

#include "settings/AppearanceOverrideSection.h"
#include "settings/GlobalSettings.h"
#include "settings/IntervalOptions.h"
#include "system/GPUSettings.h"

#include <QLineEdit>

GPUSettingsView::GPUSettingsView(GPUSettings& settings)
    : GPUSettingsView(settings, GlobalSettings::shared())
{
}

GPUSettingsView::GPUSettingsView(GPUSettings& settings, GlobalSettings& global, QWidget* parent)
    : SettingsForm(parent), settings_(settings)
{
    GPUSettings* s = &settings;
    menuBar_ = addSection(QStringLiteral("Menu Bar"));
    label_ = new QLineEdit;
    label_->setAccessibleName(QStringLiteral("Label (Optional)"));
    label_->setPlaceholderText(QStringLiteral("Label (Optional)"));
    label_->setMinimumWidth(180);
    menuBar_->addRow(QStringLiteral("Label (Optional)"), label_);
    connect(label_, &QLineEdit::textEdited, this, [s](const QString& text) { s->setLabel(text); });

    appearance_ = new AppearanceOverrideSection(settings, global, true, true, IntervalOptions::values());
    addBlock(appearance_);

    connect(&settings, &GPUSettings::changed, this, &GPUSettingsView::refresh);
    refresh();
}

void GPUSettingsView::refresh()
{
    if (label_->text() != settings_.label())
        label_->setText(settings_.label());
}
