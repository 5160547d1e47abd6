#pragma once
// The network graph's layouts and styles and the interface selection modes,
// stored by their case names, each with its display label.

#include <QString>

#include <array>
#include <optional>

enum class DisplayMode { stacked, mirrored, opposing };
enum class DisplayStyle { line, bars };
enum class InterfaceMode { all, automatic, custom };

namespace NetworkModes {

inline constexpr std::array<DisplayMode, 3> displayModes{DisplayMode::stacked, DisplayMode::mirrored,
                                                         DisplayMode::opposing};
inline constexpr std::array<DisplayStyle, 2> displayStyles{DisplayStyle::line, DisplayStyle::bars};
inline constexpr std::array<InterfaceMode, 3> interfaceModes{InterfaceMode::all, InterfaceMode::automatic,
                                                             InterfaceMode::custom};

QString name(DisplayMode mode);
QString name(DisplayStyle style);
QString name(InterfaceMode mode);
QString label(DisplayMode mode);
QString label(DisplayStyle style);
QString label(InterfaceMode mode);

// The case whose name is exactly text (letter case counts), or nothing.
std::optional<DisplayMode> displayMode(const QString& text);
std::optional<DisplayStyle> displayStyle(const QString& text);
std::optional<InterfaceMode> interfaceMode(const QString& text);

} // namespace NetworkModes
