#pragma once
// The bar rows and filled line graphs that status images and popovers share.
// Every routine draws with the given painter in unflipped coordinates (origin
// at the bottom left, y upwards). Values are fractions, clamped to 0…1; a value
// that is not a number counts as 0.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <functional>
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

// The status strip's forms of drawBars and drawSingleBar. A value part is a
// whole number of device pixels high (whether it is drawn at all still follows
// the half-point rule), and each bar is copied from a prepared image of the
// same rounded shape at the same place within its pixels, so a redraw
// rasterises no curve and starts no worker threads. Under a rotating or
// shearing transform the bars are filled as paths.
void drawStripBars(QPainter& painter, const QRectF& rect, std::span<const double> values, const QColor& color,
                   const QColor& trackColor, double spacing);
void drawStripSingleBar(QPainter& painter, const QRectF& rect, double value, const QColor& color,
                        const QColor& trackColor);
// The height in device pixels of a strip bar's value part (0: not drawn).
int stripBarPixels(double value, double height, qreal devicePixelRatio);
// A bar of w × h device pixels with the rounded corners of every bar (radius
// the smallest of half its width, 1.5 points and half its height), drawn once
// per size and colour and kept.
const QImage& barImage(int w, int h, const QColor& color, qreal devicePixelRatio);

// The status strip's form of drawLineGraph: the same drawing, done in bands
// (see inBands) so that no fill starts worker threads.
void drawStripLineGraph(QPainter& painter, const QRectF& rect, std::span<const double> values, const QColor& color,
                        double lineWidth, bool smooth);
// Runs draw once per horizontal band of `area` (plus `margin` around it), each
// band clipped and few enough device rows high that no single fill hands Qt's
// raster engine the many spans it would share out among worker threads (a
// small antialiased path on the strip would otherwise wake a pool of threads
// at every redraw).
void inBands(QPainter& painter, const QRectF& area, double margin, const std::function<void()>& draw);

// A uniform Catmull-Rom curve through every point, as cubic Bézier segments.
QPainterPath smoothPath(std::span<const QPointF> points);
// Straight segments through the points in order.
QPainterPath polyline(std::span<const QPointF> points);

} // namespace MeterGraph
