/*
 * Drives the Claude usage module. A refresh asks the keyring for every account's credential in the
 * background, then fetchAll hands each account to the live or sample provider or records the
 * keyring's failure. handleResult folds each completion into the view model and the set of expired
 * accounts. Each refresh prunes figures and failures of accounts no longer in the settings. While
 * the popover is shown, token totals are read by a background scan, and columns turns the model
 * into three bar values per account.
 */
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

// Each member falls back to the real implementation when its Dependencies field is empty. The base
// and settings_ resolve to the same AnthropicSettings, whether passed in or shared.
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
    , lookupCredential_(deps.lookupCredential
                            ? std::move(deps.lookupCredential)
                            : std::function<CredentialStore::Lookup(const QString&)>(CredentialStore::lookup))
    , keyringDeadline_(deps.keyringDeadline)
    , readTokens_(deps.readTokens ? std::move(deps.readTokens)
                                  : TokenReader([](const std::optional<QString>& dir) { return ClaudeCodeUsage::read(dir); }))
    , openURL_(deps.openURL ? std::move(deps.openURL) : std::function<void(const QString&)>(SystemApp::openURL))
{
}

AnthropicModule::~AnthropicModule() = default;

QWidget* AnthropicModule::makePopoverView()
{
    // The popover's callbacks hold a QPointer, so they do nothing if the module is gone by the
    // time a button is pressed.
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
    // The settings' account list is copied into the view model whole.
    model_->setAccounts(settings_->accounts());
}

void AnthropicModule::refresh()
{
    lookUpCredentials();
    // Completions always come later, so none of this refresh's figures is dropped here.
    QSet<QString> listed;
    // The listed ids decide what is kept. For example, with accounts A and B and usage held for A
    // and C, C's figures are dropped and A's stay.
    for (const AnthropicAccount& account : settings_->accounts())
        listed.insert(account.id);
    const auto unlisted = [&listed](const auto& entry) { return !listed.contains(entry.key()); };
    QHash<QString, AccountUsage> kept = model_->usage();
    // removeIf returns how many entries it removed, so the model is written back only when
    // something was actually pruned.
    if (kept.removeIf(unlisted) > 0)
        model_->setUsage(kept);
    QHash<QString, QString> failures = model_->failures();
    if (failures.removeIf(unlisted) > 0)
        model_->setFailures(failures);
    // Token totals are rescanned here only while the popover is shown.
    if (popover_->isShown())
        refreshTokenUsage();
}

void AnthropicModule::lookUpCredentials()
{
    // A frozen keyring holds each question for D-Bus's time-out: refreshes
    // asked meanwhile (timer, settings, popover) make one more question, not one each.
    if (lookupInFlight_) {
        lookupAgain_ = true;
        return;
    }
    lookupInFlight_ = true;
    const QList<AnthropicAccount> accounts = settings_->accounts();
    const CredentialStore::Lookup unavailable{CredentialStore::State::unavailable, std::nullopt};
    // The worker copies the account list and the lookup function, since it runs on the keyring
    // thread rather than alongside the module's state.
    KeyringThread::run<QList<CredentialStore::Lookup>>(
        this, keyringDeadline_,
        [accounts, lookup = lookupCredential_, unavailable] {
            QList<CredentialStore::Lookup> found;
            found.reserve(accounts.size());
            for (const AnthropicAccount& account : accounts) {
                // A keyring that did not answer for one account is not kept waiting for the next.
                const bool gaveUp = !found.isEmpty() && found.last().state == CredentialStore::State::unavailable;
                // For example, with three accounts whose first lookup comes back unavailable, the
                // second and third are recorded as unavailable without calling lookup.
                found.append(gaveUp ? unavailable : lookup(account.id));
            }
            return found;
        },
        QList<CredentialStore::Lookup>(accounts.size(), unavailable),
        [this, accounts](QList<CredentialStore::Lookup> found, KeyringThread::Answer answer) {
            // Past the deadline the accounts fail; the late answer, when it
            // comes, is used like any other.
            fetchAll(accounts, found);
            // An overdue answer leaves lookupInFlight_ set, so no new question starts until the
            // late answer arrives and clears it.
            if (answer == KeyringThread::Answer::overdue)
                return;
            lookupInFlight_ = false;
            // exchange reads and clears lookupAgain_ in one step, so however many refreshes were
            // requested meanwhile, exactly one new lookup follows.
            if (std::exchange(lookupAgain_, false))
                lookUpCredentials();
        });
}

void AnthropicModule::fetchAll(const QList<AnthropicAccount>& accounts, const QList<CredentialStore::Lookup>& found)
{
    QPointer<AnthropicModule> self(this);
    QHash<QString, QString> failures = model_->failures();
    bool failuresChanged = false;
    // The loop is bounded by both lists, so accounts beyond a shorter answer list are left
    // untouched.
    for (qsizetype i = 0; i < accounts.size() && i < found.size(); ++i) {
        const QString& id = accounts[i].id;
        const CredentialStore::Lookup& lookup = found[i];
        // Why the keyring could not tell is the account's failure, never "no credential".
        const QString trouble = CredentialStore::troubleText(lookup.state);
        // The new failure text is compared with the stored one, so a repeated failure, or an
        // account that still has none, is not counted as a change. An empty trouble text removes
        // the entry.
        if (failures.value(id) != trouble) {
            if (trouble.isEmpty())
                failures.remove(id);
            else
                failures.insert(id, trouble);
            failuresChanged = true;
        }
        // Each handler captures the account id and a QPointer, so a completion that arrives after
        // the module is destroyed is dropped.
        auto handler = [self, id](UsageResult result) {
            if (self)
                self->handleResult(id, result);
        };
        // The state none means no credential is stored, and only then does the mock provider
        // answer.
        if (lookup.state == CredentialStore::State::none)
            mockProvider_->fetch(accounts[i], handler);
        else if (lookup.credential)
            liveProvider_->fetchWith(*lookup.credential, handler);
        // Otherwise a failure: a credential that does not decode, or a keyring
        // that cannot tell. The last figures stay.
    }
    // All failure changes from this pass are written back at once.
    if (failuresChanged)
        model_->setFailures(failures);
}

void AnthropicModule::handleResult(const QString& accountId, const UsageResult& result)
{
    // The expired set is read up front and written back only when this result changes it.
    QSet<QString> expired = settings_->expiredAccounts();
    switch (result.kind) {
    case UsageResult::Kind::success: {
        QHash<QString, AccountUsage> usage = model_->usage();
        // A success replaces the account's figures whole and clears any expired mark the account
        // had.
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
            // The insert happens only when the account is not already marked, so repeated expiries
            // do not rewrite the settings.
            expired.insert(accountId);
            settings_->setExpiredAccounts(expired);
        }
        scheduleRender();
        break;
    case UsageResult::Kind::failure:
        // A plain failure changes nothing here: the last figures and expired marks stay, and no
        // render is scheduled.
        break;
    }
}

void AnthropicModule::refreshTokenUsage()
{
    const QList<AnthropicAccount> accounts = settings_->accounts();
    // The worker gets copies of the account list and the reader. Its result reaches setCcusage as
    // one map keyed by account id.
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
    // refreshTokenUsage is called directly instead of relying on refresh's check that the popover
    // is shown.
    refresh();
    refreshTokenUsage();
}

QList<UsageColumn> AnthropicModule::columns() const
{
    QList<UsageColumn> out;
    out.reserve(settings_->accounts().size());
    const QHash<QString, AccountUsage>& usage = model_->usage();
    for (const AnthropicAccount& account : settings_->accounts()) {
        // An account with no figures yet shows three empty bars.
        UsageColumn column{account.label, account.colorHex, {0, 0, 0}};
        if (const auto it = usage.constFind(account.id); it != usage.cend()) {
            const CreditUsage& credit = it->credit;
            // The credit share is used over included total, capped at 1 and zero when nothing is
            // included. For example, 30 of 20 gives 1.0 and 5 of 20 gives 0.25.
            const double creditShare =
                credit.includedTotal > 0 ? std::min(credit.includedUsed / credit.includedTotal, 1.0) : 0.0;
            // The bars are in this order: session, weekly, then credit.
            column.values = {it->session.allModels, it->weekly.allModels, creditShare};
        }
        out.append(std::move(column));
    }
    return out;
}
