#pragma once
// The Claude usage module: for every account, live figures from the web
// service when a credential is stored, sample figures otherwise; a column of
// three bars (session, weekly, credit) per account in the status image; and,
// while the popover is shown, the Claude Code token totals of every account,
// read by one background scan at a time.

#include "usage/BackgroundRead.h"
#include "usage/UsageModule.h"
#include "usage/UsageProvider.h"

#include <QHash>
#include <QString>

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
        AnthropicSettings* settings = nullptr;                   // AnthropicSettings::shared()
        std::unique_ptr<UsageProvider> liveProvider;             // ClaudeWebUsageProvider
        std::unique_ptr<UsageProvider> mockProvider;             // MockUsageProvider
        std::function<bool(const QString& account)> hasCredential; // CredentialStore::exists; called on a pool thread
        TokenReader readTokens;                                  // ClaudeCodeUsage::read
        std::function<void(const QString& url)> openURL;         // SystemApp::openURL
    };

    // The service's usage page, opened by the popover's browser button.
    static QString usagePageURL();

    AnthropicModule();
    explicit AnthropicModule(Dependencies deps);
    ~AnthropicModule() override;

    // Asks a provider for every account's usage (once the keyring said which
    // accounts have a credential) and drops the figures of accounts no longer
    // listed; while the popover is shown, also the tokens.
    void refresh() override;
    // Starts a background scan of every account's Claude Code logs, unless one runs.
    void refreshTokenUsage();

    AnthropicSettings& settings() const { return *settings_; }
    AnthropicViewModel& model() const { return *model_; }
    bool tokenScanInFlight() const { return tokenScan_.inFlight(); }
    AnthropicPopover* popoverView() const { return view_; }

protected:
    // Just before the popover shows: the usage and the tokens.
    void prepareToShow() override;
    QWidget* makePopoverView() override;
    void copyAccounts() override;
    QList<UsageColumn> columns() const override;

private:
    // Asks each account's provider: the live one where `live` says so.
    void fetchAll(const QList<AnthropicAccount>& accounts, const QList<bool>& live);
    void handleResult(const QString& accountId, const UsageResult& result);

    AnthropicSettings* settings_;
    AnthropicViewModel* model_;
    std::unique_ptr<UsageProvider> liveProvider_;
    std::unique_ptr<UsageProvider> mockProvider_;
    std::function<bool(const QString&)> hasCredential_;
    TokenReader readTokens_;
    std::function<void(const QString&)> openURL_;
    BackgroundRead tokenScan_;
    AnthropicPopover* view_ = nullptr;
};
