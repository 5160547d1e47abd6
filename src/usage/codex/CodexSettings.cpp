#include "usage/codex/CodexSettings.h"

#include "platform/UserDefaults.h"
#include "usage/claude/AnthropicSettings.h"

#include <cmath>

namespace {

// An interval that is missing or not a number loads as 60 s (and is stored
// so by the override write-back that follows).
UserDefaults& withIntervalDefault(UserDefaults& defaults, const QString& key)
{
    if (!defaults.doubleObject(key))
        defaults.set(key, 60.0);
    return defaults;
}

} // namespace

CodexSettings& CodexSettings::shared()
{
    static CodexSettings* instance = new CodexSettings(UserDefaults::standard());
    return *instance;
}

CodexSettings::CodexSettings(UserDefaults& defaults, GlobalSettings* global)
    : ModuleSettingsBase(withIntervalDefault(defaults, QStringLiteral("codex.interval")), QStringLiteral("codex."),
                         QString::fromLatin1(notificationName), global)
{
    const auto data = loadData(QStringLiteral("accounts"));
    const auto decoded = data ? CodexAccount::decodeList(*data) : std::nullopt;
    if (decoded && !decoded->isEmpty())
        accounts_ = *decoded;
    else // not stored until the list next changes
        accounts_ = {CodexAccount{AnthropicSettings::newAccountId(), QStringLiteral("Codex"), palette[0], std::nullopt}};
}

void CodexSettings::setAccounts(const QList<CodexAccount>& accounts)
{
    accounts_ = accounts;
    persistAccounts();
}

void CodexSettings::addAccount()
{
    const qsizetype n = accounts_.size();
    accounts_.append(CodexAccount{AnthropicSettings::newAccountId(), QStringLiteral("Codex %1").arg(n + 1),
                                  palette[n % palette.size()], std::nullopt});
    persistAccounts();
}

void CodexSettings::removeAccount(const QString& id)
{
    accounts_.removeIf([&id](const CodexAccount& account) { return account.id == id; });
    persistAccounts();
}

double CodexSettings::timerInterval() const
{
    if (const auto interval = intervalOverride())
        return std::isfinite(*interval) && *interval > 0 ? *interval : 60.0;
    return effInterval();
}

void CodexSettings::persistAccounts()
{
    store(QStringLiteral("accounts"), CodexAccount::encodeList(accounts_));
}
