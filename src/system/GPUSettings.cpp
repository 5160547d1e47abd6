/*
 * Keeps the graphics label, loaded with an empty default and written back through the base class's
 * assign.
 */
#include "system/GPUSettings.h"

#include "platform/UserDefaults.h"

GPUSettings& GPUSettings::shared()
{
    // Never deleted, so the reference stays valid until exit.
    static GPUSettings* instance = new GPUSettings(UserDefaults::standard());
    return *instance;
}

GPUSettings::GPUSettings(UserDefaults& defaults, GlobalSettings* global, QObject* parent)
    : ModuleSettingsBase(defaults, QStringLiteral("gpu."), QString::fromLatin1(notificationName), global, parent)
    , label_(loadString(QStringLiteral("label"), QString()))
{
}

void GPUSettings::setLabel(const QString& value) { assign(label_, value, QStringLiteral("label")); }
