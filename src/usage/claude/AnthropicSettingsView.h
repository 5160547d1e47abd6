#pragma once
// The Claude pane: the accounts with their sign-in state, signing an account
// in (or in again) through the sign-in sheet and storing the credential it
// hands back, adding an account by signing it in, editing name, bar colour
// and Claude Code folder, removing an account together with its stored
// credential after a confirmation, and the appearance overrides.

#include "usage/UsageSettingsPane.h"
#include "usage/claude/ClaudeCredential.h"
#include "usage/claude/ClaudeSignInSheet.h"
#include "usage/claude/CredentialStore.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <optional>

class AnthropicSettings;

class AnthropicSettingsView : public UsageSettingsPane {
    Q_OBJECT
public:
    struct Dependencies {
        ClaudeSignInSheet::Dependencies signIn;
        // The credential store (tests: a removal that fails).
        std::function<bool(const QString& account)> credentialExists = &CredentialStore::exists;
        std::function<std::optional<ClaudeCredential>(const QString& account)> loadCredential = &CredentialStore::load;
        std::function<void(const ClaudeCredential&, const QString& account)> saveCredential = &CredentialStore::save;
        std::function<bool(const QString& account)> removeCredential = &CredentialStore::remove;
    };

    explicit AnthropicSettingsView(AnthropicSettings& settings);
    AnthropicSettingsView(AnthropicSettings& settings, GlobalSettings& global, Dependencies dependencies,
                          QWidget* parent = nullptr);
    ~AnthropicSettingsView() override;

    // The row's state line: "Not signed in", "Session expired — re-sign in",
    // "Signed in · <organization>" or "Signed in".
    static QString statusText(bool signedIn, bool expired, const std::optional<QString>& org);

    // Opens the sign-in sheet for the account (none: a new account).
    void signIn(const std::optional<QString>& accountId);
    // The sheet's completion: stores the credential for the target account.
    void handleSignedIn(const ClaudeCredential& credential);

    bool showSignIn() const { return sheet_ != nullptr; }
    ClaudeSignInSheet* signInSheet() const { return sheet_; }
    const std::optional<QString>& targetAccountID() const { return targetAccountID_; }
    int authTick() const { return authTick_; }
    // The report of a removal whose credential could not be deleted.
    QMessageBox* removalFailure() const { return removalFailure_; }

    // The host of the service ("claude.ai").
    QString host() const;

private:
    void addStateLine(UsageAccountRow* row);
    void refreshStates();
    void refreshState(UsageAccountRow* row);
    void closeSheet();
    void removeAccount(const AccountRowValues& account);

    AnthropicSettings& settings_;
    Dependencies deps_;
    QPointer<ClaudeSignInSheet> sheet_;
    std::optional<QString> targetAccountID_;
    int authTick_ = 0;
    QPointer<QMessageBox> removalFailure_;
};
