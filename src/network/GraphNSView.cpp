/*
 * A widget that holds samples and a graph configuration, repaints whenever either is set, and
 * paints them with NetworkGraph::draw over its whole area, flipped so that y grows upwards.
 */
#include "network/GraphNSView.h"

#include "network/NetworkGraph.h"

#include <QPainter>

GraphNSView::GraphNSView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void GraphNSView::setSamples(std::vector<NetSample> samples)
{
    samples_ = std::move(samples);
    update();
}

void GraphNSView::setConfig(const GraphConfig& config)
{
    config_ = config;
    update();
}

void GraphNSView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // y grows upwards, as the graph is laid out.
    p.translate(0, height());
    p.scale(1, -1);
    // The appearance is Dark when the window colour's lightness is below 128 of 255, so dynamic
    // colours resolve for the palette actually in use.
    const Appearance appearance =
        palette().color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
    DrawingAppearanceScope scope(appearance);
    NetworkGraph::draw(p, QRectF(0, 0, width(), height()), samples_, config_);
}
