#pragma once
// A status-item picture: the raster at some device-pixel ratio, and whether the
// strip should treat it as a template (use only its opacity, tinted with the
// strip's label colour).

#include <QImage>

struct StatusImage {
    QImage image;
    bool isTemplate = false;
    // Set when the image is the module's previous one (cache key changedFrom)
    // drawn again in part: the device pixels that may differ from it. Empty:
    // any pixel may.
    QRect changed{};
    qint64 changedFrom = 0;

    // The size in points (logical pixels), independent of the pixel ratio.
    QSizeF size() const { return image.deviceIndependentSize(); }
};
