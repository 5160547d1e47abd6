/*
 * Maps each mode and style to its stored name and its capitalised display label, and turns a
 * stored name back into a case by trying every case in the header's arrays, so text that matches
 * no name yields nothing.
 */
#include "network/NetworkModes.h"

namespace NetworkModes {

QString name(DisplayMode mode)
{
    switch (mode) {
    case DisplayMode::stacked: return QStringLiteral("stacked");
    case DisplayMode::mirrored: return QStringLiteral("mirrored");
    case DisplayMode::opposing: return QStringLiteral("opposing");
    }
    // Only a value outside the enumeration reaches here, and it gets an empty name. The parsers
    // below never return such a value.
    return {};
}

QString name(DisplayStyle style)
{
    return style == DisplayStyle::bars ? QStringLiteral("bars") : QStringLiteral("line");
}

QString name(InterfaceMode mode)
{
    switch (mode) {
    case InterfaceMode::all: return QStringLiteral("all");
    case InterfaceMode::automatic: return QStringLiteral("automatic");
    case InterfaceMode::custom: return QStringLiteral("custom");
    }
    return {};
}

QString label(DisplayMode mode)
{
    switch (mode) {
    case DisplayMode::stacked: return QStringLiteral("Stacked");
    case DisplayMode::mirrored: return QStringLiteral("Mirrored");
    case DisplayMode::opposing: return QStringLiteral("Opposing");
    }
    return {};
}

QString label(DisplayStyle style)
{
    return style == DisplayStyle::bars ? QStringLiteral("Bars") : QStringLiteral("Line");
}

QString label(InterfaceMode mode)
{
    switch (mode) {
    case InterfaceMode::all: return QStringLiteral("All");
    case InterfaceMode::automatic: return QStringLiteral("Automatic");
    case InterfaceMode::custom: return QStringLiteral("Custom");
    }
    return {};
}

// Parsing goes through name(), so only cases listed in displayModes can be parsed. For example,
// "Stacked" (the label) yields nothing, and only "stacked" matches.
std::optional<DisplayMode> displayMode(const QString& text)
{
    for (DisplayMode m : displayModes)
        if (name(m) == text)
            return m;
    return std::nullopt;
}

std::optional<DisplayStyle> displayStyle(const QString& text)
{
    for (DisplayStyle s : displayStyles)
        if (name(s) == text)
            return s;
    return std::nullopt;
}

std::optional<InterfaceMode> interfaceMode(const QString& text)
{
    for (InterfaceMode m : interfaceModes)
        if (name(m) == text)
            return m;
    return std::nullopt;
}

} // namespace NetworkModes
