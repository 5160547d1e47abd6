/*
 * Creates the widget and copies the description's three fields into it through its repainting
 * setters.
 */
#include "framework/LineGraphView.h"

LineGraphNSView* LineGraphView::makeView(QWidget* parent) const
{
    return new LineGraphNSView(parent);
}

void LineGraphView::updateView(LineGraphNSView& view) const
{
    view.setHistory(history);
    view.setColor(color);
    view.setSmooth(smooth);
}
