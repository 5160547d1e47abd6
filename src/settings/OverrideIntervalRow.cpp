/*
 * Fills the menu after its global entry with the given intervals, each carrying its seconds as
 * item data, and maps between entries and an optional double. refresh() relabels the global entry
 * with the current global interval and selects the matching entry. chosen() turns an entry's data
 * back into the override.
 */
#include "settings/OverrideIntervalRow.h"

#include "settings/IntervalOptions.h"

#include <QComboBox>
#include <QSignalBlocker>

// The global entry stands for -1: follow the global interval.
OverrideIntervalRow::OverrideIntervalRow(const QString& title, Binding<std::optional<double>> override,
                                         std::function<double()> globalValue, QList<double> options,
                                         QWidget* parent)
    : OverrideMenuRow(title, -1.0, parent), override_(std::move(override)), globalValue_(std::move(globalValue))
{
    for (double option : std::as_const(options))
        menu()->addItem(IntervalOptions::label(option), option);
    refresh();
}

void OverrideIntervalRow::refresh()
{
    setGlobalText(IntervalOptions::label(globalValue_()));
    const QSignalBlocker block(menu());
    const std::optional<double> value = override_.get();
    if (!value) {
        menu()->setCurrentIndex(0);
        return;
    }
    int index = -1; // a stored interval that is none of the choices selects nothing
    for (int i = 0; i < menu()->count(); ++i)
        if (menu()->itemData(i).toDouble() == *value)
            index = i;
    menu()->setCurrentIndex(index);
}

void OverrideIntervalRow::chosen(int index)
{
    if (index < 0)
        return;
    const double seconds = menu()->itemData(index).toDouble();
    // Only the global entry carries the -1 from the constructor, so a negative value means clear.
    // For example, choosing the 2s entry stores 2.0.
    if (seconds < 0)
        override_.set(std::nullopt);
    else
        override_.set(seconds);
}
