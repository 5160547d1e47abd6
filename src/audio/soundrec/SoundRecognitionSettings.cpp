/*
 * Loads every sound-recognition setting from the defaults once, in the constructor, under the
 * "soundrec." prefix, and writes each one back through the base class when a setter runs. The
 * watch list is a set in memory but a list of strings in storage, so toSet converts on load and
 * setWatch sorts on store. shared() hands out one instance over the standard defaults.
 */
#include "audio/soundrec/SoundRecognitionSettings.h"

#include "platform/UserDefaults.h"

#include <QStringList>
#include <QVariantList>

namespace {

// Duplicates in the stored list collapse, so a stored ["speech", "speech"] loads as a one-element
// set.
QSet<QString> toSet(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

SoundRecognitionSettings& SoundRecognitionSettings::shared()
{
    // Made with new and never deleted, so the reference stays valid until the process ends.
    static SoundRecognitionSettings* instance = new SoundRecognitionSettings(UserDefaults::standard());
    return *instance;
}

SoundRecognitionSettings::SoundRecognitionSettings(UserDefaults& defaults, GlobalSettings* global, QObject* parent)
    : ModuleSettingsBase(defaults, QStringLiteral("soundrec."), QString::fromLatin1(notificationName), global, parent)
    , watch_(toSet(loadStringList(QStringLiteral("watch"), {})))
    , threshold_(loadDouble(QStringLiteral("threshold"), 0.7))
    , notify_(loadBool(QStringLiteral("notify"), true))
    , playSound_(loadBool(QStringLiteral("playSound"), false))
    , command_(loadString(QStringLiteral("command"), QString()))
    , showLive_(loadBool(QStringLiteral("showLive"), false))
    , label_(loadString(QStringLiteral("label"), QString()))
{
}

void SoundRecognitionSettings::setWatch(const QSet<QString>& value)
{
    watch_ = value;
    // A set has no order; sorted keeps the stored file stable.
    QStringList sorted(value.begin(), value.end());
    sorted.sort();
    // Stored under the same "watch" key the constructor reads back with loadStringList.
    store(QStringLiteral("watch"), QVariantList(sorted.begin(), sorted.end()));
}

// Each of these setters hands the member, the new value and its key to the base class's assign.
void SoundRecognitionSettings::setThreshold(double value) { assign(threshold_, value, QStringLiteral("threshold")); }
void SoundRecognitionSettings::setNotify(bool value) { assign(notify_, value, QStringLiteral("notify")); }
void SoundRecognitionSettings::setPlaySound(bool value) { assign(playSound_, value, QStringLiteral("playSound")); }
void SoundRecognitionSettings::setCommand(const QString& value) { assign(command_, value, QStringLiteral("command")); }
void SoundRecognitionSettings::setShowLive(bool value) { assign(showLive_, value, QStringLiteral("showLive")); }
void SoundRecognitionSettings::setLabel(const QString& value) { assign(label_, value, QStringLiteral("label")); }
