/*
 * Works out each effective appearance value from the virtual override getters, falling back to the
 * global settings and, for the two base colours, to fixed defaults. Everything goes through
 * virtual calls and globalSettings(), so a subclass decides both where overrides live and which
 * GlobalSettings applies.
 */
#include "settings/OverridableAppearance.h"

#include "settings/ColorHex.h"
#include "settings/GlobalSettings.h"

void OverridableAppearance::revertAppearanceToGlobal()
{
    setForegroundHexOverride(std::nullopt);
    setBackgroundHexOverride(std::nullopt);
    setTextHexOverride(std::nullopt);
    setMonochromeOverride(std::nullopt);
    setIntervalOverride(std::nullopt);
}

DynamicColor OverridableAppearance::effForeground() const
{
    // An override that is set but does not parse is skipped rather than shown as a default: the
    // global colour is tried next.
    if (const auto hex = foregroundHexOverride())
        if (const auto c = ColorHex::parse(*hex))
            return *c;
    if (const auto c = ColorHex::parse(globalSettings().foregroundHex()))
        return *c;
    return DynamicColor::system(SystemColorName::Green);
}

DynamicColor OverridableAppearance::effBackground() const
{
    if (const auto hex = backgroundHexOverride())
        if (const auto c = ColorHex::parse(*hex))
            return *c;
    if (const auto c = ColorHex::parse(globalSettings().backgroundHex()))
        return *c;
    QColor black(0, 0, 0);
    black.setAlphaF(0.1f);
    return black;
}

EffAppearance OverridableAppearance::effAppearance() const
{
    EffAppearance a;
    a.foreground = effForeground();
    a.background = effBackground();
    a.text = globalSettings().text();
    if (const auto hex = textHexOverride())
        if (const auto c = ColorHex::parse(*hex))
            a.text = *c;
    // value_or evaluates its argument first, so the global settings are read even when the
    // override is set.
    a.monochrome = monochromeOverride().value_or(globalSettings().monochrome());
    return a;
}

double OverridableAppearance::effInterval() const
{
    return intervalOverride().value_or(globalSettings().updateInterval());
}

const GlobalSettings& OverridableAppearance::globalSettings() const
{
    return GlobalSettings::shared();
}
