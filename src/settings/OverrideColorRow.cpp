/*
 * Builds one row of title, colour well, off caption and switch, all driven by an optional hex
 * string in a Binding. refresh() derives every visible part from that value. pick() and
 * switchToggled() write the binding and then call refresh(), so the row keeps no copy of the
 * state.
 */
#include "settings/OverrideColorRow.h"

#include "settings/ColorHex.h"
#include "settings/ColorWell.h"
#include "settings/SettingsForm.h"
#include "settings/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QLabel>

OverrideColorRow::OverrideColorRow(const QString& title, Binding<std::optional<QString>> override,
                                   std::function<DynamicColor()> globalColor, std::function<DynamicColor()> fallback,
                                   const QString& offLabel, QWidget* parent)
    : QWidget(parent)
    , title_(title)
    , override_(std::move(override))
    , globalColor_(std::move(globalColor))
    , fallback_(std::move(fallback))
{
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 2, 0, 2);
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("rowTitle"));
    h->addWidget(label);
    h->addStretch(1);
    well_ = new ColorWell(title, this);
    h->addWidget(well_);
    offLabel_ = new QLabel(offLabel);
    offLabel_->setFont(SettingsForm::captionFont());
    SettingsForm::setSecondary(offLabel_, true);
    h->addWidget(offLabel_);
    switch_ = new ToggleSwitch(title, this);
    h->addWidget(switch_);

    connect(well_, &ColorWell::colorPicked, this, &OverrideColorRow::pick);
    connect(switch_, &ToggleSwitch::toggled, this, &OverrideColorRow::switchToggled);
    refresh();
}

void OverrideColorRow::refresh()
{
    const std::optional<QString> value = override_.get();
    // Set silently so redrawing does not come back through switchToggled and write the override
    // again.
    switch_->setCheckedSilently(value.has_value());
    well_->setVisible(value.has_value());
    offLabel_->setVisible(!value.has_value());
    if (value)
        well_->setColor(ColorHex::parse(*value).value_or(fallback_().resolved()));
}

void OverrideColorRow::pick(const QColor& color)
{
    override_.set(color.isValid() ? ColorHex::write(color) : ColorHex::write(fallback_()));
    refresh();
}

void OverrideColorRow::switchToggled(bool on)
{
    // Turning on seeds the override with the current global colour, so the module looks unchanged
    // until a colour is picked.
    if (on)
        override_.set(ColorHex::write(globalColor_()));
    else
        override_.set(std::nullopt);
    refresh();
}
