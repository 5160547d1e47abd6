/*
 * Reads typed values from the user defaults under prefix + name and writes them back, announcing
 * every write. Most loaders pass key(name) to the matching typed lookup of UserDefaults and use
 * the fallback when it returns nothing. loadInteger and loadStringList check the raw stored value
 * themselves. Every write goes through storeVariant, which sets or removes the key and then calls
 * notify().
 */
#include "settings/SettingsObject.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <cmath>

SettingsObject::SettingsObject(UserDefaults& defaults, const QString& prefix, const QString& notificationName,
                               QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , prefix_(prefix)
    , notificationName_(notificationName)
{
}

QString SettingsObject::loadString(const QString& name, const QString& fallback) const
{
    return defaults_.string(key(name)).value_or(fallback);
}

std::optional<QString> SettingsObject::loadOptionalString(const QString& name) const
{
    return defaults_.string(key(name));
}

bool SettingsObject::loadBool(const QString& name, bool fallback) const
{
    return defaults_.boolObject(key(name)).value_or(fallback);
}

std::optional<bool> SettingsObject::loadOptionalBool(const QString& name) const
{
    return defaults_.boolObject(key(name));
}

double SettingsObject::loadDouble(const QString& name, double fallback) const
{
    return defaults_.doubleObject(key(name)).value_or(fallback);
}

std::optional<double> SettingsObject::loadOptionalDouble(const QString& name) const
{
    return defaults_.doubleObject(key(name));
}

qint64 SettingsObject::loadInteger(const QString& name, qint64 fallback) const
{
    // An absent key gives an invalid QVariant, whose type matches neither branch, so the fallback
    // is returned.
    const QVariant v = defaults_.object(key(name));
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    // A real counts only when it holds a whole number. For example, 3.0 loads as 3, while 3.5, NaN
    // or infinity give the fallback.
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // The 9.2e18 bound keeps the cast inside qint64's range, whose largest value is about
        // 9.22e18.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
            return static_cast<qint64>(d);
    }
    // Any other stored type, such as the string "3" or a boolean, also gives the fallback.
    return fallback;
}

QStringList SettingsObject::loadStringList(const QString& name, const QStringList& fallback) const
{
    const std::optional<QVariantList> list = defaults_.array(key(name));
    if (!list)
        return fallback;
    QStringList out;
    out.reserve(list->size());
    for (const QVariant& item : *list) {
        // One non-string element rejects the whole list: ["a", 1] gives the fallback, not ["a"]. A
        // stored empty array gives an empty list, not the fallback.
        if (item.typeId() != QMetaType::QString)
            return fallback;
        out.append(item.toString());
    }
    return out;
}

std::optional<QByteArray> SettingsObject::loadData(const QString& name) const
{
    return defaults_.data(key(name));
}

// An invalid QVariant passed here removes the key, as storeOptional does with an absent value.
void SettingsObject::store(const QString& name, const QVariant& value)
{
    storeVariant(name, value);
}

void SettingsObject::storeVariant(const QString& name, const QVariant& valueOrInvalid)
{
    // The write comes first, so observers reading the defaults see the new value.
    if (valueOrInvalid.isValid())
        defaults_.set(key(name), valueOrInvalid);
    else
        defaults_.removeObject(key(name));
    notify();
}

void SettingsObject::notify()
{
    // The notification is posted before the signal is emitted, and both come after the defaults
    // already hold the new value.
    NotificationCenter::defaultCenter().post(notificationName_);
    emit changed();
}
