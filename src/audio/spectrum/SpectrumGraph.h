#pragma once
// The spectrum's drawing routines, shared by the status image and the
// popover's views: LED ladders, the needle meter, the waterfall, and the bars
// and analyser graph. Every routine draws with the given painter in unflipped
// coordinates (origin at the bottom left, y upwards, one unit per point), so
// the lowest band and the first LED are at the bottom; everything scales with
// the rectangle. Levels are fractions; out-of-range and not-a-number levels
// are clamped (NaN counts as 0).

#include "audio/spectrum/AudioSpectrumSettings.h"
#include "audio/spectrum/SpectrumTheme.h"

#include <QColor>
#include <QRectF>

#include <optional>
#include <span>
#include <vector>

class ImageKey;
class QPainter;

namespace SpectrumGraph {

using Levels = std::span<const double>;

// One column of LEDs per band over unlit ones in trackColor; peaks (none:
// no peak LEDs) in peakColor, else the theme's accent.
void drawLEDs(QPainter& painter, const QRectF& rect, Levels bands, std::optional<Levels> peaks, ColorTheme theme,
              const QColor& color, const std::optional<QColor>& peakColor, int ledSteps, bool glow,
              const QColor& trackColor);

// A moving-needle meter over a 120° scale in the theme's level colours.
void drawNeedle(QPainter& painter, const QRectF& rect, double level, std::optional<double> peak, bool glow,
                ColorTheme theme, const QColor& faceColor, const QColor& needleColor);

// A scrolling spectrogram of frames (oldest first), at most one column per
// point of width, newest at the right edge.
void drawWaterfall(QPainter& painter, const QRectF& rect, std::span<const std::vector<double>> frames,
                   ColorTheme theme, const QColor& color, const QColor& trackColor);

// Rounded bars filled with the theme's gradient over tracks in trackColor,
// with one-point peak lines.
void drawBars(QPainter& painter, const QRectF& rect, Levels bands, std::optional<Levels> peaks, ColorTheme theme,
              const QColor& color, const std::optional<QColor>& peakColor, const QColor& trackColor);

// The analyser: a line through the band levels in the accent colour over a
// faint gradient area.
void drawGraph(QPainter& painter, const QRectF& rect, Levels bands, ColorTheme theme, const QColor& color,
               bool glow);

// One row in any style but the waterfall (which draws nothing here). The
// needle shows the largest band and the largest peak; its needle is the peak
// colour, else the accent.
struct RowStyle {
    SpectrumStyle style = SpectrumStyle::bars;
    ColorTheme theme = ColorTheme::single;
    QColor color;
    std::optional<QColor> peakColor;
    int ledSteps = 12;
    bool glow = false;
    QColor trackColor;
};
void drawRow(QPainter& painter, const QRectF& rect, Levels bands, std::optional<Levels> peaks, const RowStyle& style);

// The x range (in rect's coordinates, with room for smoothing and glow) of
// what drawRow draws differently for the second bands and peaks than for the
// first, or nothing when it would draw both alike. Waterfall rows always differ.
struct Span {
    double left = 0;
    double right = 0;
};
std::optional<Span> changedSpan(const QRectF& rect, Levels before, std::optional<Levels> beforePeaks, Levels after,
                                std::optional<Levels> afterPeaks, const RowStyle& style);

// Adds to key what drawRow would draw of this row in a panel `height` points
// high: the lit and peak LEDs of an LED ladder, else the levels themselves.
// (The style's colours and sizes are the caller's to add.)
void addRowToKey(ImageKey& key, double height, Levels bands, std::optional<Levels> peaks, const RowStyle& style);

} // namespace SpectrumGraph
