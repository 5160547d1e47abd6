#include "framework/MeterGraph.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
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

// Rounded bars drawn once by fillRounded and kept. The rasteriser's coverage
// depends on where the path lies within its pixels, not only on its size, so a
// bar of the strip is kept for its own rectangle and transform and drawn
// shifted by whole device pixels only: the copy is then exactly what filling
// the path there gives, on whole pixels or between them.
class BarSprites {
public:
    // The bar `logical` under `world`, whose device pixels are `device`.
    const QImage& get(const QTransform& world, const QRectF& logical, const QRect& device, const QColor& color,
                      qreal ratio)
    {
        const Key key{{world.m11(), world.m12(), world.m21(), world.m22(), world.dx(), world.dy(), logical.x(),
                       logical.y(), logical.width(), logical.height(), ratio},
                      device.width(),
                      device.height(),
                      color.rgba64()};
        auto it = sprites_.find(key);
        if (it != sprites_.end())
            return it->second;
        if (sprites_.size() >= kLimit) // colours or sizes changed many times
            sprites_.clear();
        QImage image(device.width(), device.height(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setWorldTransform(world * QTransform::fromTranslate(-device.left() / ratio, -device.top() / ratio));
            fillRounded(p, logical, color);
        }
        return sprites_.emplace(key, std::move(image)).first->second;
    }

private:
    static constexpr size_t kLimit = 2048;
    struct Key {
        double numbers[11];
        int w, h;
        QRgba64 color;
        bool operator==(const Key& o) const
        {
            return std::equal(std::begin(numbers), std::end(numbers), std::begin(o.numbers)) && w == o.w
                && h == o.h && color == o.color;
        }
    };
    struct Hash {
        size_t operator()(const Key& k) const
        {
            // The doubles' bits mixed directly: looked up for every bar of every redraw.
            quint64 h = quint64(k.color) ^ (quint64(k.w) << 32 | quint64(quint32(k.h)));
            for (double v : k.numbers) {
                if (v == 0)
                    v = 0; // -0 equals 0, so it must hash alike
                quint64 bits;
                std::memcpy(&bits, &v, sizeof bits);
                h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
                h ^= h >> 29;
            }
            return size_t(h);
        }
    };
    std::unordered_map<Key, QImage, Hash> sprites_;
};

BarSprites& sprites()
{
    static BarSprites cache;
    return cache;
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

const QImage& barImage(int w, int h, const QColor& color, qreal devicePixelRatio)
{
    // y upwards, as the status image draws.
    const QTransform world(1, 0, 0, -1, 0, h / devicePixelRatio);
    return sprites().get(world, QRectF(0, 0, w / devicePixelRatio, h / devicePixelRatio), QRect(0, 0, w, h), color,
                         devicePixelRatio);
}

int stripBarPixels(double value, double height, qreal devicePixelRatio)
{
    const double h = std::max(clampFraction(value) * height, 0.0);
    if (!(h > 0.5))
        return 0;
    return std::max(1, int(std::lround(h * devicePixelRatio)));
}

void drawStripBars(QPainter& painter, const QRectF& rect, std::span<const double> values, const QColor& color,
                   const QColor& trackColor, double spacing)
{
    if (values.empty() || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    const QTransform device = painter.deviceTransform();
    const double n = double(values.size());
    const double slot = rect.width() / n;
    const double w = std::max(slot - spacing, 1.0);
    if (device.type() > QTransform::TxScale) {
        for (size_t i = 0; i < values.size(); ++i) {
            const double x = rect.left() + slot * double(i);
            const int pixels = stripBarPixels(values[i], rect.height(), ratio);
            fillRounded(painter, QRectF(x, rect.top(), w, rect.height()), trackColor);
            if (pixels > 0)
                fillRounded(painter, QRectF(x, rect.top(), w, pixels / ratio), color);
        }
        return;
    }
    // Each bar is copied from its prepared image in the order the fills would
    // go, so antialiased edges that share a pixel column blend as the fills
    // would (a premultiplied copy over the image is the fill's own blend).
    const QTransform world = painter.worldTransform();
    const auto blit = [&](const QRectF& r, const QColor& c) {
        const QRect d = device.mapRect(r).toAlignedRect();
        if (d.isEmpty())
            return;
        painter.drawImage(QPointF(d.left() / ratio, d.top() / ratio), sprites().get(world, r, d, c, ratio));
    };
    painter.save();
    painter.resetTransform(); // the image's own coordinates, in points
    for (size_t i = 0; i < values.size(); ++i) {
        const double x = rect.left() + slot * double(i);
        const int pixels = stripBarPixels(values[i], rect.height(), ratio);
        blit(QRectF(x, rect.top(), w, rect.height()), trackColor);
        if (pixels > 0)
            blit(QRectF(x, rect.top(), w, pixels / ratio), color);
    }
    painter.restore();
}

void drawStripSingleBar(QPainter& painter, const QRectF& rect, double value, const QColor& color,
                        const QColor& trackColor)
{
    const double values[] = {value};
    drawStripBars(painter, rect, values, color, trackColor, 0);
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

void inBands(QPainter& painter, const QRectF& area, double margin, const std::function<void()>& draw)
{
    const QTransform device = painter.deviceTransform();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    if (device.type() > QTransform::TxScale) {
        draw();
        return;
    }
    const QRect pixels = device.mapRect(area.adjusted(-margin, -margin, margin, margin)).toAlignedRect();
    // Qt shares a fill out among threads from 96 spans in one call; a row
    // holds at most one span per pixel.
    constexpr int kSpans = 90;
    const int rows = std::max(1, kSpans / std::max(1, pixels.width() + 1));
    const QTransform world = painter.worldTransform();
    for (int y = pixels.top(); y <= pixels.bottom(); y += rows) {
        painter.save();
        painter.resetTransform(); // the band in the image's own coordinates
        painter.setClipRect(QRectF(pixels.left() / ratio, y / ratio, pixels.width() / ratio, rows / ratio),
                            Qt::IntersectClip);
        painter.setWorldTransform(world);
        draw();
        painter.restore();
    }
}

void drawStripLineGraph(QPainter& painter, const QRectF& rect, std::span<const double> values, const QColor& color,
                        double lineWidth, bool smooth)
{
    if (values.size() < 2 || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    inBands(painter, rect, lineWidth, [&] { drawLineGraph(painter, rect, values, color, lineWidth, smooth); });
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
