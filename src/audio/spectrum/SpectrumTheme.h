#pragma once
// The spectrum's five colour themes, after the displays of hi-fi equipment,
// and the colours the drawing takes from them: one element's colour at a
// level, the accent (peaks, needle, graph line) and a bottom-to-top gradient
// for filled bars and graphs. All pure.

#include <QColor>
#include <QGradientStops>
#include <QString>

#include <array>
#include <optional>

enum class ColorTheme { single, eighties, pioneer, technics, amber };

namespace SpectrumTheme {

inline constexpr std::array<ColorTheme, 5> allThemes{ColorTheme::single, ColorTheme::eighties, ColorTheme::pioneer,
                                                     ColorTheme::technics, ColorTheme::amber};

// The stored value ("single", "eighties", …) and back; only exact matches.
QString rawValue(ColorTheme theme);
std::optional<ColorTheme> fromRaw(const QString& raw);
// The caption in the settings pane ("Foreground Color", "1980s", …).
QString caption(ColorTheme theme);

// The colour of an element at `fraction` of the display's height (0 bottom,
// 1 top); the single theme gives `single` itself.
QColor segmentColor(ColorTheme theme, double fraction, const QColor& single);
QColor accent(ColorTheme theme, const QColor& single);
// Stops from the bottom (0) to the top (1); below 1, alpha replaces each
// colour's own.
QGradientStops gradient(ColorTheme theme, const QColor& single, double alpha);

} // namespace SpectrumTheme
