#pragma once
// The Claude usage module: for every account, live figures from the web
// service when a credential is stored, sample figures when the keyring says
// there is none, and a failure named in the popover when the keyring cannot
// tell; a column of three bars (session, weekly, credit) per account in the
// status image; and, while the popover is shown, the Claude Code token totals
// of every account, read by one background scan at a time.

#include "platform/KeyringThread.h"
#include "usage/BackgroundRead.h"
#include "usage/UsageModule.h"
#include "usage/UsageProvider.h"
#include "usage/claude/ClaudeWebUsageProvider.h"
#include "usage/claude/CredentialStore.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AnthropicPopover;
class AnthropicSettings;
class AnthropicViewModel;

class AnthropicModule : public UsageModule {
    Q_OBJECT
public:
    using TokenReader = std::function<TokenUsage(const std::optional<QString>& configDir)>;

    // What the module reaches outside itself. Empty fields take the real ones.
    struct Dependencies {
        AnthropicSettings* settings = nullptr;                 // AnthropicSettings::shared()
        std::unique_ptr<ClaudeWebUsageProvider> liveProvider;  // ClaudeWebUsageProvider on the service
        std::unique_ptr<UsageProvider> mockProvider;           // MockUsageProvider
        // CredentialStore::lookup; called on the KeyringThread, whose answer
        // later than keyringDeadline counts as the keyring being unavailable.
        std::function<CredentialStore::Lookup(const QString& account)> lookupCredential;
        std::chrono::milliseconds keyringDeadline = KeyringThread::deadline;
        TokenReader readTokens;                                // ClaudeCodeUsage::read
        std::function<void(const QString& url)> openURL;       // SystemApp::openURL
    };

    // The service's usage page, opened by the popover's browser button.
    static QString usagePageURL();

    AnthropicModule();
    explicit AnthropicModule(Dependencies deps);
    ~AnthropicModule() override;

    // Asks a provider for every account's usage (once the keyring handed over
    // the credentials) and drops the figures of accounts no longer listed;
    // while the popover is shown, also the tokens.
    void refresh() override;
    // Starts a background scan of every account's Claude Code logs, unless one runs.
    void refreshTokenUsage();

    AnthropicSettings& settings() const { return *settings_; }
    AnthropicViewModel& model() const { return *model_; }
    bool tokenScanInFlight() const { return tokenScan_.inFlight(); }
    // The keyring is being asked for a refresh's credentials.
    bool lookupInFlight() const { return lookupInFlight_; }
    AnthropicPopover* popoverView() const { return view_; }

protected:
    // Just before the popover shows: the usage and the tokens.
    void prepareToShow() override;
    QWidget* makePopoverView() override;
    void copyAccounts() override;
    QList<UsageColumn> columns() const override;

private:
    // Asks the keyring for every account's credential, unless it is being
    // asked already: then once more when that ends.
    void lookUpCredentials();
    // Asks each account's provider as its credential decides.
    void fetchAll(const QList<AnthropicAccount>& accounts, const QList<CredentialStore::Lookup>& found);
    void handleResult(const QString& accountId, const UsageResult& result);

    AnthropicSettings* settings_;
    AnthropicViewModel* model_;
    std::unique_ptr<ClaudeWebUsageProvider> liveProvider_;
    std::unique_ptr<UsageProvider> mockProvider_;
    std::function<CredentialStore::Lookup(const QString&)> lookupCredential_;
    std::chrono::milliseconds keyringDeadline_;
    bool lookupInFlight_ = false;
    bool lookupAgain_ = false;
    TokenReader readTokens_;
    std::function<void(const QString&)> openURL_;
    BackgroundRead tokenScan_;
    AnthropicPopover* view_ = nullptr;
};
