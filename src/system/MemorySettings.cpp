/*
 * Holds the memory module's label, which is loaded once from the defaults and written back through
 * the base class's assign.
 */
#include "system/MemorySettings.h"

#include "platform/UserDefaults.h"

MemorySettings& MemorySettings::shared()
{
    // The instance is never deleted, so it stays valid for the rest of the process.
    static MemorySettings* instance = new MemorySettings(UserDefaults::standard());
    return *instance;
}

MemorySettings::MemorySettings(UserDefaults& defaults, GlobalSettings* global, QObject* parent)
    : ModuleSettingsBase(defaults, QStringLiteral("mem."), QString::fromLatin1(notificationName), global, parent)
    , label_(loadString(QStringLiteral("label"), QString()))
{
}

void MemorySettings::setLabel(const QString& value) { assign(label_, value, QStringLiteral("label")); }
