#include "settings/OverrideToggleRow.h"

#include "settings/SettingsForm.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

OverrideToggleRow::OverrideToggleRow(const QString& title, Binding<std::optional<bool>> override,
                                     std::function<bool()> globalValue, QWidget* parent)
    : QWidget(parent), title_(title), override_(std::move(override)), globalValue_(std::move(globalValue))
{
    menu_ = new QComboBox;
    menu_->setAccessibleName(title);
    menu_->addItems({QString(), QStringLiteral("On"), QStringLiteral("Off")});
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(SettingsForm::makeRow(title, menu_));
    connect(menu_, &QComboBox::activated, this, &OverrideToggleRow::chosen);
    refresh();
}

void OverrideToggleRow::refresh()
{
    const QSignalBlocker block(menu_);
    menu_->setItemText(0, QStringLiteral("Global (%1)").arg(globalValue_() ? QStringLiteral("On") : QStringLiteral("Off")));
    const std::optional<bool> value = override_.get();
    menu_->setCurrentIndex(!value ? 0 : (*value ? 1 : 2));
}

void OverrideToggleRow::chosen(int index)
{
    switch (index) {
    case 1: override_.set(true); break;
    case 2: override_.set(false); break;
    default: override_.set(std::nullopt); break;
    }
    refresh();
}
