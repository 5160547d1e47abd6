#pragma once
// What the settings of both coding-assistant usage modules share beyond
// ModuleSettingsBase: an interval override that loads as 60 s when missing,
// a timer interval that can never spin, and fresh account ids.

#include "settings/ModuleSettingsBase.h"

#include <QString>

class UserDefaults;
class GlobalSettings;

class UsageSettingsBase : public ModuleSettingsBase {
    Q_OBJECT
public:
    // The module timer's interval: the override, else the global interval,
    // held within RefreshInterval's range. An override (or global interval)
    // that is zero, negative or not a number counts as 60 s, so the timer can
    // never spin.
    double timerInterval() const;

    // A fresh account id: a UUID in upper-case canonical form.
    static QString newAccountId();

protected:
    // prefix ends in "." ("anthropic.", "codex."); an interval under prefix +
    // "interval" that is missing or not a number loads as 60 s and is stored
    // so by the override write-back.
    UsageSettingsBase(UserDefaults& defaults, const QString& prefix, const QString& notificationName,
                      GlobalSettings* global);
};
