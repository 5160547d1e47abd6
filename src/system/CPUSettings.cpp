/*
 * Loads each processor setting from its "cpu."-prefixed key when constructed, with only the single
 * bar shown by default. Each setter goes through assign() with the same key it was loaded from.
 */
#include "system/CPUSettings.h"

#include "platform/UserDefaults.h"

CPUSettings& CPUSettings::shared()
{
    // Created once on first call and never deleted, so it stays valid for the rest of the process.
    static CPUSettings* instance = new CPUSettings(UserDefaults::standard());
    return *instance;
}

CPUSettings::CPUSettings(UserDefaults& defaults, GlobalSettings* global, QObject* parent)
    : ModuleSettingsBase(defaults, QStringLiteral("cpu."), QString::fromLatin1(notificationName), global, parent)
    , showSingleBar_(loadBool(QStringLiteral("showSingleBar"), true))
    , showPerCoreBars_(loadBool(QStringLiteral("showPerCoreBars"), false))
    , showGraph_(loadBool(QStringLiteral("showGraph"), false))
    , splitCores_(loadBool(QStringLiteral("splitCores"), false))
    , label_(loadString(QStringLiteral("label"), QString()))
    , ecoreColorHexOverride_(loadOptionalString(QStringLiteral("ecore")))
{
    writeBack(QStringLiteral("ecore"), ecoreColorHexOverride_);
}

void CPUSettings::setShowSingleBar(bool value) { assign(showSingleBar_, value, QStringLiteral("showSingleBar")); }
void CPUSettings::setShowPerCoreBars(bool value) { assign(showPerCoreBars_, value, QStringLiteral("showPerCoreBars")); }
void CPUSettings::setShowGraph(bool value) { assign(showGraph_, value, QStringLiteral("showGraph")); }
void CPUSettings::setSplitCores(bool value) { assign(splitCores_, value, QStringLiteral("splitCores")); }
void CPUSettings::setLabel(const QString& value) { assign(label_, value, QStringLiteral("label")); }

void CPUSettings::setEcoreColorHexOverride(const std::optional<QString>& value)
{
    assign(ecoreColorHexOverride_, value, QStringLiteral("ecore"));
}

void CPUSettings::revertAppearanceToGlobal()
{
    ModuleSettingsBase::revertAppearanceToGlobal();
    // Runs after the base reset so the efficiency colour is cleared along with the shared
    // appearance overrides.
    setEcoreColorHexOverride(std::nullopt);
}
