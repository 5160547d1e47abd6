/*
 * Keeps the account list under the "codex." prefix in user defaults. It is loaded once at
 * construction, and the whole list is written back after every change. shared() builds one
 * instance on first use that is never deleted.
 */
#include "usage/codex/CodexSettings.h"

#include "platform/UserDefaults.h"

CodexSettings& CodexSettings::shared()
{
    static CodexSettings* instance = new CodexSettings(UserDefaults::standard());
    return *instance;
}

CodexSettings::CodexSettings(UserDefaults& defaults, GlobalSettings* global)
    : UsageSettingsBase(defaults, QStringLiteral("codex."), QString::fromLatin1(notificationName), global)
{
    const auto decoded = loadAccounts(&CodexAccount::decodeList);
    // A missing, unreadable or empty stored list gives one default account in the first palette
    // colour.
    if (decoded && !decoded->isEmpty())
        accounts_ = *decoded;
    else // not stored until the list next changes
        accounts_ = {CodexAccount{newAccountId(), QStringLiteral("Codex"), palette[0], std::nullopt}};
}

void CodexSettings::setAccounts(const QList<CodexAccount>& accounts)
{
    accounts_ = accounts;
    persistAccounts();
}

void CodexSettings::addAccount()
{
    const qsizetype n = accounts_.size();
    // The number and colour come from the current count. With two accounts the new one is "Codex
    // 3" in palette[2 % size], so numbers can repeat after a removal.
    accounts_.append(CodexAccount{newAccountId(), QStringLiteral("Codex %1").arg(n + 1),
                                  palette[n % palette.size()], std::nullopt});
    persistAccounts();
}

void CodexSettings::removeAccount(const QString& id)
{
    // Every account with that id goes. An unknown id changes nothing, but the list is still
    // written.
    accounts_.removeIf([&id](const CodexAccount& account) { return account.id == id; });
    persistAccounts();
}

void CodexSettings::persistAccounts()
{
    storeAccounts(CodexAccount::encodeList(accounts_));
}
