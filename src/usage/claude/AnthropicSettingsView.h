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

#include "platform/KeyringThread.h"

#include <QMessageBox>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <optional>

class AnthropicSettings;

class AnthropicSettingsView : public UsageSettingsPane {
    Q_OBJECT
public:
    struct Dependencies {
        ClaudeSignInSheet::Dependencies signIn;
        // The credential store (tests: a removal that fails), called on the
        // KeyringThread; an answer later than keyringDeadline counts as the
        // keyring being unavailable until it comes, and is acted on then.
        std::function<CredentialStore::State(const QString& account)> credentialState = &CredentialStore::state;
        std::function<std::optional<ClaudeCredential>(const QString& account)> loadCredential = &CredentialStore::load;
        std::function<CredentialStore::State(const ClaudeCredential&, const QString& account)> saveCredential =
            &CredentialStore::save;
        std::function<bool(const QString& account)> removeCredential = &CredentialStore::remove;
        std::chrono::milliseconds keyringDeadline = KeyringThread::deadline;
    };

    explicit AnthropicSettingsView(AnthropicSettings& settings);
    AnthropicSettingsView(AnthropicSettings& settings, GlobalSettings& global, Dependencies dependencies,
                          QWidget* parent = nullptr);
    ~AnthropicSettingsView() override;

    // The row's state line: "Not signed in", "Session expired — re-sign in",
    // "Signed in · <organization>" or "Signed in". When the keyring cannot
    // tell, the row says so instead (CredentialStore::troubleText).
    static QString statusText(bool signedIn, bool expired, const std::optional<QString>& org);

    // Opens the sign-in sheet for the account (none: a new account).
    void signIn(const std::optional<QString>& accountId);
    // The sheet's completion: stores the credential for the target account;
    // the sheet closes once the keyring has it, and says so when it refused.
    // Every try of one sheet stores under one id, and a save that ends after
    // its deadline still finishes the sign-in, so the keyring never keeps a
    // secret under an id that no account has, nor two for one sign-in.
    void handleSignedIn(const ClaudeCredential& credential);

    bool showSignIn() const { return sheet_ != nullptr; }
    ClaudeSignInSheet* signInSheet() const { return sheet_; }
    const std::optional<QString>& targetAccountID() const { return targetAccountID_; }
    int authTick() const { return authTick_; }
    // A keyring call of the pane is under way (a row's state, a save, a removal).
    bool keyringBusy() const;
    // The latest report of a removal whose credential could not be deleted.
    QMessageBox* removalFailure() const { return removalFailure_; }

    // The host of the service ("claude.ai").
    QString host() const;

private:
    void addStateLine(UsageAccountRow* row);
    void refreshStates();
    void refreshState(UsageAccountRow* row);
    void showState(UsageAccountRow* row);
    void askKeyring(UsageAccountRow* row);
    void closeSheet();
    void finishSignIn(const ClaudeCredential& credential, const QString& id, bool isNew, int sheetSerial);
    void removeAccount(const AccountRowValues& account);
    void reportRemovalFailure(const AccountRowValues& account);

    AnthropicSettings& settings_;
    Dependencies deps_;
    QPointer<ClaudeSignInSheet> sheet_;
    std::optional<QString> targetAccountID_;
    // Which sheet is shown (one more per sheet opened), and the id its new
    // account's credential is stored under, chosen at its first save.
    int sheetSerial_ = 0;
    std::optional<QString> newAccountId_;
    int authTick_ = 0;
    bool saving_ = false;
    QSet<QString> removing_;
    QPointer<QMessageBox> removalFailure_;
};
