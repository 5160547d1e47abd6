/*
 * Maps an optional bool onto the menu: entry 0 is the global value, 1 is On and 2 is Off.
 */
#include "settings/OverrideToggleRow.h"

#include <QComboBox>
#include <QSignalBlocker>

OverrideToggleRow::OverrideToggleRow(const QString& title, Binding<std::optional<bool>> override,
                                     std::function<bool()> globalValue, QWidget* parent)
    : OverrideMenuRow(title, QVariant(), parent), override_(std::move(override)), globalValue_(std::move(globalValue))
{
    menu()->addItems({QStringLiteral("On"), QStringLiteral("Off")});
    refresh();
}

void OverrideToggleRow::refresh()
{
    setGlobalText(globalValue_() ? QStringLiteral("On") : QStringLiteral("Off"));
    const QSignalBlocker block(menu());
    const std::optional<bool> value = override_.get();
    // Example: absent selects 0, true selects 1 and false selects 2, while the global entry's text
    // shows the current global value.
    menu()->setCurrentIndex(!value ? 0 : (*value ? 1 : 2));
}

void OverrideToggleRow::chosen(int index)
{
    switch (index) {
    case 1: override_.set(true); break;
    case 2: override_.set(false); break;
    // Entry 0 and any other index clear the override.
    default: override_.set(std::nullopt); break;
    }
}
