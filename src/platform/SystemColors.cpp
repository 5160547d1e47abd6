/*
 * Gives named system colours from one fixed light/dark table and decides which appearance they
 * resolve against. The appearance comes from a per-thread override that DrawingAppearanceScope
 * sets. Failing that, it is a process-wide value from setEffectiveAppearance, or the application
 * palette when called on the GUI thread, or Light. DynamicColor holds either a fixed colour or a
 * name, and a name is resolved only when asked, so the same object can give different colours in
 * different scopes.
 */
#include "platform/SystemColors.h"

#include <QGuiApplication>
#include <QPalette>
#include <QThread>

#include <atomic>

namespace {

// One row per colour name; color() finds a row by a linear scan.
struct PaletteEntry {
    SystemColorName name;
    QColor light;
    QColor dark;
};

QColor rgb(int r, int g, int b) { return QColor(r, g, b); }
// For example, grey(255, 0.85) is white at 85% opacity, the dark label colour.
QColor grey(int v, double alpha) { return QColor::fromRgbF(v / 255.0f, v / 255.0f, v / 255.0f, static_cast<float>(alpha)); }

// The other platform's documented sRGB values of its system colours.
const PaletteEntry kPalette[] = {
    {SystemColorName::Green, rgb(52, 199, 89), rgb(48, 209, 88)},
    {SystemColorName::Orange, rgb(255, 149, 0), rgb(255, 159, 10)},
    {SystemColorName::Red, rgb(255, 59, 48), rgb(255, 69, 58)},
    {SystemColorName::Yellow, rgb(255, 204, 0), rgb(255, 214, 10)},
    {SystemColorName::Blue, rgb(0, 122, 255), rgb(10, 132, 255)},
    {SystemColorName::Purple, rgb(175, 82, 222), rgb(191, 90, 242)},
    {SystemColorName::Pink, rgb(255, 45, 85), rgb(255, 55, 95)},
    {SystemColorName::Teal, rgb(48, 176, 199), rgb(64, 200, 224)},
    {SystemColorName::Indigo, rgb(88, 86, 214), rgb(94, 92, 230)},
    {SystemColorName::Brown, rgb(162, 132, 94), rgb(172, 142, 104)},
    {SystemColorName::Gray, rgb(142, 142, 147), rgb(142, 142, 147)},
    {SystemColorName::Mint, rgb(0, 199, 190), rgb(99, 230, 226)},
    {SystemColorName::Cyan, rgb(50, 173, 230), rgb(100, 210, 255)},
    {SystemColorName::Label, grey(0, 0.85), grey(255, 0.85)},
    {SystemColorName::SecondaryLabel, grey(0, 0.5), grey(255, 0.55)},
    {SystemColorName::TertiaryLabel, grey(0, 0.26), grey(255, 0.25)},
    {SystemColorName::QuaternaryLabel, grey(0, 0.1), grey(255, 0.1)},
    {SystemColorName::Separator, grey(0, 0.1), grey(255, 0.1)},
    {SystemColorName::WindowBackground, rgb(236, 236, 236), rgb(50, 50, 50)},
    {SystemColorName::ControlBackground, rgb(255, 255, 255), rgb(30, 30, 30)},
    {SystemColorName::UnderPageBackground, rgb(150, 150, 150), rgb(40, 40, 40)},
    {SystemColorName::ControlAccent, rgb(0, 122, 255), rgb(10, 132, 255)},
};

// Per thread, so a scope on one thread never changes what another thread resolves; empty means no
// scope is active.
thread_local std::optional<Appearance> tDrawingAppearance;

// -1: not set yet (follow the application palette); else an Appearance.
std::atomic<int> gEffectiveAppearance{-1};

} // namespace

QColor SystemColors::color(SystemColorName name, Appearance appearance)
{
    for (const PaletteEntry& e : kPalette)
        if (e.name == name)
            return appearance == Appearance::Dark ? e.dark : e.light;
    // Every enumerator has a row, so opaque black is returned only for a value cast from outside
    // the enum.
    return QColor(0, 0, 0);
}

Appearance SystemColors::currentDrawingAppearance()
{
    if (tDrawingAppearance)
        return *tDrawingAppearance;
    return effectiveAppearance();
}

Appearance SystemColors::appearanceOf(const QPalette& palette)
{
    // lightness() runs 0 to 255: a window of rgb(50, 50, 50) gives 50, which counts as Dark.
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

Appearance SystemColors::effectiveAppearance()
{
    // Relaxed ordering is enough because only this one int is published and no other data depends
    // on it.
    const int set = gEffectiveAppearance.load(std::memory_order_relaxed);
    if (set >= 0)
        return static_cast<Appearance>(set);
    // Until the strip reports its own, judge by the application palette.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        app && QThread::currentThread() == app->thread()) {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        return window.lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
    }
    return Appearance::Light;
}

void SystemColors::setEffectiveAppearance(Appearance appearance)
{
    gEffectiveAppearance.store(static_cast<int>(appearance), std::memory_order_relaxed);
}

// The outer value is saved, so nested scopes restore it when they end; scopes must end in reverse
// order of creation.
DrawingAppearanceScope::DrawingAppearanceScope(Appearance appearance)
    : previous_(tDrawingAppearance)
{
    tDrawingAppearance = appearance;
}

DrawingAppearanceScope::~DrawingAppearanceScope()
{
    tDrawingAppearance = previous_;
}

DynamicColor DynamicColor::system(SystemColorName name)
{
    DynamicColor c;
    c.name_ = name;
    return c;
}

QColor DynamicColor::resolved(Appearance appearance) const
{
    if (name_)
        return SystemColors::color(*name_, appearance);
    return fixed_;
}

// Resolved at call time, so the answer follows whichever scope is innermost on the calling thread
// at that moment.
QColor DynamicColor::resolved() const
{
    if (name_)
        return SystemColors::color(*name_, SystemColors::currentDrawingAppearance());
    return fixed_;
}

bool DynamicColor::operator==(const DynamicColor& other) const
{
    // A named colour never equals a fixed one, even when both resolve to the same QColor, and two
    // named colours compare by name alone.
    if (name_ || other.name_)
        return name_ == other.name_;
    return fixed_ == other.fixed_;
}
