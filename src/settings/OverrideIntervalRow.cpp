#include "settings/OverrideIntervalRow.h"

#include "settings/IntervalOptions.h"
#include "settings/SettingsForm.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

OverrideIntervalRow::OverrideIntervalRow(const QString& title, Binding<std::optional<double>> override,
                                         std::function<double()> globalValue, QList<double> options,
                                         QWidget* parent)
    : QWidget(parent)
    , title_(title)
    , override_(std::move(override))
    , globalValue_(std::move(globalValue))
    , options_(std::move(options))
{
    menu_ = new QComboBox;
    menu_->setAccessibleName(title);
    // The first entry stands for -1: follow the global interval.
    menu_->addItem(QString(), -1.0);
    for (double option : std::as_const(options_))
        menu_->addItem(IntervalOptions::label(option), option);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(SettingsForm::makeRow(title, menu_));
    connect(menu_, &QComboBox::activated, this, &OverrideIntervalRow::chosen);
    refresh();
}

void OverrideIntervalRow::refresh()
{
    const QSignalBlocker block(menu_);
    menu_->setItemText(0, QStringLiteral("Global (%1)").arg(IntervalOptions::label(globalValue_())));
    const std::optional<double> value = override_.get();
    if (!value) {
        menu_->setCurrentIndex(0);
        return;
    }
    int index = -1; // a stored interval that is none of the choices selects nothing
    for (int i = 0; i < menu_->count(); ++i)
        if (menu_->itemData(i).toDouble() == *value)
            index = i;
    menu_->setCurrentIndex(index);
}

void OverrideIntervalRow::chosen(int index)
{
    if (index < 0)
        return;
    const double seconds = menu_->itemData(index).toDouble();
    if (seconds < 0)
        override_.set(std::nullopt);
    else
        override_.set(seconds);
    refresh();
}
