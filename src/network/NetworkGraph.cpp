#include "network/NetworkGraph.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace NetworkGraph {

namespace {

QColor withAlphaFactor(QColor c, double factor)
{
    c.setAlphaF(float(c.alphaF() * factor));
    return c;
}

void drawBars(QPainter& p, const QRectF& rect, std::span<const NetSample> samples, bool download, double base,
              double dir, double span, double scale, double bw, const QColor& color)
{
    const double n = double(samples.size());
    const double W = rect.width();
    QPainterPath path;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double value = download ? samples[i].down : samples[i].up;
        const double f = value / scale;
        // A value at or above the scale, or one that is not a number, is a full bar.
        const double hh = f < 1 ? span * f : span;
        if (!(hh >= 0.5))
            continue;
        const double x = rect.left() + W * double(i) / (n - 1);
        const double top = dir > 0 ? base : base - hh;
        const double r = std::min({bw / 2, 1.5, hh / 2});
        path.addRoundedRect(QRectF(x - bw / 2, top, bw, hh), r, r);
    }
    p.fillPath(path, color);
}

void drawLine(QPainter& p, const QRectF& rect, std::span<const NetSample> samples, bool download, double base,
              double dir, double span, double scale, bool fill, const GraphConfig& config, const QColor& color)
{
    const double n = double(samples.size());
    const double W = rect.width();
    QPainterPath line;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double value = download ? samples[i].down : samples[i].up;
        double f = value / scale;
        f = std::isnan(f) ? 1 : std::min(f, 1.0);
        const QPointF pt(rect.left() + W * double(i) / (n - 1), base + dir * span * f);
        if (i == 0)
            line.moveTo(pt);
        else
            line.lineTo(pt);
    }
    if (fill) {
        QPainterPath area = line;
        area.lineTo(rect.left() + W, base);
        area.lineTo(rect.left(), base);
        area.closeSubpath();
        p.fillPath(area, withAlphaFactor(color, config.fillAlpha));
    }
    QPen pen(color, config.lineWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    p.strokePath(line, pen);
}

} // namespace

Layout layout(DisplayMode mode, const QRectF& rect)
{
    // rect is in unflipped coordinates: top() is the lowest y, bottom() the highest.
    const double minY = rect.top(), maxY = rect.bottom(), H = rect.height();
    switch (mode) {
    case DisplayMode::mirrored: return {minY + H / 2, +1, minY + H / 2, -1, H / 2};
    case DisplayMode::opposing: return {maxY, -1, minY, +1, H / 2};
    case DisplayMode::stacked: break;
    }
    return {minY, +1, minY, +1, H};
}

void draw(QPainter& p, const QRectF& rect, std::span<const NetSample> samples, const GraphConfig& config)
{
    const double W = rect.width(), H = rect.height();
    p.save();
    if (config.backgroundColor && W > 0 && H > 0) {
        const double r = std::min({W / 2, H / 2, 2.5});
        QPainterPath bg;
        bg.addRoundedRect(rect, r, r);
        p.fillPath(bg, config.backgroundColor->resolved());
        p.setClipPath(bg, Qt::IntersectClip);
    }
    if (!(W > 0) || !(H > 0)) {
        p.restore();
        return;
    }
    const QColor down = config.downColor.resolved();
    const QColor up = config.upColor.resolved();
    const Layout l = layout(config.mode, rect);

    const double lw = config.lineWidth;
    const auto clampY = [&](double y) { return std::min(std::max(y, rect.top() + lw / 2), rect.bottom() - lw / 2); };
    const auto baseLine = [&](double y, const QColor& c) {
        QPainterPath path;
        path.moveTo(rect.left(), clampY(y));
        path.lineTo(rect.right(), clampY(y));
        p.strokePath(path, QPen(c, lw, Qt::SolidLine, Qt::FlatCap));
    };
    baseLine(l.downBase, down);
    if (l.upBase != l.downBase)
        baseLine(l.upBase, up);

    if (samples.size() >= 2) {
        double scale = kScaleFloor;
        for (const NetSample& s : samples)
            scale = std::max({scale, s.down, s.up});
        const double slot = W / double(samples.size());
        if (config.style == DisplayStyle::bars) {
            if (config.mode == DisplayMode::stacked) {
                drawBars(p, rect, samples, true, l.downBase, l.downDir, l.span, scale, std::max(slot * 0.8, 1.0), down);
                drawBars(p, rect, samples, false, l.upBase, l.upDir, l.span, scale, std::max(slot * 0.4, 1.0), up);
            } else {
                const double bw = std::max(slot * 0.7, 1.0);
                drawBars(p, rect, samples, true, l.downBase, l.downDir, l.span, scale, bw, down);
                drawBars(p, rect, samples, false, l.upBase, l.upDir, l.span, scale, bw, up);
            }
        } else {
            drawLine(p, rect, samples, true, l.downBase, l.downDir, l.span, scale, true, config, down);
            drawLine(p, rect, samples, false, l.upBase, l.upDir, l.span, scale,
                     config.mode != DisplayMode::stacked, config, up);
        }
    }
    p.restore();
}

} // namespace NetworkGraph
