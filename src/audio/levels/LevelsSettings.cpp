/*
 * Reads and writes the levels module's settings through the base class's load, store and assign
 * helpers under the "levels." key prefix. Mode names convert to and from their stored strings, and
 * any unknown stored value falls back to loudness.
 */
#include "audio/levels/LevelsSettings.h"

#include "platform/UserDefaults.h"

#include <cmath>

QString LevelsSettings::modeString(LevelsMode mode)
{
    return mode == LevelsMode::spl ? QStringLiteral("spl") : QStringLiteral("lufs");
}

std::optional<LevelsMode> LevelsSettings::modeFromString(const QString& text)
{
    // Matching is exact and case-sensitive, so "LUFS" or an empty string gives no mode.
    if (text == QLatin1String("lufs"))
        return LevelsMode::lufs;
    if (text == QLatin1String("spl"))
        return LevelsMode::spl;
    return std::nullopt;
}

QString LevelsSettings::modeCaption(LevelsMode mode)
{
    return mode == LevelsMode::spl ? QStringLiteral("Room Level (SPL)") : QStringLiteral("Loudness (LUFS)");
}

LevelsSettings& LevelsSettings::shared()
{
    // Made on first call and never deleted, so the reference stays valid for the rest of the
    // program.
    static LevelsSettings* instance = new LevelsSettings(UserDefaults::standard());
    return *instance;
}

LevelsSettings::LevelsSettings(UserDefaults& defaults, GlobalSettings* global, QObject* parent)
    : ModuleSettingsBase(defaults, QStringLiteral("levels."), QString::fromLatin1(notificationName), global, parent)
    , mode_(modeFromString(loadString(QStringLiteral("mode"), QString())).value_or(LevelsMode::lufs))
    , splOffsetDb_(loadDouble(QStringLiteral("splOffset"), defaultOffsetDb))
    , showValue_(loadBool(QStringLiteral("showValue"), true))
    , label_(loadString(QStringLiteral("label"), QString()))
{
    // An offset that is not a finite number (a hand-edited or imported file)
    // would make every reading not a number: it counts as absent.
    if (!std::isfinite(splOffsetDb_))
        splOffsetDb_ = defaultOffsetDb;
}

void LevelsSettings::setMode(LevelsMode value)
{
    mode_ = value;
    // Written straight through store rather than through assign like the other setters.
    store(QStringLiteral("mode"), modeString(value));
}

void LevelsSettings::setSplOffsetDb(double value) { assign(splOffsetDb_, value, QStringLiteral("splOffset")); }
void LevelsSettings::setShowValue(bool value) { assign(showValue_, value, QStringLiteral("showValue")); }
void LevelsSettings::setLabel(const QString& value) { assign(label_, value, QStringLiteral("label")); }
