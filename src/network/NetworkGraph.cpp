/*
 * Draws the two rate series of a network graph in y-up coordinates over a rectangle, as bars or
 * lines, in one of three layouts, scaled so that the largest sample (but at least kScaleFloor)
 * fills the span. draw paints a background, base lines and series directly. drawStrip paints bars
 * on whole device pixels from cached pieces: a backdrop image kept per size and colours, and bar
 * images placed on a shared layer. Other cases fall back to draw. addStripToKey feeds an ImageKey
 * with the settings and the drawn bar rectangles or quantised line points, so it follows what
 * drawStrip produces.
 */
#include "network/NetworkGraph.h"

#include "framework/MeterGraph.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace NetworkGraph {

namespace {

QColor withAlphaFactor(QColor c, double factor)
{
    c.setAlphaF(float(c.alphaF() * factor));
    return c;
}

// Adds one rounded bar per sample to a single path and fills it once. Bar centres run evenly from
// the rect's left edge (first sample) to its right edge (last sample), so the end bars overhang by
// half a width. This needs at least two samples, since the step divides by n − 1.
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
        // Bars under half a point are skipped; the negated test also drops negative heights. A NaN
        // value fails f < 1 above and is drawn as a full bar.
        if (!(hh >= 0.5))
            continue;
        const double x = rect.left() + W * double(i) / (n - 1);
        // With dir +1 the bar grows up from the base (y up); with −1 it hangs below the base.
        const double top = dir > 0 ? base : base - hh;
        // The corner radius is at most 1.5, half the width and half the height, so narrow or short
        // bars still get a valid rounded rectangle.
        const double r = std::min({bw / 2, 1.5, hh / 2});
        path.addRoundedRect(QRectF(x - bw / 2, top, bw, hh), r, r);
    }
    p.fillPath(path, color);
}

// Draws one polyline through every sample, clamped to the scale. As with the bars, a NaN value
// plots at full height.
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
    // The fill closes the polyline down to the base line across the full width and is tinted by
    // fillAlpha times the colour's own alpha.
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

// Returns the largest value of either series, never below kScaleFloor, so tiny rates stay small
// instead of filling the span. A NaN value never wins std::max, because every comparison with it
// is false.
double scaleOf(std::span<const NetSample> samples)
{
    double scale = kScaleFloor;
    for (const NetSample& s : samples)
        scale = std::max({scale, s.down, s.up});
    return scale;
}

// True within a millionth of an integer, which tolerates rounding error in mapped rectangles.
bool whole(double v) { return std::abs(v - std::round(v)) < 1e-6; }

// One bar of the strip in device pixels of the graph's rectangle (y down).
struct StripBar {
    int left, width, top, height;
};

// The bars of one series as the strip draws them, in drawing order.
template <class Emit>
void stripSeries(int widthPx, int heightPx, std::span<const NetSample> samples, bool download, int baseRow, int dir,
                 double span, double scale, double bw, qreal ratio, Emit&& out)
{
    // Follows drawBars' rules (skip under half a point, NaN at full height) but rounds to whole
    // device pixels. The width is at least 1 and at most the strip's width, and the height is at
    // least one pixel.
    const double n = double(samples.size());
    const int bwPx = std::min(widthPx, std::max(1, int(std::lround(bw * ratio))));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double value = download ? samples[i].down : samples[i].up;
        const double f = value / scale;
        const double hh = f < 1 ? span * f : span;
        if (!(hh >= 0.5))
            continue;
        const int pixels = std::max(1, int(std::lround(hh * ratio)));
        const double centre = double(widthPx) * double(i) / (n - 1);
        // The centre is rounded half up and the bar is kept inside the strip, so end bars sit
        // flush instead of overhanging as in drawBars. Example: a 100 px strip, 11 samples and a
        // bwPx of 6: the last sample centres at 100, giving left 97, which is clamped to 94.
        const int left = std::clamp(int(std::floor(centre - bwPx / 2.0 + 0.5)), 0, widthPx - bwPx);
        // dir +1 grows upwards, towards row 0.
        const int top = dir > 0 ? std::max(baseRow - pixels, 0) : baseRow;
        const int bottom = dir > 0 ? baseRow : std::min(baseRow + pixels, heightPx);
        // Bars are cut at the strip's edges, and a bar cut down to nothing is not emitted.
        if (bottom > top)
            out(StripBar{left, bwPx, top, bottom - top});
    }
}

// Base rows (from the top, in device pixels) of the two series in bars style.
struct StripLayout {
    int downBase, upBase;
    double span;
    double downWidth, upWidth;
};

// Uses the same proportions as draw(): bars take 70% of a slot in mirrored and opposing modes, and
// 80% (download) and 40% (upload) in stacked mode. Base rows count device pixels from the top, so
// stacked bars grow from row heightPx.
StripLayout stripLayout(const GraphConfig& config, double W, double H, int heightPx, size_t count)
{
    const double slot = W / double(count);
    switch (config.mode) {
    case DisplayMode::mirrored: return {heightPx / 2, heightPx / 2, H / 2, std::max(slot * 0.7, 1.0), std::max(slot * 0.7, 1.0)};
    case DisplayMode::opposing: return {0, heightPx, H / 2, std::max(slot * 0.7, 1.0), std::max(slot * 0.7, 1.0)};
    case DisplayMode::stacked: break;
    }
    return {heightPx, heightPx, H, std::max(slot * 0.8, 1.0), std::max(slot * 0.4, 1.0)};
}

// Matches layout()'s directions: stacked draws both series up; mirrored draws download up and
// upload down; opposing hangs download from the top and raises upload from the bottom.
int directionOf(const GraphConfig& config, bool download)
{
    if (config.mode == DisplayMode::stacked)
        return +1;
    if (config.mode == DisplayMode::mirrored)
        return download ? +1 : -1;
    return download ? -1 : +1;
}

// The background with its base lines, and the background's coverage for the
// bars' clip, for one size and configuration.
struct Backdrop {
    int w = 0, h = 0;
    qreal ratio = 0;
    QRgba64 background, down, up;
    bool hasBackground = false;
    DisplayMode mode = DisplayMode::stacked;
    double lineWidth = 0;
    QImage image;
    QImage mask;
};

// Keeps the last four backdrops in a function-static list, matched on pixel size, ratio, resolved
// colours, background, mode and line width; a miss evicts the oldest. Style and fill alpha are not
// compared, because with no samples draw() paints only the background and base lines. The returned
// reference is used before any later miss changes the list.
const Backdrop& backdrop(int w, int h, qreal ratio, const GraphConfig& config, const QColor& down, const QColor& up,
                         const QColor& background)
{
    static std::vector<Backdrop> kept;
    for (const Backdrop& b : kept)
        if (b.w == w && b.h == h && b.ratio == ratio && b.down == down.rgba64() && b.up == up.rgba64()
            && b.hasBackground == bool(config.backgroundColor)
            && (!b.hasBackground || b.background == background.rgba64()) && b.mode == config.mode
            && b.lineWidth == config.lineWidth)
            return b;
    constexpr size_t kKept = 4;
    if (kept.size() >= kKept)
        kept.erase(kept.begin());
    Backdrop b;
    b.w = w;
    b.h = h;
    b.ratio = ratio;
    b.down = down.rgba64();
    b.up = up.rgba64();
    b.hasBackground = bool(config.backgroundColor);
    b.background = background.rgba64();
    b.mode = config.mode;
    b.lineWidth = config.lineWidth;
    const QRectF local(0, 0, w / ratio, h / ratio);
    // Each image is painted through the same y-up flip that draw() expects from its painter.
    const auto unflippedImage = [&](const std::function<void(QPainter&)>& paint) {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(0, local.height());
            p.scale(1, -1);
            paint(p);
        }
        return image;
    };
    // The already-resolved colours replace the dynamic ones, so the image is drawn with exactly
    // the colours it is matched on.
    GraphConfig plain = config;
    plain.downColor = down;
    plain.upColor = up;
    if (plain.backgroundColor)
        plain.backgroundColor = DynamicColor(background);
    b.image = unflippedImage([&](QPainter& p) { draw(p, local, {}, plain); });
    if (b.hasBackground) {
        // The mask is the same rounded rectangle that draw() clips to, with a radius of at most
        // 2.5 points.
        b.mask = unflippedImage([&](QPainter& p) {
            const double r = std::min({local.width() / 2, local.height() / 2, 2.5});
            QPainterPath path;
            path.addRoundedRect(local, r, r);
            p.fillPath(path, Qt::white);
        });
    }
    kept.push_back(std::move(b));
    return kept.back();
}

} // namespace

// Returns the base, direction and span of each series. Example for a rect from y 0 to 40: mirrored
// puts both bases at 20 with span 20, download up and upload down; opposing hangs download from 40
// and raises upload from 0, span 20; stacked starts both at 0 with span 40.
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

// Paints the background, then the base lines, then the two series. Fewer than two samples give
// only the background and base lines. The painter is saved and restored, so the clip and any other
// state changes do not outlast the call.
void draw(QPainter& p, const QRectF& rect, std::span<const NetSample> samples, const GraphConfig& config)
{
    const double W = rect.width(), H = rect.height();
    p.save();
    // The rounded background also becomes the clip, so bars and lines stay within its corners.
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
    // Base lines are pulled in by half the line width, so a base on the rect's edge is drawn
    // wholly inside it rather than half clipped.
    const auto clampY = [&](double y) { return std::min(std::max(y, rect.top() + lw / 2), rect.bottom() - lw / 2); };
    const auto baseLine = [&](double y, const QColor& c) {
        QPainterPath path;
        path.moveTo(rect.left(), clampY(y));
        path.lineTo(rect.right(), clampY(y));
        p.strokePath(path, QPen(c, lw, Qt::SolidLine, Qt::FlatCap));
    };
    baseLine(l.downBase, down);
    // In mirrored mode both series share one base, which is drawn once in the download colour.
    if (l.upBase != l.downBase)
        baseLine(l.upBase, up);

    if (samples.size() >= 2) {
        double scale = kScaleFloor;
        for (const NetSample& s : samples)
            scale = std::max({scale, s.down, s.up});
        // Each sample gets a slot of W / n. Example: 200 points and 50 samples give slots of 4, so
        // bars are 3.2 and 1.6 wide when stacked and 2.8 otherwise, never under 1.
        const double slot = W / double(samples.size());
        if (config.style == DisplayStyle::bars) {
            // Stacked bars start from one base, so the narrower upload bar is drawn over the
            // download bar.
            if (config.mode == DisplayMode::stacked) {
                drawBars(p, rect, samples, true, l.downBase, l.downDir, l.span, scale, std::max(slot * 0.8, 1.0), down);
                drawBars(p, rect, samples, false, l.upBase, l.upDir, l.span, scale, std::max(slot * 0.4, 1.0), up);
            } else {
                const double bw = std::max(slot * 0.7, 1.0);
                drawBars(p, rect, samples, true, l.downBase, l.downDir, l.span, scale, bw, down);
                drawBars(p, rect, samples, false, l.upBase, l.upDir, l.span, scale, bw, up);
            }
        } else {
            // Download is always filled; upload is filled only when it has a base of its own,
            // since in stacked mode its fill would lie over download's.
            drawLine(p, rect, samples, true, l.downBase, l.downDir, l.span, scale, true, config, down);
            drawLine(p, rect, samples, false, l.upBase, l.upDir, l.span, scale,
                     config.mode != DisplayMode::stacked, config, up);
        }
    }
    p.restore();
}


// Draws bars on a whole-pixel, scale-only device rectangle from cached pieces: the backdrop image,
// then each bar from MeterGraph::barImage on a reusable layer. Unlike draw(), end bars are kept
// inside the strip. Every other case goes through MeterGraph::inBands around draw().
void drawStrip(QPainter& p, const QRectF& rect, std::span<const NetSample> samples, const GraphConfig& config)
{
    // Device pixels per point, or 1 when the painter has no device.
    const qreal ratio = p.device() ? p.device()->devicePixelRatio() : 1.0;
    const QTransform device = p.deviceTransform();
    const QRectF d = device.mapRect(rect);
    // Lines style, rotation, shear or perspective, an empty rect, or a rectangle not on whole
    // device pixels all take the fallback.
    if (config.style != DisplayStyle::bars || device.type() > QTransform::TxScale || !(rect.width() > 0)
        || !(rect.height() > 0) || !whole(d.left()) || !whole(d.top()) || !whole(d.width()) || !whole(d.height())) {
        MeterGraph::inBands(p, rect, config.lineWidth, [&] { draw(p, rect, samples, config); });
        return;
    }
    const int w = int(std::lround(d.width())), h = int(std::lround(d.height()));
    const QColor down = config.downColor.resolved();
    const QColor up = config.upColor.resolved();
    const QColor background = config.backgroundColor ? config.backgroundColor->resolved() : QColor();
    const Backdrop& back = backdrop(w, h, ratio, config, down, up, background);
    // The position in points of the rect's top-left device pixel, used after the transform is
    // reset.
    const QPointF at(std::lround(d.left()) / ratio, std::lround(d.top()) / ratio);

    p.save();
    p.resetTransform(); // the image's own coordinates, in points
    p.drawImage(at, back.image);
    if (samples.size() >= 2) {
        // The bars go onto a layer of their own, which the background's
        // coverage then clips as draw()'s clip path does.
        static QImage layer;
        // One function-static layer serves every call. It is reallocated only when the pixel size
        // or ratio changes, and it is cleared on each call.
        if (layer.width() != w || layer.height() != h || layer.devicePixelRatio() != ratio) {
            layer = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(ratio);
        }
        layer.fill(Qt::transparent);
        {
            QPainter lp(&layer);
            const double scale = scaleOf(samples);
            // The layout takes heightPx so that base rows are device rows, while bar widths stay
            // in points and stripSeries scales them by ratio.
            const StripLayout l = stripLayout(config, rect.width(), rect.height(), h, samples.size());
            const auto series = [&](bool download, int base, double bw, const QColor& color) {
                stripSeries(w, h, samples, download, base, directionOf(config, download), l.span, scale, bw, ratio,
                            [&](const StripBar& bar) {
                                lp.drawImage(QPointF(bar.left / ratio, bar.top / ratio),
                                             MeterGraph::barImage(bar.width, bar.height, color, ratio));
                            });
            };
            series(true, l.downBase, l.downWidth, down);
            series(false, l.upBase, l.upWidth, up);
            // DestinationIn keeps bar pixels only where the mask has coverage, trimming the bars
            // to the rounded background.
            if (back.hasBackground) {
                lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                lp.drawImage(QPointF(0, 0), back.mask);
            }
        }
        // The layer goes over the backdrop, so bars cover the base lines, as they do in draw().
        p.drawImage(at, layer);
    }
    p.restore();
}

// Adds everything that changes drawStrip's output at this size and ratio: the geometry, mode,
// style, resolved colours, line width, fill alpha and background. It then adds the drawn shape, so
// equal inputs and equal drawn bars or points give equal additions.
void addStripToKey(ImageKey& key, const QRectF& rect, std::span<const NetSample> samples, const GraphConfig& config,
                   qreal ratio)
{
    key.add(rect.width()).add(rect.height()).add(ratio).add(int(config.mode)).add(int(config.style));
    key.add(config.downColor.resolved()).add(config.upColor.resolved()).add(config.lineWidth).add(config.fillAlpha);
    key.add(bool(config.backgroundColor));
    if (config.backgroundColor)
        key.add(config.backgroundColor->resolved());
    // With fewer than two samples or an empty rect, only the settings affect the picture, so
    // nothing more is added.
    if (samples.size() < 2 || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    const double scale = scaleOf(samples);
    if (config.style == DisplayStyle::bars) {
        // The pixel size is derived from rect × ratio: a width of 100 at ratio 2 gives 200 pixels.
        const int w = int(std::lround(rect.width() * ratio)), h = int(std::lround(rect.height() * ratio));
        const StripLayout l = stripLayout(config, rect.width(), rect.height(), h, samples.size());
        // Only drawn bars count: a quiet history that moves on changes nothing.
        const auto series = [&](bool download, int base, double bw) {
            key.add(-1); // separates the series
            stripSeries(w, h, samples, download, base, directionOf(config, download), l.span, scale, bw, ratio,
                        [&](const StripBar& bar) { key.add(bar.left).add(bar.top).add(bar.height); });
        };
        series(true, l.downBase, l.downWidth);
        series(false, l.upBase, l.upWidth);
        return;
    }
    // Lines: every point where the rasteriser places it.
    key.add(int(samples.size()));
    const Layout l = layout(config.mode, rect);
    for (bool download : {true, false}) {
        const double base = download ? l.downBase : l.upBase, dir = download ? l.downDir : l.upDir;
        for (const NetSample& s : samples) {
            double f = (download ? s.down : s.up) / scale;
            f = std::isnan(f) ? 1 : std::min(f, 1.0);
            key.add(int(std::lround((base + dir * l.span * f) * ratio * 64)));
        }
    }
}

} // namespace NetworkGraph
