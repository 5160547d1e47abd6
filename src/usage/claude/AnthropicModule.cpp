#include "usage/claude/AnthropicModule.h"

#include "framework/SystemApp.h"
#include "platform/Popover.h"
#include "usage/claude/AnthropicPopover.h"
#include "usage/claude/AnthropicSettings.h"
#include "usage/claude/AnthropicViewModel.h"
#include "usage/claude/ClaudeCodeUsage.h"
#include "usage/claude/ClaudeWebAPI.h"
#include "usage/claude/ClaudeWebUsageProvider.h"
#include "usage/claude/CredentialStore.h"
#include "usage/claude/MockUsageProvider.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

QString AnthropicModule::usagePageURL()
{
    return ClaudeWebAPI::serviceOrigin() + QStringLiteral("/settings/usage");
}

AnthropicModule::AnthropicModule() : AnthropicModule(Dependencies{}) {}

AnthropicModule::AnthropicModule(Dependencies deps)
    : UsageModule(
          Shell{
              .id = QStringLiteral("anthropic"),
              .toolTip = QStringLiteral("Claude usage"),
              .settingsEntry = QStringLiteral("Claude Settings\u2026"),
              .settingsNotification = QString::fromLatin1(AnthropicSettings::notificationName),
          },
          deps.settings ? *deps.settings : AnthropicSettings::shared(),
          UsageBarsImage::Style{
              .bars = 3,
              .fallbackColor = SystemColorName::Orange,
              .emptySymbol = QStringLiteral("sparkles"),
          })
    , settings_(deps.settings ? deps.settings : &AnthropicSettings::shared())
    , model_(new AnthropicViewModel(this))
    , liveProvider_(deps.liveProvider ? std::move(deps.liveProvider) : std::make_unique<ClaudeWebUsageProvider>())
    , mockProvider_(deps.mockProvider ? std::move(deps.mockProvider) : std::make_unique<MockUsageProvider>())
    , hasCredential_(deps.hasCredential ? std::move(deps.hasCredential)
                                        : std::function<bool(const QString&)>(CredentialStore::exists))
    , readTokens_(deps.readTokens ? std::move(deps.readTokens)
                                  : TokenReader([](const std::optional<QString>& dir) { return ClaudeCodeUsage::read(dir); }))
    , openURL_(deps.openURL ? std::move(deps.openURL) : std::function<void(const QString&)>(SystemApp::openURL))
{
}

AnthropicModule::~AnthropicModule() = default;

QWidget* AnthropicModule::makePopoverView()
{
    QPointer<AnthropicModule> self(this);
    view_ = new AnthropicPopover(
        *model_, *settings_,
        [self] {
            if (self)
                self->openSettingsFromPopover();
        },
        [self] {
            if (self)
                self->openURL_(usagePageURL());
        });
    return view_;
}

void AnthropicModule::copyAccounts()
{
    model_->setAccounts(settings_->accounts());
}

void AnthropicModule::refresh()
{
    // Which accounts have a credential is asked of the keyring on a pool
    // thread (it answers over D-Bus); the fetches start back here.
    const QList<AnthropicAccount> accounts = settings_->accounts();
    runInBackground<QList<bool>>(
        this,
        [accounts, has = hasCredential_] {
            QList<bool> live;
            live.reserve(accounts.size());
            for (const AnthropicAccount& account : accounts)
                live.append(has(account.id));
            return live;
        },
        [this, accounts](QList<bool> live) { fetchAll(accounts, live); });
    // Completions always come later, so none of this refresh's figures is dropped here.
    QSet<QString> listed;
    for (const AnthropicAccount& account : settings_->accounts())
        listed.insert(account.id);
    QHash<QString, AccountUsage> kept = model_->usage();
    if (kept.removeIf([&listed](const auto& entry) { return !listed.contains(entry.key()); }) > 0)
        model_->setUsage(kept);
    if (popover_->isShown())
        refreshTokenUsage();
}

void AnthropicModule::fetchAll(const QList<AnthropicAccount>& accounts, const QList<bool>& live)
{
    QPointer<AnthropicModule> self(this);
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        UsageProvider& provider = live.value(i) ? *liveProvider_ : *mockProvider_;
        provider.fetch(accounts[i], [self, id = accounts[i].id](UsageResult result) {
            if (self)
                self->handleResult(id, result);
        });
    }
}

void AnthropicModule::handleResult(const QString& accountId, const UsageResult& result)
{
    QSet<QString> expired = settings_->expiredAccounts();
    switch (result.kind) {
    case UsageResult::Kind::success: {
        QHash<QString, AccountUsage> usage = model_->usage();
        usage.insert(accountId, result.usage);
        model_->setUsage(usage);
        if (expired.remove(accountId))
            settings_->setExpiredAccounts(expired);
        scheduleRender();
        break;
    }
    case UsageResult::Kind::authExpired:
        // The last figures stay; the mark says they are stale.
        if (!expired.contains(accountId)) {
            expired.insert(accountId);
            settings_->setExpiredAccounts(expired);
        }
        scheduleRender();
        break;
    case UsageResult::Kind::failure:
        break;
    }
}

void AnthropicModule::refreshTokenUsage()
{
    const QList<AnthropicAccount> accounts = settings_->accounts();
    tokenScan_.start<QHash<QString, TokenUsage>>(
        this,
        [accounts, read = readTokens_] {
            QHash<QString, TokenUsage> totals;
            for (const AnthropicAccount& account : accounts)
                totals.insert(account.id, read(account.configDir));
            return totals;
        },
        [this](QHash<QString, TokenUsage> totals) { model_->setCcusage(totals); });
}

void AnthropicModule::prepareToShow()
{
    refresh();
    refreshTokenUsage();
}

QList<UsageColumn> AnthropicModule::columns() const
{
    QList<UsageColumn> out;
    out.reserve(settings_->accounts().size());
    const QHash<QString, AccountUsage>& usage = model_->usage();
    for (const AnthropicAccount& account : settings_->accounts()) {
        UsageColumn column{account.label, account.colorHex, {0, 0, 0}};
        if (const auto it = usage.constFind(account.id); it != usage.cend()) {
            const CreditUsage& credit = it->credit;
            const double creditShare =
                credit.includedTotal > 0 ? std::min(credit.includedUsed / credit.includedTotal, 1.0) : 0.0;
            column.values = {it->session.allModels, it->weekly.allModels, creditShare};
        }
        out.append(std::move(column));
    }
    return out;
}
