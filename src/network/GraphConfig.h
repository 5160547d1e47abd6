#pragma once
// How a network graph is drawn: layout, style, the two series' colours, the
// line width, the fill opacity and an optional rounded background.

#include "network/NetworkModes.h"
#include "platform/SystemColors.h"

#include <optional>

class NetworkSettings;

struct GraphConfig {
    DisplayMode mode = DisplayMode::stacked;
    DisplayStyle style = DisplayStyle::line;
    DynamicColor downColor = DynamicColor::system(SystemColorName::Green);
    DynamicColor upColor = DynamicColor::system(SystemColorName::Blue);
    double lineWidth = 1.5;
    double fillAlpha = 0.3;
    std::optional<DynamicColor> backgroundColor;

    // Layout and style from the settings, download in the effective
    // foreground, upload in the upload colour (system blue when it does not
    // parse), fill alpha 0.3, no background.
    static GraphConfig from(const NetworkSettings& settings, double lineWidth);
};
