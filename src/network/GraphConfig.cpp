/*
 * Builds a graph configuration from the network settings' layout, style and colours, with the
 * caller's line width and no background.
 */
#include "network/GraphConfig.h"

#include "network/NetworkSettings.h"

GraphConfig GraphConfig::from(const NetworkSettings& settings, double lineWidth)
{
    GraphConfig c;
    c.mode = settings.displayMode();
    c.style = settings.displayStyle();
    c.downColor = settings.effForeground();
    c.upColor = settings.upColor();
    c.lineWidth = lineWidth;
    c.fillAlpha = 0.3;
    return c;
}
