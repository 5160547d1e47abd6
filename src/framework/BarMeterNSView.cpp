/*
 * A widget that draws a row of bars with MeterGraph from values, a colour and a spacing set from
 * outside. New values or a new colour repaint at once; a new spacing waits for the next paint.
 */
#include "framework/BarMeterNSView.h"

#include "framework/MeterGraph.h"

#include <QPainter>

BarMeterNSView::BarMeterNSView(QWidget* parent) : QWidget(parent) {}

void BarMeterNSView::setValues(std::vector<double> values)
{
    values_ = std::move(values);
    update();
}

void BarMeterNSView::setColor(const DynamicColor& color)
{
    color_ = color;
    update();
}

void BarMeterNSView::setSpacing(double spacing)
{
    spacing_ = spacing;
}

void BarMeterNSView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Flips the y axis so the origin is at the bottom left and bars grow upward.
    painter.translate(0, height());
    painter.scale(1, -1);
    // Dynamic colours follow the palette the view sits on, not the strip's.
    DrawingAppearanceScope scope(SystemColors::appearanceOf(palette()));
    const QColor track = DynamicColor::system(SystemColorName::TertiaryLabel).resolved();
    MeterGraph::drawBars(painter, QRectF(0, 0, width(), height()), values_, color_.resolved(),
                         track, spacing_);
}
