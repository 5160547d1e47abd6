/*
 * Produces the one-bar status image and caches it under a key. The key holds the label, label
 * size, appearance, context, pixel ratio and the bar's height in device pixels, so values that
 * round to the same pixels reuse the cached image.
 */
#include "system/SingleBarImage.h"

#include "framework/MenuBarImage.h"
#include "framework/MeterGraph.h"
#include "platform/StatusBar.h"
#include "settings/GlobalSettings.h"

StatusImage SingleBarImage::image(double value, const QString& label, const EffAppearance& appearance,
                                  Appearance context, qreal devicePixelRatio)
{
    const qreal ratio = MenuBarImage::pixelRatio(devicePixelRatio);
    const double labelSize = GlobalSettings::shared().labelSize();
    // When a label is shown, the bar area shrinks by the label size plus one.
    const double height = StatusBar::thickness() - (label.isEmpty() ? 0 : labelSize + 1);
    ImageKey key;
    MenuBarImage::addToKey(key, label, labelSize, appearance, context, ratio);
    key.add(MeterGraph::stripBarPixels(value, height, ratio));
    return memo_.get(key.value(), [&] {
        return MenuBarImage::makeLabeled(
            kWidth, label, labelSize, appearance, context,
            [value](QPainter& p, const QRectF& r, const QColor& fg, const QColor&, const QColor& track) {
                MeterGraph::drawStripSingleBar(p, r, value, fg, track);
            },
            ratio);
    });
}
