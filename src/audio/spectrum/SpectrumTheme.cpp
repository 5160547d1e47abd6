/*
 * Maps each ColorTheme to its stored name, its caption and the colours the spectrum drawing uses.
 * Six fixed colours are each parsed once from a literal into a function-local static. segmentColor
 * chooses a colour by thresholds on a height fraction, accent gives the single colour for peaks
 * and lines, and gradient builds bottom-to-top stops with an optional alpha that overrides the
 * colours' own.
 */
#include "audio/spectrum/SpectrumTheme.h"

#include "platform/SystemColors.h"
#include "settings/ColorHex.h"

namespace SpectrumTheme {

namespace {

// If parsing fails, the fallback is the system green for whatever appearance is current at the
// first call; because each caller caches the result in a static, that fallback then lasts for the
// rest of the process.
QColor themeColor(const char* hex)
{
    if (const std::optional<QColor> c = ColorHex::parse(QString::fromLatin1(hex)))
        return *c;
    return SystemColors::color(SystemColorName::Green, SystemColors::currentDrawingAppearance());
}

const QColor& green()
{
    // The C++ local static is built once, on first use, and its initialisation is thread-safe.
    static const QColor c = themeColor("#2ECC40");
    return c;
}
const QColor& yellow()
{
    static const QColor c = themeColor("#FFD400");
    return c;
}
const QColor& red()
{
    static const QColor c = themeColor("#FF3B30");
    return c;
}
const QColor& paleGreen()
{
    static const QColor c = themeColor("#66E09A");
    return c;
}
const QColor& cyan()
{
    static const QColor c = themeColor("#1BE7D8");
    return c;
}
const QColor& amber()
{
    static const QColor c = themeColor("#FFB000");
    return c;
}

} // namespace

QString rawValue(ColorTheme theme)
{
    switch (theme) {
    case ColorTheme::single: return QStringLiteral("single");
    case ColorTheme::eighties: return QStringLiteral("eighties");
    case ColorTheme::pioneer: return QStringLiteral("pioneer");
    case ColorTheme::technics: return QStringLiteral("technics");
    case ColorTheme::amber: return QStringLiteral("amber");
    }
    // This line is reached only for a value outside the enumerators.
    return QStringLiteral("eighties");
}

std::optional<ColorTheme> fromRaw(const QString& raw)
{
    // A linear, case-sensitive search over the stored names: "amber" gives amber, while "Amber"
    // and unknown text give nullopt.
    for (ColorTheme t : allThemes)
        if (rawValue(t) == raw)
            return t;
    return std::nullopt;
}

QString caption(ColorTheme theme)
{
    switch (theme) {
    case ColorTheme::single: return QStringLiteral("Foreground Color");
    case ColorTheme::eighties: return QStringLiteral("1980s");
    case ColorTheme::pioneer: return QStringLiteral("Pioneer");
    case ColorTheme::technics: return QStringLiteral("Technics");
    case ColorTheme::amber: return QStringLiteral("Amber");
    }
    return {};
}

QColor segmentColor(ColorTheme theme, double fraction, const QColor& single)
{
    switch (theme) {
    case ColorTheme::single: return single;
    case ColorTheme::eighties:
        // Eighties bands: 0.5 is green, 0.6 through 0.859 is yellow, and 0.86 or more is red. A
        // NaN fraction fails both comparisons, so it gets red.
        if (fraction < 0.6)
            return green();
        return fraction < 0.86 ? yellow() : red();
    case ColorTheme::pioneer: return paleGreen();
    // Below 0.86 the colour comes from cyan(), otherwise from red(); as in eighties, NaN falls to
    // red.
    case ColorTheme::technics: return fraction < 0.86 ? cyan() : red();
    case ColorTheme::amber: return amber();
    }
    return single;
}

QColor accent(ColorTheme theme, const QColor& single)
{
    switch (theme) {
    case ColorTheme::single: return single;
    case ColorTheme::eighties: return red();
    case ColorTheme::pioneer: return paleGreen();
    case ColorTheme::technics: return red();
    case ColorTheme::amber: return amber();
    }
    return single;
}

QGradientStops gradient(ColorTheme theme, const QColor& single, double alpha)
{
    QGradientStops stops;
    switch (theme) {
    case ColorTheme::single: stops = {{0.0, single}, {1.0, single}}; break;
    case ColorTheme::eighties:
        // The flat bands are joined by short blends (0.55 to 0.62 and 0.82 to 0.88) that lie
        // around segmentColor's 0.6 and 0.86 thresholds.
        stops = {{0.0, green()}, {0.55, green()}, {0.62, yellow()}, {0.82, yellow()}, {0.88, red()}, {1.0, red()}};
        break;
    case ColorTheme::pioneer: stops = {{0.0, paleGreen()}, {1.0, paleGreen()}}; break;
    case ColorTheme::technics: stops = {{0.0, cyan()}, {0.84, cyan()}, {0.90, red()}, {1.0, red()}}; break;
    case ColorTheme::amber: stops = {{0.0, amber()}, {1.0, amber()}}; break;
    }
    // setAlphaF replaces the alpha rather than scaling it: with alpha 0.3, a single colour that
    // had alpha 0.5 ends up at 0.3. An alpha of 1 or more keeps each colour as it is.
    if (alpha < 1)
        for (QGradientStop& stop : stops)
            stop.second.setAlphaF(float(alpha));
    return stops;
}

} // namespace SpectrumTheme
