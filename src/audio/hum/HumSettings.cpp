/*
 * Backs the hum finder's three settings with stored values under the "hum." prefix. The
 * constructor loads each value with its default. Each setter passes the field, the new value and
 * its key to the base class's assign.
 */
#include "audio/hum/HumSettings.h"

#include "platform/UserDefaults.h"

HumSettings& HumSettings::shared()
{
    static HumSettings* instance = new HumSettings(UserDefaults::standard());
    return *instance;
}

HumSettings::HumSettings(UserDefaults& defaults, GlobalSettings* global, QObject* parent)
    : ModuleSettingsBase(defaults, QStringLiteral("hum."), QString::fromLatin1(notificationName), global, parent)
    , minProminence_(loadDouble(QStringLiteral("minProminence"), 5.0))
    , antiLevel_(loadDouble(QStringLiteral("antiLevel"), 0.3))
    , label_(loadString(QStringLiteral("label"), QString()))
{
}

void HumSettings::setMinProminence(double value) { assign(minProminence_, value, QStringLiteral("minProminence")); }
void HumSettings::setAntiLevel(double value) { assign(antiLevel_, value, QStringLiteral("antiLevel")); }
void HumSettings::setLabel(const QString& value) { assign(label_, value, QStringLiteral("label")); }
