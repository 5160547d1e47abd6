/*
 * Loads a module's five appearance overrides from its prefixed keys in the constructor and stores
 * every later change through assign under the same key names. The global settings used as fallback
 * are the ones passed in, or the shared instance when none was given; OverridableAppearance reads
 * them through globalSettings() whenever an override is absent.
 */
#include "settings/ModuleSettingsBase.h"

#include "settings/GlobalSettings.h"

#include <cmath>

namespace {

// A stored interval that is not a finite number counts as absent.
std::optional<double> finite(std::optional<double> value)
{
    // Example: a stored NaN or infinity becomes nullopt, so the write-back in the constructor
    // removes the interval key.
    return value && std::isfinite(*value) ? value : std::nullopt;
}

} // namespace

ModuleSettingsBase::ModuleSettingsBase(UserDefaults& defaults, const QString& prefix,
                                       const QString& notificationName, GlobalSettings* global, QObject* parent)
    : SettingsObject(defaults, prefix, notificationName, parent)
    , global_(global)
    , foregroundHexOverride_(loadOptionalString(QStringLiteral("fg")))
    , backgroundHexOverride_(loadOptionalString(QStringLiteral("bg")))
    , textHexOverride_(loadOptionalString(QStringLiteral("text")))
    , monochromeOverride_(loadOptionalBool(QStringLiteral("mono")))
    , intervalOverride_(finite(loadOptionalDouble(QStringLiteral("interval"))))
{
    // Written back once as loaded: an override of the wrong type loses its key.
    // Nobody observes yet, the module registers after obtaining its settings.
    setForegroundHexOverride(foregroundHexOverride_);
    setBackgroundHexOverride(backgroundHexOverride_);
    setTextHexOverride(textHexOverride_);
    setMonochromeOverride(monochromeOverride_);
    setIntervalOverride(intervalOverride_);
}

void ModuleSettingsBase::setForegroundHexOverride(const std::optional<QString>& value)
{
    // Each key name here matches the one loaded in the constructor, so a change is read back on
    // the next load.
    assign(foregroundHexOverride_, value, QStringLiteral("fg"));
}

void ModuleSettingsBase::setBackgroundHexOverride(const std::optional<QString>& value)
{
    assign(backgroundHexOverride_, value, QStringLiteral("bg"));
}

void ModuleSettingsBase::setTextHexOverride(const std::optional<QString>& value)
{
    assign(textHexOverride_, value, QStringLiteral("text"));
}

void ModuleSettingsBase::setMonochromeOverride(const std::optional<bool>& value)
{
    assign(monochromeOverride_, value, QStringLiteral("mono"));
}

void ModuleSettingsBase::setIntervalOverride(const std::optional<double>& value)
{
    assign(intervalOverride_, value, QStringLiteral("interval"));
}

const GlobalSettings& ModuleSettingsBase::globalSettings() const
{
    // Resolved on every call, so a null global_ means whatever the shared instance is at the time
    // of reading.
    return global_ ? *global_ : GlobalSettings::shared();
}
