#pragma once
// The Codex usage module's settings: the account list (JSON data under
// "codex.accounts") and the five appearance overrides under
// "codex.fg/bg/text/mono/interval". Every stored change posts "codexSettingsChanged".

#include "usage/UsageSettingsBase.h"
#include "usage/codex/CodexAccount.h"

#include <QList>
#include <QString>
#include <QStringList>

class UserDefaults;
class GlobalSettings;

class CodexSettings : public UsageSettingsBase {
    Q_OBJECT
public:
    static inline const char* const notificationName = "codexSettingsChanged";
    static inline const QStringList palette = {"#5FA8A0", "#6A9FB5", "#8E7CC3", "#B58B6A", "#C77DA8", "#D97757"};

    // The single instance over UserDefaults::standard(), created on first use.
    static CodexSettings& shared();

    // Loads from defaults (tests construct their own).
    explicit CodexSettings(UserDefaults& defaults, GlobalSettings* global = nullptr);

    const QList<CodexAccount>& accounts() const { return accounts_; }
    // Stores the whole list and posts the notification.
    void setAccounts(const QList<CodexAccount>& accounts);
    void addAccount();
    // Removes every account with that id; stores and posts even when none matched.
    void removeAccount(const QString& id);

private:
    void persistAccounts();

    QList<CodexAccount> accounts_;
};
