#include "audio/spectrum/SpectrumGraph.h"

#include "framework/StatusImageMemo.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <array>
#include <cmath>

namespace SpectrumGraph {

namespace {

double clampLevel(double v)
{
    if (!(v >= 0))
        return 0; // negative or NaN
    return v > 1 ? 1 : v;
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

// A glow stands in for a blurred shadow: a soft halo of the shape, drawn
// before it, the shape grown by a spread at a fraction of the glow's 0.9
// alpha. (A real blur would cost several times the whole drawing.)
struct HaloLayer {
    double spread;
    double alpha;
};
constexpr HaloLayer haloLayers[] = {{1.8, 0.9 * 0.3}};

// The painter's scale from points to device pixels.
double pixelScale(const QPainter& painter)
{
    return std::abs(painter.deviceTransform().m22());
}

// A rounded rectangle; a corner under a pixel and a half is drawn square,
// which looks the same and costs a tenth as much.
void fillRounded(QPainter& painter, const QRectF& r, double radius, double scale, const QBrush& brush)
{
    if (radius * scale < 1.5) {
        painter.fillRect(r, brush);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawRoundedRect(r, radius, radius);
}

// Strokes the polyline through points with its halo under it when glowing.
// The halo is drawn segment by segment with round caps: the same shape as a
// round-joined stroke, at a fraction of the stroker's cost.
void strokeGlowing(QPainter& painter, std::span<const QPointF> points, const QPen& pen, bool glow,
                   const QColor& glowColor)
{
    if (points.size() < 2)
        return;
    if (glow) {
        for (const HaloLayer& layer : haloLayers) {
            painter.setPen(QPen(withAlpha(glowColor, layer.alpha), pen.widthF() + 2 * layer.spread, Qt::SolidLine,
                                Qt::RoundCap));
            for (size_t i = 1; i < points.size(); ++i)
                painter.drawLine(points[i - 1], points[i]);
        }
    }
    painter.setPen(pen);
    painter.drawPolyline(points.data(), int(points.size()));
}

QLinearGradient verticalGradient(const QRectF& rect, ColorTheme theme, const QColor& color, double alpha)
{
    QLinearGradient g(QPointF(0, rect.top()), QPointF(0, rect.bottom()));
    g.setStops(SpectrumTheme::gradient(theme, color, alpha));
    return g;
}

// A point at `degrees` counter-clockwise from +x, `radius` from c, y upwards.
QPointF polar(const QPointF& c, double radius, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    return {c.x() + radius * std::cos(a), c.y() + radius * std::sin(a)};
}

// The needle's angle for a fraction: 150° at 0 (left) to 30° at 1 (right).
double needleAngle(double fraction) { return 150.0 - 120.0 * clampLevel(fraction); }

// How far a band's drawing reaches beyond its column: smoothing, the glow's
// halo, the analyser line's width and joins.
constexpr double kReach = 4;

// The x range the painter's clip lets through (all of it without a clip):
// a column wholly outside draws nothing there and is skipped.
struct VisibleX {
    double left = -INFINITY;
    double right = INFINITY;
    explicit VisibleX(const QPainter& painter)
    {
        if (painter.hasClipping()) {
            const QRectF r = painter.clipBoundingRect();
            left = r.left();
            right = r.right();
        }
    }
    bool shows(double x0, double x1) const { return x1 + kReach >= left && x0 - kReach <= right; }
};

double valueAt(Levels values, size_t i) { return i < values.size() ? clampLevel(values[i]) : 0; }

// The largest value; NaN never wins, none gives 0.
double largest(Levels values)
{
    double m = -INFINITY;
    for (double v : values)
        if (v > m)
            m = v;
    return std::isinf(m) && m < 0 ? 0.0 : m;
}

// How many LEDs a ladder `height` points high shows for the setting.
int ledCount(double height, int ledSteps)
{
    const double heightSteps = std::min(height / 1.5, 1e6);
    return std::max(3, std::min(ledSteps, int(heightSteps)));
}

// Lit LEDs of a band, rounded half away from zero.
int litLEDs(double level, int steps) { return int(std::round(clampLevel(level) * steps)); }

// The peak's LED, or -1 when it lies inside the lit part or rounds to no LED.
int peakLED(double peak, int lit, int steps)
{
    const int led = int(std::round(clampLevel(peak) * steps)) - 1;
    return led >= lit ? led : -1;
}

} // namespace

void drawLEDs(QPainter& painter, const QRectF& rect, Levels bands, std::optional<Levels> peaks, ColorTheme theme,
              const QColor& color, const std::optional<QColor>& peakColor, int ledSteps, bool glow,
              const QColor& trackColor)
{
    const size_t n = bands.size();
    const double W = rect.width(), H = rect.height();
    if (n == 0 || !(W > 0) || !(H > 0))
        return;
    const int steps = ledCount(H, ledSteps);
    const double gap = H > 40 ? 1.5 : 1.0;
    const double h = (H - gap * (steps - 1)) / steps;
    if (!(h > 0))
        return;
    const double pitch = h + gap;
    const double cw = W / double(n);
    const double w = std::max(cw - 1, 1.0);
    const double radius = std::min({1.0, w / 2, h / 2});
    const auto led = [&](size_t i, int s) {
        return QRectF(rect.left() + cw * double(i), rect.top() + pitch * s, w, h);
    };

    const double scale = pixelScale(painter);
    const VisibleX visible(painter);
    const auto shown = [&](size_t i) {
        const double x = rect.left() + cw * double(i);
        return visible.shows(x, x + w);
    };
    const QBrush trackBrush(trackColor);
    for (size_t i = 0; i < n; ++i)
        if (shown(i))
            for (int s = 0; s < steps; ++s)
                fillRounded(painter, led(i, s), radius, scale, trackBrush);

    const auto litOf = [&](size_t i) { return litLEDs(bands[i], steps); };
    const auto peakOf = [&](size_t i) {
        if (!peaks || i >= peaks->size())
            return -1;
        return peakLED((*peaks)[i], litOf(i), steps);
    };
    const QColor accent = SpectrumTheme::accent(theme, color);

    if (glow) {
        // A halo around each column's lit block and around its peak LED.
        for (const HaloLayer& layer : haloLayers) {
            const QBrush halo(withAlpha(accent, layer.alpha));
            const auto grow = [&](const QRectF& r) {
                return r.adjusted(-layer.spread, -layer.spread, layer.spread, layer.spread);
            };
            for (size_t i = 0; i < n; ++i) {
                if (!shown(i))
                    continue;
                const int lit = litOf(i), peak = peakOf(i);
                if (lit > 0)
                    fillRounded(painter, grow(led(i, 0).united(led(i, lit - 1))), radius + layer.spread, scale, halo);
                if (peak >= 0)
                    fillRounded(painter, grow(led(i, peak)), radius + layer.spread, scale, halo);
            }
        }
    }

    for (int s = 0; s < steps; ++s) {
        const QBrush brush(SpectrumTheme::segmentColor(theme, (s + 0.5) / steps, color));
        for (size_t i = 0; i < n; ++i)
            if (s < litOf(i) && shown(i))
                fillRounded(painter, led(i, s), radius, scale, brush);
    }
    if (peaks) {
        const QBrush brush(peakColor ? *peakColor : accent);
        for (size_t i = 0; i < n; ++i)
            if (const int peak = peakOf(i); peak >= 0 && shown(i))
                fillRounded(painter, led(i, peak), radius, scale, brush);
    }
}

void drawNeedle(QPainter& painter, const QRectF& rect, double level, std::optional<double> peak, bool glow,
                ColorTheme theme, const QColor& faceColor, const QColor& needleColor)
{
    const double W = rect.width(), H = rect.height();
    if (!(W > 4) || !(H > 4))
        return;
    const QPointF c(rect.center().x(), rect.top() + 0.12 * H);
    const double R = 0.96 * std::min(W / 2, H);
    const QRectF circle(c.x() - R, c.y() - R, 2 * R, 2 * R);
    // Qt's arc angles turn towards -y; in these upward coordinates they are negated.
    QPainterPath face;
    face.moveTo(c);
    face.arcTo(circle, -30, -120);
    face.closeSubpath();
    painter.fillPath(face, withAlpha(SpectrumTheme::segmentColor(theme, 0, faceColor), 0.16));

    // Each of the 22 scale arcs spans 5.5°: drawn as its chord, which lies
    // within a twentieth of a point of the arc at these sizes.
    QPen arcPen(Qt::black, 1.0, Qt::SolidLine, Qt::FlatCap);
    for (int k = 0; k < 22; ++k) {
        const double from = 150 - 120.0 * (k + 1) / 22, to = 150 - 120.0 * k / 22;
        arcPen.setColor(withAlpha(SpectrumTheme::segmentColor(theme, (2.0 * k + 1) / 44, faceColor), 0.6));
        painter.setPen(arcPen);
        painter.drawLine(polar(c, R, from), polar(c, R, to));
    }

    QPen tickPen(Qt::black, 1.0, Qt::SolidLine, Qt::FlatCap);
    for (int t = 0; t <= 5; ++t) {
        const double f = t / 5.0;
        const double a = needleAngle(f);
        tickPen.setColor(withAlpha(SpectrumTheme::segmentColor(theme, f, faceColor), 0.85));
        painter.setPen(tickPen);
        painter.drawLine(polar(c, 0.82 * R, a), polar(c, R, a));
    }

    if (peak) {
        painter.setPen(QPen(withAlpha(needleColor, 0.35), std::max(0.03 * R, 1.0), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(c, polar(c, 0.94 * R, needleAngle(*peak)));
    }
    const QPointF needle[] = {c, polar(c, 0.94 * R, needleAngle(level))};
    strokeGlowing(painter, needle, QPen(needleColor, std::max(0.05 * R, 1.2), Qt::SolidLine, Qt::RoundCap), glow,
                  needleColor);
}

void drawWaterfall(QPainter& painter, const QRectF& rect, std::span<const std::vector<double>> frames,
                   ColorTheme theme, const QColor& color, const QColor& trackColor)
{
    const double W = rect.width(), H = rect.height();
    if (!(W > 0) || !(H > 0))
        return;
    painter.fillRect(rect, withAlpha(trackColor, 0.22));
    if (frames.empty() || frames.back().empty())
        return;
    const size_t bins = frames.back().size();
    const double cols = std::round(std::min(W, 1e6));
    const size_t visible = cols < 1 ? 1 : std::min(frames.size(), size_t(cols));
    const double cw = W / double(visible), rh = H / double(bins);
    const double cellW = std::ceil(cw), cellH = std::ceil(rh);
    // The cells overlap by design, so their edges need no smoothing: square
    // fills cost half as much.
    const bool smooth = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const VisibleX shown(painter);
    for (size_t c = 0; c < visible; ++c) {
        const std::vector<double>& frame = frames[frames.size() - visible + c];
        const double x = rect.left() + cw * double(c);
        if (!shown.shows(x, x + cellW))
            continue;
        const size_t count = std::min(frame.size(), bins);
        for (size_t b = 0; b < count; ++b) {
            const double v = frame[b];
            if (!(v >= 0.04))
                continue;
            const QColor cell = SpectrumTheme::segmentColor(theme, v, color);
            painter.fillRect(QRectF(x, rect.top() + rh * double(b), cellW, cellH), withAlpha(cell, std::min(v + 0.2, 1.0)));
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, smooth);
}

void drawBars(QPainter& painter, const QRectF& rect, Levels bands, std::optional<Levels> peaks, ColorTheme theme,
              const QColor& color, const std::optional<QColor>& peakColor, const QColor& trackColor)
{
    const size_t n = bands.size();
    const double W = rect.width(), H = rect.height();
    if (n == 0 || !(W > 0) || !(H > 0))
        return;
    const double step = W / double(n);
    const double b = std::max(step - 1, 1.0);
    const double r = std::min(b * 0.5, 1.5);
    const double scale = pixelScale(painter);
    const QBrush track(trackColor);
    // The gradient spans the whole height, so each bar shows it up to its own top.
    const QBrush fill(verticalGradient(rect, theme, color, 1.0));
    const VisibleX visible(painter);
    for (size_t i = 0; i < n; ++i) {
        const double x = rect.left() + step * double(i);
        if (!visible.shows(x, x + b))
            continue;
        fillRounded(painter, QRectF(x, rect.top(), b, H), std::min({r, b / 2, H / 2}), scale, track);
        const double h = clampLevel(bands[i]) * H;
        // Half a point or less would only smudge the track.
        if (h > 0.5)
            fillRounded(painter, QRectF(x, rect.top(), b, h), std::min({r, b / 2, h / 2}), scale, fill);
    }

    if (peaks) {
        const QColor pc = peakColor ? *peakColor : SpectrumTheme::accent(theme, color);
        const size_t count = std::min(n, peaks->size());
        for (size_t i = 0; i < count; ++i) {
            const double p = (*peaks)[i];
            const double x = rect.left() + step * double(i);
            if (!(p > 0.02) || !visible.shows(x, x + b))
                continue;
            const double y = std::min(rect.top() + std::min(p, 1.0) * H, rect.bottom() - 1);
            painter.fillRect(QRectF(x, y, b, 1), pc);
        }
    }
}

void drawGraph(QPainter& painter, const QRectF& rect, Levels bands, ColorTheme theme, const QColor& color, bool glow)
{
    const size_t n = bands.size();
    const double W = rect.width(), H = rect.height();
    if (n < 2 || !(W > 0) || !(H > 0))
        return;
    std::array<QPointF, 2 + AudioSpectrumSettings::maxBandCount> points;
    const size_t count = std::min(n, size_t(AudioSpectrumSettings::maxBandCount));
    for (size_t i = 0; i < count; ++i)
        points[i] = QPointF(rect.left() + W * double(i) / double(count - 1), rect.top() + 0.5 + H * clampLevel(bands[i]));
    // The area: the line closed down to the bottom edge.
    points[count] = QPointF(points[count - 1].x(), rect.top());
    points[count + 1] = QPointF(points[0].x(), rect.top());
    painter.setPen(Qt::NoPen);
    painter.setBrush(verticalGradient(rect, theme, color, 0.22));
    painter.drawPolygon(points.data(), int(count + 2));

    const QColor accent = SpectrumTheme::accent(theme, color);
    strokeGlowing(painter, std::span<const QPointF>(points.data(), count),
                  QPen(accent, 1.2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin), glow, accent);
}

void drawRow(QPainter& painter, const QRectF& rect, Levels bands, std::optional<Levels> peaks, const RowStyle& s)
{
    switch (s.style) {
    case SpectrumStyle::bars:
        drawBars(painter, rect, bands, peaks, s.theme, s.color, s.peakColor, s.trackColor);
        break;
    case SpectrumStyle::leds:
        drawLEDs(painter, rect, bands, peaks, s.theme, s.color, s.peakColor, s.ledSteps, s.glow, s.trackColor);
        break;
    case SpectrumStyle::graph: drawGraph(painter, rect, bands, s.theme, s.color, s.glow); break;
    case SpectrumStyle::needle: {
        // The largest band and peak.
        const double level = largest(bands);
        std::optional<double> peak;
        if (peaks && !peaks->empty())
            peak = largest(*peaks);
        const QColor needle = s.peakColor ? *s.peakColor : SpectrumTheme::accent(s.theme, s.color);
        drawNeedle(painter, rect, level, peak, s.glow, s.theme, s.color, needle);
        break;
    }
    case SpectrumStyle::waterfall: break;
    }
}

std::optional<Span> changedSpan(const QRectF& rect, Levels before, std::optional<Levels> beforePeaks, Levels after,
                                std::optional<Levels> afterPeaks, const RowStyle& style)
{
    const Span whole{rect.left() - kReach, rect.right() + kReach};
    if (style.style == SpectrumStyle::waterfall || before.size() != after.size()
        || beforePeaks.has_value() != afterPeaks.has_value()
        || (beforePeaks && beforePeaks->size() != afterPeaks->size()))
        return whole;
    const size_t n = after.size();
    if (style.style == SpectrumStyle::needle) {
        const bool same = largest(before) == largest(after)
                          && (!afterPeaks || afterPeaks->empty() || largest(*beforePeaks) == largest(*afterPeaks));
        return same ? std::nullopt : std::optional<Span>(whole);
    }
    const auto peakAt = [](const std::optional<Levels>& peaks, size_t i) {
        return peaks && i < peaks->size() ? (*peaks)[i] : 0.0;
    };
    const int steps = ledCount(rect.height(), style.ledSteps);
    const auto differs = [&](size_t i) {
        if (style.style == SpectrumStyle::leds) {
            const int litBefore = litLEDs(valueAt(before, i), steps), litAfter = litLEDs(valueAt(after, i), steps);
            return litBefore != litAfter
                   || (afterPeaks
                       && peakLED(peakAt(beforePeaks, i), litBefore, steps)
                              != peakLED(peakAt(afterPeaks, i), litAfter, steps));
        }
        const bool peakMoved = afterPeaks && !(peakAt(beforePeaks, i) == peakAt(afterPeaks, i));
        return valueAt(before, i) != valueAt(after, i) || (style.style == SpectrumStyle::bars && peakMoved);
    };
    std::optional<Span> span;
    const double W = rect.width();
    for (size_t i = 0; i < n; ++i) {
        if (!differs(i))
            continue;
        double x0, x1;
        if (style.style == SpectrumStyle::graph) {
            // The line's point i joins its neighbours: both segments move.
            if (n < 2)
                return whole;
            const auto px = [&](size_t k) { return rect.left() + W * double(k) / double(n - 1); };
            x0 = px(i == 0 ? 0 : i - 1);
            x1 = px(std::min(i + 1, n - 1));
        } else {
            const double cw = W / double(n);
            x0 = rect.left() + cw * double(i);
            x1 = x0 + cw;
        }
        if (!span)
            span = Span{x0 - kReach, x1 + kReach};
        span->left = std::min(span->left, x0 - kReach);
        span->right = std::max(span->right, x1 + kReach);
    }
    return span;
}

void addRowToKey(ImageKey& key, double height, Levels bands, std::optional<Levels> peaks, const RowStyle& style)
{
    key.add(std::int64_t(bands.size())).add(peaks.has_value());
    if (style.style == SpectrumStyle::leds) {
        const int steps = ledCount(height, style.ledSteps);
        key.add(steps);
        for (size_t i = 0; i < bands.size(); ++i) {
            const int lit = litLEDs(bands[i], steps);
            key.add(lit);
            if (peaks)
                key.add(i < peaks->size() ? peakLED((*peaks)[i], lit, steps) : -1);
        }
        return;
    }
    for (double v : bands)
        key.add(v);
    if (peaks) {
        key.add(std::int64_t(peaks->size()));
        for (double v : *peaks)
            key.add(v);
    }
}

} // namespace SpectrumGraph
