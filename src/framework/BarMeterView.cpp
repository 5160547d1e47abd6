/*
 * Creates BarMeterNSView widgets and refreshes them from this plain value description.
 */
#include "framework/BarMeterView.h"

BarMeterNSView* BarMeterView::makeView(QWidget* parent) const
{
    return new BarMeterNSView(parent);
}

void BarMeterView::updateView(BarMeterNSView& view) const
{
    view.setValues(values);
    view.setColor(color);
    view.setSpacing(spacing);
}
