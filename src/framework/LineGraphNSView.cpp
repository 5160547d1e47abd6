/*
 * Keeps a history of fractions, a colour and a smoothing flag, and paints them with
 * MeterGraph::drawLineGraph; each setter stores its value and schedules a repaint.
 */
#include "framework/LineGraphNSView.h"

#include "framework/MeterGraph.h"

#include <QPainter>

LineGraphNSView::LineGraphNSView(QWidget* parent) : QWidget(parent) {}

void LineGraphNSView::setHistory(std::vector<double> history)
{
    history_ = std::move(history);
    update();
}

void LineGraphNSView::setColor(const DynamicColor& color)
{
    color_ = color;
    update();
}

void LineGraphNSView::setSmooth(bool smooth)
{
    smooth_ = smooth;
    update();
}

void LineGraphNSView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Flips y so that fractions plot upwards from the bottom edge, in the unflipped coordinates
    // drawLineGraph expects.
    painter.translate(0, height());
    painter.scale(1, -1);
    DrawingAppearanceScope scope(SystemColors::appearanceOf(palette()));
    MeterGraph::drawLineGraph(painter, QRectF(0, 0, width(), height()), history_,
                              color_.resolved(), kLineWidth, smooth_);
}
