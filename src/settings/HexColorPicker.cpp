/*
 * Shows a titled colour well for one hex colour string held in a Binding and writes each pick
 * straight back to it. The well shows the parsed string, or else the fallback colour as resolved
 * at that moment.
 */
#include "settings/HexColorPicker.h"

#include "settings/ColorHex.h"
#include "settings/ColorWell.h"
#include "settings/SettingsForm.h"

#include <QVBoxLayout>

HexColorPicker::HexColorPicker(const QString& title, Binding<QString> hex, DynamicColor fallback, QWidget* parent)
    : QWidget(parent), title_(title), hex_(std::move(hex)), fallback_(fallback)
{
    well_ = new ColorWell(title);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(SettingsForm::makeRow(title, well_));
    connect(well_, &ColorWell::colorPicked, this, &HexColorPicker::pick);
    refresh();
}

void HexColorPicker::refresh()
{
    well_->setColor(ColorHex::parse(hex_.get()).value_or(fallback_.resolved()));
}

void HexColorPicker::pick(const QColor& color)
{
    hex_.set(color.isValid() ? ColorHex::write(color) : ColorHex::write(fallback_));
    refresh();
}
