#include "usage/claude/AnthropicSettings.h"

#include "platform/UserDefaults.h"

#include <algorithm>

AnthropicSettings& AnthropicSettings::shared()
{
    static AnthropicSettings* instance = new AnthropicSettings(UserDefaults::standard());
    return *instance;
}

AnthropicSettings::AnthropicSettings(UserDefaults& defaults, GlobalSettings* global)
    : UsageSettingsBase(defaults, QStringLiteral("anthropic."), QString::fromLatin1(notificationName), global)
{
    const auto decoded = loadAccounts(&AnthropicAccount::decodeList);
    if (decoded && !decoded->isEmpty()) {
        accounts_ = *decoded;
    } else {
        accounts_ = {AnthropicAccount{newAccountId(), QStringLiteral("Account 1"), palette[0], QString(), std::nullopt}};
        // Stored at once: a credential saved for this account is keyed by its
        // id, which would otherwise change at the next launch. A list that
        // could not be read stays until the user changes the accounts.
        if (!hasUnreadableAccounts())
            this->defaults().set(key(accountsName), AnthropicAccount::encodeList(accounts_));
    }
}

void AnthropicSettings::setAccounts(const QList<AnthropicAccount>& accounts)
{
    accounts_ = accounts;
    persistAccounts();
}

void AnthropicSettings::addAccount()
{
    const qsizetype n = accounts_.size();
    accounts_.append(AnthropicAccount{newAccountId(), QStringLiteral("Account %1").arg(n + 1),
                                      palette[n % palette.size()], QString(), std::nullopt});
    persistAccounts();
}

bool AnthropicSettings::hasAccount(const QString& id) const
{
    return std::any_of(accounts_.begin(), accounts_.end(), [&id](const AnthropicAccount& a) { return a.id == id; });
}

void AnthropicSettings::removeAccount(const QString& id)
{
    accounts_.removeIf([&id](const AnthropicAccount& account) { return account.id == id; });
    persistAccounts();
}

void AnthropicSettings::keepAccounts()
{
    if (hasUnreadableAccounts())
        persistAccounts();
}

void AnthropicSettings::setExpiredAccounts(const QSet<QString>& ids)
{
    expiredAccounts_ = ids;
    emit changed();
}

void AnthropicSettings::persistAccounts()
{
    // Encoding a list of strings cannot fail, so the list is always written.
    storeAccounts(AnthropicAccount::encodeList(accounts_));
}
