#pragma once
// Draws download and upload histories (oldest first) as filled lines or bars
// in one of three layouts: stacked (both rise from the bottom), mirrored
// (download rises from the middle, upload hangs from it) and opposing
// (download hangs from the top, upload rises from the bottom). The scale is
// the largest rate shown, at least 64 KiB/s, so a quiet link stays low.
//
// The painter's coordinates are unflipped (origin at the bottom left, y up),
// as MenuBarImage sets them up; GraphNSView does the same for the popover.

#include "framework/StatusImageMemo.h"
#include "network/GraphConfig.h"
#include "network/NetSample.h"

#include <QRectF>

#include <span>

class QPainter;

namespace NetworkGraph {

inline constexpr double kScaleFloor = 65536.0;

// Where each series starts, which way it grows and how far a full-scale value reaches.
struct Layout {
    double downBase, downDir, upBase, upDir, span;
};
Layout layout(DisplayMode mode, const QRectF& rect);

void draw(QPainter& painter, const QRectF& rect, std::span<const NetSample> samples, const GraphConfig& config);

// The status strip's form of draw. In bars style on a rectangle of whole
// device pixels, the background and base lines come from a prepared image,
// and every bar is a prepared rounded bar a whole number of device pixels high
// in the pixel column of its sample (the first and last bars stand whole
// inside the rectangle, where draw() cuts half of each off); the background's
// rounded corners still clip the bars. Lines, and rectangles between pixels,
// are drawn by draw(), in bands that start no worker threads.
void drawStrip(QPainter& painter, const QRectF& rect, std::span<const NetSample> samples, const GraphConfig& config);
// Adds to key what drawStrip puts on screen: the size, the colours, the
// layout and, per sample, the bar heights in device pixels (or the line's
// points in the rasteriser's 1/64 pixel).
void addStripToKey(ImageKey& key, const QRectF& rect, std::span<const NetSample> samples, const GraphConfig& config,
                   qreal devicePixelRatio);

} // namespace NetworkGraph
