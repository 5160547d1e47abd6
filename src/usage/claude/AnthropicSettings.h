#pragma once
// The Claude usage module's settings: the account list (stored as JSON data
// under "anthropic.accounts"), the five appearance overrides under
// "anthropic.fg/bg/text/mono/interval", and the run-time set of accounts whose
// web session the service refused. Every stored change posts
// "anthropicSettingsChanged".

#include "usage/UsageSettingsBase.h"
#include "usage/UsageModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class UserDefaults;
class GlobalSettings;

class AnthropicSettings : public UsageSettingsBase {
    Q_OBJECT
public:
    static inline const char* const notificationName = "anthropicSettingsChanged";
    static inline const QStringList palette = {"#D97757", "#6A9FB5", "#B58B6A", "#8E7CC3", "#5FA8A0", "#C77DA8"};

    // The single instance over UserDefaults::standard(), created on first use.
    static AnthropicSettings& shared();

    // Loads from defaults (tests construct their own).
    explicit AnthropicSettings(UserDefaults& defaults, GlobalSettings* global = nullptr);

    const QList<AnthropicAccount>& accounts() const { return accounts_; }
    bool hasAccount(const QString& id) const;
    // Stores the whole list and posts the notification.
    void setAccounts(const QList<AnthropicAccount>& accounts);
    void addAccount();
    // Removes every account with that id; stores and posts even when none matched.
    void removeAccount(const QString& id);

    // Stores the list as it stands when it only stands in for a stored list
    // that could not be read: a credential is about to be saved under one of
    // its ids, which would otherwise change at the next launch.
    void keepAccounts();

    // Not stored: emits changed() but posts nothing.
    const QSet<QString>& expiredAccounts() const { return expiredAccounts_; }
    void setExpiredAccounts(const QSet<QString>& ids);

private:
    void persistAccounts();

    QList<AnthropicAccount> accounts_;
    QSet<QString> expiredAccounts_;
};
