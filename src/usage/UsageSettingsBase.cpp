/*
 * Implements the settings shared by the usage modules. The interval default is written into the
 * defaults before the base constructor reads them, and the timer interval resolves the override or
 * global value through RefreshInterval. Before the account list is stored, an unreadable stored
 * list is copied to a new key.
 */
#include "usage/UsageSettingsBase.h"

#include "framework/RefreshInterval.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QUuid>

#include <cmath>

namespace {

// This runs as an argument to the base-class initializer, so the default is already stored when
// ModuleSettingsBase loads the key.
UserDefaults& withIntervalDefault(UserDefaults& defaults, const QString& key)
{
    // Not finite counts as missing (the override would otherwise load as
    // absent and follow the global interval instead of 60 s).
    const auto stored = defaults.doubleObject(key);
    if (!stored || !std::isfinite(*stored))
        defaults.set(key, 60.0);
    return defaults;
}

} // namespace

UsageSettingsBase::UsageSettingsBase(UserDefaults& defaults, const QString& prefix, const QString& notificationName,
                                     GlobalSettings* global)
    : ModuleSettingsBase(withIntervalDefault(defaults, prefix + QStringLiteral("interval")), prefix, notificationName,
                         global)
{
}

double UsageSettingsBase::timerInterval() const
{
    const auto interval = intervalOverride();
    // A missing override defers to effInterval, and 60 s is used whenever RefreshInterval::usable
    // yields nothing.
    return RefreshInterval::usable(interval ? *interval : effInterval()).value_or(60.0);
}

QString UsageSettingsBase::newAccountId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool UsageSettingsBase::storedAccountsPresent() const
{
    return defaults().contains(key(accountsName));
}

void UsageSettingsBase::storeAccounts(const QByteArray& encoded)
{
    if (unreadableAccounts_) {
        // The flag is cleared first, so only the first store after loading copies the old value
        // aside.
        unreadableAccounts_ = false;
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString base = key(accountsName) + QStringLiteral(".unreadable-") + stamp;
        QString aside = base;
        // The loop takes the first free name: the stamped key, then -1, -2 and so on.
        for (int n = 1; defaults().contains(aside); ++n)
            aside = base + QLatin1Char('-') + QString::number(n);
        defaults().set(aside, defaults().object(key(accountsName)));
    }
    store(accountsName, encoded);
}
