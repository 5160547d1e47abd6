#pragma once
// The bar rows and filled line graphs that status images and popovers share.
// Every routine draws with the given painter in unflipped coordinates (origin
// at the bottom left, y upwards). Values are fractions, clamped to 0…1; a value
// that is not a number counts as 0.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <span>

class QPainter;

namespace MeterGraph {

// One bar per value, each at the left of its slot of rect.width / n with the
// spacing as the gap on the slot's right, over a track in trackColor.
void drawBars(QPainter& painter, const QRectF& rect, std::span<const double> values,
              const QColor& color, const QColor& trackColor, double spacing);
// One bar filling rect: drawBars with the one value and no spacing.
void drawSingleBar(QPainter& painter, const QRectF& rect, double value, const QColor& color,
                   const QColor& trackColor);
// The values, oldest first, from the left edge to the right edge: the area
// under the line in color at alpha 0.3, then the line itself.
void drawLineGraph(QPainter& painter, const QRectF& rect, std::span<const double> values,
                   const QColor& color, double lineWidth, bool smooth);

// A uniform Catmull-Rom curve through every point, as cubic Bézier segments.
QPainterPath smoothPath(std::span<const QPointF> points);
// Straight segments through the points in order.
QPainterPath polyline(std::span<const QPointF> points);

} // namespace MeterGraph
