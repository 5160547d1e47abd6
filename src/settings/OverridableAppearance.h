#pragma once
// The per-module appearance overrides: five optional values that fall back to
// GlobalSettings, their effective values, and the EffAppearance and refresh
// interval every module builds from them. Module settings classes normally
// get all of this by deriving from ModuleSettingsBase.

#include "settings/EffAppearance.h"

#include <QString>

#include <optional>

class GlobalSettings;

class OverridableAppearance {
public:
    virtual ~OverridableAppearance() = default;

    virtual std::optional<QString> foregroundHexOverride() const = 0;
    virtual void setForegroundHexOverride(const std::optional<QString>& value) = 0;
    virtual std::optional<QString> backgroundHexOverride() const = 0;
    virtual void setBackgroundHexOverride(const std::optional<QString>& value) = 0;
    virtual std::optional<QString> textHexOverride() const = 0;
    virtual void setTextHexOverride(const std::optional<QString>& value) = 0;
    virtual std::optional<bool> monochromeOverride() const = 0;
    virtual void setMonochromeOverride(const std::optional<bool>& value) = 0;
    virtual std::optional<double> intervalOverride() const = 0;
    virtual void setIntervalOverride(const std::optional<double>& value) = 0;

    // Makes the five overrides absent, in the order above, each through its setter.
    virtual void revertAppearanceToGlobal();

    // The override when it parses, else the global colour when it parses,
    // else the system green (foreground) or black at alpha 0.1 (background).
    DynamicColor effForeground() const;
    DynamicColor effBackground() const;
    // foreground, background, text (override when it parses, else the global
    // text colour) and monochrome (override, else global).
    EffAppearance effAppearance() const;
    // The refresh interval in seconds: the override, else the global interval.
    double effInterval() const;

protected:
    // The global settings the overrides fall back to; GlobalSettings::shared() unless replaced.
    virtual const GlobalSettings& globalSettings() const;
};
