/*
 * Holds a combo box whose entry 0 is the global entry. Each user activation goes to the subclass's
 * chosen() and then to refresh(), so the menu ends up showing what was stored.
 */
#include "settings/OverrideMenuRow.h"

#include "settings/SettingsForm.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

OverrideMenuRow::OverrideMenuRow(const QString& title, const QVariant& globalData, QWidget* parent)
    : QWidget(parent), title_(title)
{
    menu_ = new QComboBox;
    menu_->setAccessibleName(title);
    menu_->addItem(QString(), globalData);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(SettingsForm::makeRow(title, menu_));
    // activated fires only on a user choice, including when the current entry is picked again.
    connect(menu_, &QComboBox::activated, this, [this](int index) {
        chosen(index);
        refresh();
    });
}

void OverrideMenuRow::setGlobalText(const QString& text)
{
    const QSignalBlocker block(menu_);
    menu_->setItemText(0, QStringLiteral("Global (%1)").arg(text));
}
