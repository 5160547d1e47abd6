#pragma once
// What the settings of both coding-assistant usage modules share beyond
// ModuleSettingsBase: an interval override that loads as 60 s when missing,
// a timer interval that can never spin, fresh account ids, and the care of
// a stored account list that does not decode.

#include "settings/ModuleSettingsBase.h"

#include <QByteArray>
#include <QString>

#include <optional>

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

    // The account list stored under prefix + "accounts", decoded; nothing
    // when the key is absent or holds a value that is not data or does not
    // decode. Such a value is the user's only copy of their accounts: it stays
    // as it is while the module runs on a default list, and is copied aside
    // when the list is first stored (storeAccounts).
    template <class List>
    std::optional<List> loadAccounts(std::optional<List> (*decode)(const QByteArray&))
    {
        const std::optional<QByteArray> data = loadData(accountsName);
        std::optional<List> list = data ? decode(*data) : std::nullopt;
        unreadableAccounts_ = !list && storedAccountsPresent();
        return list;
    }
    // Whether the list found at load could not be read and is still stored as found.
    bool hasUnreadableAccounts() const { return unreadableAccounts_; }

    // Writes the encoded list under prefix + "accounts" and notifies. A value
    // there that could not be read at load is first copied to
    // prefix + "accounts.unreadable-<UTC yyyyMMdd-HHmmss>" (a further
    // "-<n>" when that key is taken), so no earlier copy is ever overwritten.
    void storeAccounts(const QByteArray& encoded);

    static inline const QString accountsName = QStringLiteral("accounts");

private:
    bool storedAccountsPresent() const;

    bool unreadableAccounts_ = false;
};
