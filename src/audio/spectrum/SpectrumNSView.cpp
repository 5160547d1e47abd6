/*
 * Two Qt widgets keep the popover's drawing inputs and paint them through SpectrumGraph. Each
 * setter stores its value and calls update(), so a run of assignments is painted once, on Qt's
 * next paint pass. Both paintEvents flip the painter so that y runs upward from the bottom edge,
 * then hand the whole widget rectangle to drawRow or drawWaterfall. The track colour is worked out
 * from the widget's appearance at every paint, so a change of appearance shows up on the next
 * repaint.
 */
#include "audio/spectrum/SpectrumNSView.h"

#include "audio/spectrum/SpectrumGraph.h"
#include "system/SystemPopoverParts.h"

#include <QPainter>

namespace {

// A painter in the drawing routines' coordinates: origin at the bottom left, y upwards.
void unflip(QPainter& painter, const QWidget* w)
{
    // The order matters. Translating by the height first and then mirroring y puts y = 0 on the
    // bottom edge: with a height of 20, a point at y = 0 lands on device row 20 and a point at y =
    // 20 lands on row 0.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, w->height());
    painter.scale(1, -1);
}

} // namespace

SpectrumNSView::SpectrumNSView(QWidget* parent)
    : QWidget(parent)
    , color_(SystemColors::color(SystemColorName::Green, Appearance::Light))
{
}

QColor SpectrumNSView::trackColor(Appearance appearance)
{
    QColor track = SystemColors::color(SystemColorName::TertiaryLabel, appearance);
    // A quarter alpha keeps unlit LEDs and tracks faint behind the lit ones.
    track.setAlphaF(0.25f);
    return track;
}

void SpectrumNSView::setBands(const std::vector<double>& v) { bands_ = v; update(); }
void SpectrumNSView::setPeaks(const std::optional<std::vector<double>>& v) { peaks_ = v; update(); }
void SpectrumNSView::setStyle(SpectrumStyle v) { style_ = v; update(); }
void SpectrumNSView::setTheme(ColorTheme v) { theme_ = v; update(); }
void SpectrumNSView::setColor(const QColor& v) { color_ = v; update(); }
void SpectrumNSView::setPeakColor(const std::optional<QColor>& v) { peakColor_ = v; update(); }
void SpectrumNSView::setLedSteps(int v) { ledSteps_ = v; update(); }
void SpectrumNSView::setGlow(bool v) { glow_ = v; update(); }

void SpectrumNSView::paintEvent(QPaintEvent*)
{
    // Returning before a painter is made leaves the widget's background untouched, which matches
    // drawRow drawing nothing for this style.
    if (style_ == SpectrumStyle::waterfall)
        return;
    QPainter painter(this);
    unflip(painter, this);
    // The span only views peaks_, which is a member and so outlives the drawRow call.
    std::optional<SpectrumGraph::Levels> peaks;
    if (peaks_)
        peaks = SpectrumGraph::Levels(*peaks_);
    const SpectrumGraph::RowStyle style{.style = style_,
                                        .theme = theme_,
                                        .color = color_,
                                        .peakColor = peakColor_,
                                        .ledSteps = ledSteps_,
                                        .glow = glow_,
                                        .trackColor = trackColor(SystemPopoverParts::appearanceOf(this))};
    SpectrumGraph::drawRow(painter, QRectF(0, 0, width(), height()), bands_, peaks, style);
}

WaterfallNSView::WaterfallNSView(QWidget* parent)
    : QWidget(parent)
    , color_(SystemColors::color(SystemColorName::Green, Appearance::Light))
{
}

void WaterfallNSView::setFrames(const std::vector<std::vector<double>>& v) { frames_ = v; update(); }
void WaterfallNSView::setTheme(ColorTheme v) { theme_ = v; update(); }
void WaterfallNSView::setColor(const QColor& v) { color_ = v; update(); }

void WaterfallNSView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    unflip(painter, this);
    // The waterfall takes its unlit colour from the same helper as the row view.
    SpectrumGraph::drawWaterfall(painter, QRectF(0, 0, width(), height()), frames_, theme_, color_,
                                 SpectrumNSView::trackColor(SystemPopoverParts::appearanceOf(this)));
}
