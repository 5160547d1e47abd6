#include "framework/MeterGraph.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <vector>

namespace MeterGraph {

namespace {

void fillRounded(QPainter& painter, const QRectF& r, const QColor& color)
{
    const double radius = std::min({r.width() / 2, 1.5, r.height() / 2});
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    painter.fillPath(path, color);
}

double clampFraction(double v)
{
    if (!(v >= 0))
        return 0; // negative or NaN
    return v > 1 ? 1 : v;
}

} // namespace

void drawBars(QPainter& painter, const QRectF& rect, std::span<const double> values,
              const QColor& color, const QColor& trackColor, double spacing)
{
    if (values.empty() || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    const double n = double(values.size());
    const double slot = rect.width() / n;
    const double w = std::max(slot - spacing, 1.0);
    for (size_t i = 0; i < values.size(); ++i) {
        // QRectF's top is the smaller y, which is the bottom in unflipped coordinates.
        const double x = rect.left() + slot * double(i);
        fillRounded(painter, QRectF(x, rect.top(), w, rect.height()), trackColor);
        const double h = std::max(clampFraction(values[i]) * rect.height(), 0.0);
        // Half a point or less would only smudge the track.
        if (h > 0.5)
            fillRounded(painter, QRectF(x, rect.top(), w, h), color);
    }
}

void drawSingleBar(QPainter& painter, const QRectF& rect, double value, const QColor& color,
                   const QColor& trackColor)
{
    const double values[] = {value};
    drawBars(painter, rect, values, color, trackColor, 0);
}

void drawLineGraph(QPainter& painter, const QRectF& rect, std::span<const double> values,
                   const QColor& color, double lineWidth, bool smooth)
{
    if (values.size() < 2 || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    const size_t n = values.size();
    std::vector<QPointF> points;
    points.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        points.emplace_back(rect.left() + rect.width() * double(i) / double(n - 1),
                            rect.top() + rect.height() * clampFraction(values[i]));
    }
    const QPainterPath line = smooth ? smoothPath(points) : polyline(points);

    QPainterPath area = line;
    area.lineTo(points.back().x(), rect.top());
    area.lineTo(points.front().x(), rect.top());
    area.closeSubpath();
    QColor fill = color;
    fill.setAlphaF(0.3f); // replaced, not multiplied
    painter.fillPath(area, fill);

    QPen pen(color, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    painter.strokePath(line, pen);
}

QPainterPath smoothPath(std::span<const QPointF> points)
{
    QPainterPath path;
    const size_t n = points.size();
    if (n < 2)
        return path;
    const auto at = [&](ptrdiff_t i) {
        return points[size_t(std::clamp<ptrdiff_t>(i, 0, ptrdiff_t(n) - 1))];
    };
    path.moveTo(points[0]);
    for (ptrdiff_t i = 1; i < ptrdiff_t(n); ++i) {
        const QPointF c1 = at(i - 1) + (at(i) - at(i - 2)) / 6.0;
        const QPointF c2 = at(i) - (at(i + 1) - at(i - 1)) / 6.0;
        path.cubicTo(c1, c2, at(i));
    }
    return path;
}

QPainterPath polyline(std::span<const QPointF> points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points[0]);
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

} // namespace MeterGraph
