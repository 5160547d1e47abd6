#pragma once
// The named system colours (systemGreen, labelColor, …) from one fixed
// light/dark palette table, and DynamicColor: a fixed colour or a named system
// colour that resolves against the current drawing appearance, as the other
// platform's dynamic colours do.

#include <QColor>

class QPalette;

#include <optional>

enum class Appearance { Light, Dark };

enum class SystemColorName {
    Green, Orange, Red, Yellow, Blue, Purple, Pink, Teal, Indigo, Brown, Gray, Mint, Cyan,
    Label, SecondaryLabel, TertiaryLabel, QuaternaryLabel,
    Separator, WindowBackground, ControlBackground, UnderPageBackground, ControlAccent,
};

namespace SystemColors {
QColor color(SystemColorName name, Appearance appearance);
// The appearance dynamic colours resolve against right now: the innermost
// DrawingAppearanceScope on this thread, else the application's effective appearance.
Appearance currentDrawingAppearance();
// Light or dark, from the lightness of a palette's window colour.
Appearance appearanceOf(const QPalette& palette);
// The effective appearance of the status strip.
Appearance effectiveAppearance();
void setEffectiveAppearance(Appearance appearance);
} // namespace SystemColors

// Makes `appearance` the current drawing appearance on this thread for its lifetime.
class DrawingAppearanceScope {
public:
    explicit DrawingAppearanceScope(Appearance appearance);
    ~DrawingAppearanceScope();
    DrawingAppearanceScope(const DrawingAppearanceScope&) = delete;
    DrawingAppearanceScope& operator=(const DrawingAppearanceScope&) = delete;

private:
    std::optional<Appearance> previous_;
};

class DynamicColor {
public:
    DynamicColor() = default;                      // black
    DynamicColor(const QColor& fixed) : fixed_(fixed) {} // NOLINT: a fixed colour converts implicitly
    static DynamicColor system(SystemColorName name);

    bool isDynamic() const { return name_.has_value(); }
    std::optional<SystemColorName> systemName() const { return name_; }
    QColor resolved(Appearance appearance) const;
    // Against SystemColors::currentDrawingAppearance().
    QColor resolved() const;

    bool operator==(const DynamicColor& other) const;

private:
    QColor fixed_ = QColor(0, 0, 0);
    std::optional<SystemColorName> name_;
};
