/*
 * Keeps the global values in memory, loaded once from UserDefaults under "global." keys with
 * built-in defaults. Each setter stores the value in its field and writes it under the prefixed
 * key. It then posts the notification on NotificationCenter and emits changed, in that order, so
 * listeners on either channel read the new value. shared() creates one process-wide instance on
 * first use, guarded by a mutex.
 */
#include "settings/GlobalSettings.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/ColorHex.h"

#include <cmath>
#include <mutex>

namespace {

// Function-local statics are built on first call, so the mutex and the pointer exist before any
// use.
std::mutex& sharedMutex()
{
    static std::mutex m;
    return m;
}
GlobalSettings*& sharedInstance()
{
    static GlobalSettings* instance = nullptr;
    return instance;
}

} // namespace

GlobalSettings& GlobalSettings::shared()
{
    std::lock_guard lock(sharedMutex());
    GlobalSettings*& instance = sharedInstance();
    // Created on first call while holding the lock, so concurrent first calls share one instance.
    if (!instance)
        instance = new GlobalSettings(UserDefaults::standard());
    return *instance;
}

void GlobalSettings::resetSharedForTesting()
{
    std::lock_guard lock(sharedMutex());
    GlobalSettings*& instance = sharedInstance();
    // Any reference returned by earlier shared() calls points to the deleted object afterwards.
    delete instance;
    instance = nullptr;
}

GlobalSettings::GlobalSettings(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
{
    // Loaded as stored: nothing is validated or clamped here.
    foregroundHex_ = defaults_.string(QStringLiteral("global.fg"))
                         .value_or(ColorHex::write(DynamicColor::system(SystemColorName::Green)));
    backgroundHex_ = defaults_.string(QStringLiteral("global.bg")).value_or(QStringLiteral("#0000001A"));
    // "auto" stands for the system label colour; see text().
    textHex_ = defaults_.string(QStringLiteral("global.text")).value_or(QStringLiteral("auto"));
    monochrome_ = defaults_.boolObject(QStringLiteral("global.mono")).value_or(false);
    updateInterval_ = defaults_.doubleObject(QStringLiteral("global.interval")).value_or(1.0);
    labelSize_ = defaults_.doubleObject(QStringLiteral("global.labelSize")).value_or(7.0);
}

void GlobalSettings::setForegroundHex(const QString& value)
{
    foregroundHex_ = value;
    save(QStringLiteral("fg"), value);
}

void GlobalSettings::setBackgroundHex(const QString& value)
{
    backgroundHex_ = value;
    save(QStringLiteral("bg"), value);
}

void GlobalSettings::setTextHex(const QString& value)
{
    textHex_ = value;
    save(QStringLiteral("text"), value);
}

void GlobalSettings::setMonochrome(bool value)
{
    monochrome_ = value;
    save(QStringLiteral("mono"), value);
}

void GlobalSettings::setUpdateInterval(double value)
{
    updateInterval_ = value;
    save(QStringLiteral("interval"), value);
}

void GlobalSettings::setLabelSize(double value)
{
    // A value that is not a number becomes the lower bound.
    const double clamped = std::isnan(value) ? 4.0 : std::min(std::max(value, 4.0), 9.0);
    // For example 12 becomes 9, 2.5 becomes 4 and 6.5 stays 6.5; the clamped value is both kept
    // and stored.
    labelSize_ = clamped;
    save(QStringLiteral("labelSize"), clamped);
}

DynamicColor GlobalSettings::text() const
{
    const DynamicColor label = DynamicColor::system(SystemColorName::Label);
    // The comparison with "auto" is exact and case sensitive.
    if (textHex_ == QLatin1String("auto"))
        return label;
    if (const std::optional<QColor> c = ColorHex::parse(textHex_))
        return DynamicColor(*c);
    return label;
}

void GlobalSettings::save(const QString& key, const QVariant& value)
{
    // Setters pass keys without the prefix; adding "global." here makes them match the keys the
    // constructor loads.
    defaults_.set(QStringLiteral("global.") + key, value);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(notificationName));
    emit changed();
}
