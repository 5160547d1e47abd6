/*
 * Loads the musician settings from the defaults store once, in the constructor, and writes each
 * change back through the base class under its "musician." key. The mode is stored as "tuner" or
 * "key". Any other stored string, or none, reads back as the tuner. Stored numbers that are not
 * finite fall back to the defaults.
 */
#include "audio/musician/MusicianSettings.h"

#include "platform/UserDefaults.h"

#include <cmath>

namespace {

// A stored number that is not finite (a hand-edited or imported file) would
// make the tuner's gates and hold not numbers: it counts as absent.
double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

QString MusicianSettings::modeString(MusicianMode mode)
{
    // Every mode but key gives "tuner", which matches the constructor: it reads anything except
    // "key" as the tuner.
    return mode == MusicianMode::key ? QStringLiteral("key") : QStringLiteral("tuner");
}

QString MusicianSettings::modeCaption(MusicianMode mode)
{
    return mode == MusicianMode::key ? QStringLiteral("Key Detector") : QStringLiteral("Tuner");
}

MusicianSettings& MusicianSettings::shared()
{
    // Built on the first call and never deleted. Function-local static initialisation happens
    // once, even when several threads make the first call together.
    static MusicianSettings* instance = new MusicianSettings(UserDefaults::standard());
    return *instance;
}

MusicianSettings::MusicianSettings(UserDefaults& defaults, GlobalSettings* global, QObject* parent)
    : ModuleSettingsBase(defaults, QStringLiteral("musician."), QString::fromLatin1(notificationName), global,
                         parent)
    , mode_(loadString(QStringLiteral("mode"), QString()) == QLatin1String("key") ? MusicianMode::key
                                                                                   : MusicianMode::tuner)
    , inTuneCents_(finiteOr(loadDouble(QStringLiteral("inTuneCents"), defaultInTuneCents), defaultInTuneCents))
    , stability_(finiteOr(loadDouble(QStringLiteral("stability"), defaultStability), defaultStability))
    , label_(loadString(QStringLiteral("label"), QString()))
{
}

void MusicianSettings::setMode(MusicianMode value)
{
    // Unlike the other setters, this one writes the field and the stored string directly rather
    // than through assign(), and it stores the mode's string, not the enum.
    mode_ = value;
    store(QStringLiteral("mode"), modeString(value));
}

void MusicianSettings::setInTuneCents(double value) { assign(inTuneCents_, value, QStringLiteral("inTuneCents")); }
void MusicianSettings::setStability(double value) { assign(stability_, value, QStringLiteral("stability")); }
void MusicianSettings::setLabel(const QString& value) { assign(label_, value, QStringLiteral("label")); }
