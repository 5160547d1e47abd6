#pragma once
// The sheet that signs a Claude account in: the service's own login page
// (whose session cookie is picked up by itself), or a pasted session key, and
// a choice of organization when the session has several. Every key is checked
// by listing its organizations before it is handed back; the sheet stores
// nothing and never closes itself: its presenter closes it in onComplete and
// onCancel.

#include "usage/claude/ClaudeCredential.h"
#include "usage/claude/ClaudeWebAPI.h"
#include "usage/claude/WebSignInModel.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

class ElidedLabel;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class XEmbedContainer;

class ClaudeSignInSheet : public QDialog {
    Q_OBJECT
public:
    enum class Phase { web, orgs, manual };

    struct Dependencies {
        ClaudeWebAPI api;                                  // tests: a local server
        QString toolPath = WebSignInModel::defaultToolPath(); // the web engine program
        std::chrono::milliseconds loadTimeout = WebSignInModel::defaultLoadTimeout;
    };

    ClaudeSignInSheet(std::function<void(const ClaudeCredential&)> onComplete, std::function<void()> onCancel,
                      Dependencies dependencies, QWidget* parent = nullptr);
    ~ClaudeSignInSheet() override;

    // Checks a key (trimmed first; a blank key does nothing).
    void loadOrgs(const QString& key);

    // The presenter stores what onComplete handed over: while it does, the
    // sheet says so; when that fails it says why (e.g. "the keyring is
    // locked") and offers the verified organizations again, so the same key
    // can be stored once the keyring is back.
    void showSaving();
    void showSaveFailure(const QString& reason);

    Phase phase() const { return phase_; }
    QString status() const { return status_; }
    bool busy() const { return busy_; }
    bool saving() const { return saving_; }
    QString capturedKey() const { return capturedKey_; }
    QList<ClaudeWebAPI::Organization> orgs() const { return orgs_; }
    QString selectedOrg() const { return selectedOrg_; }
    // The host of the service origin ("claude.ai").
    QString host() const;

    WebSignInModel* model() const { return model_; }
    XEmbedContainer* webView() const { return webView_; }
    // Shown instead of the page when the engine cannot show it, with the reason.
    QLabel* engineMessage() const { return engineMessage_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* footerButton() const { return footerButton_; }
    ElidedLabel* statusLabel() const { return statusLabel_; }
    QComboBox* orgPicker() const { return picker_; }
    QPushButton* useOrgButton() const { return useOrg_; }
    QPushButton* browserButton() const { return browser_; }
    QLineEdit* manualField() const { return manualField_; }
    QPushButton* continueButton() const { return continue_; }

    // The status before anything happened.
    static QString initialStatus(const QString& host);

protected:
    // Escape and closing the window are the Cancel button.
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildWeb();
    QWidget* buildOrgs();
    QWidget* buildManual();
    void setPhase(Phase phase);
    void setStatus(const QString& status);
    void setBusy(bool busy);
    void showOrganizations(const QList<ClaudeWebAPI::Organization>& orgs);
    void engineFailed();
    void cancel();
    void useSelectedOrganization();
    void sessionKeyChanged();
    void refreshButtons();

    std::function<void(const ClaudeCredential&)> onComplete_;
    std::function<void()> onCancel_;
    ClaudeWebAPI api_;
    QString toolPath_;
    std::chrono::milliseconds loadTimeout_;

    Phase phase_ = Phase::web;
    QString capturedKey_;
    QList<ClaudeWebAPI::Organization> orgs_;
    QString selectedOrg_;
    QString status_;
    bool busy_ = false;
    bool saving_ = false;

    WebSignInModel* model_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QStackedWidget* webPage_ = nullptr;
    XEmbedContainer* webView_ = nullptr;
    QLabel* engineMessage_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* footerButton_ = nullptr;
    ElidedLabel* statusLabel_ = nullptr;
    QComboBox* picker_ = nullptr;
    QPushButton* useOrg_ = nullptr;
    QPushButton* browser_ = nullptr;
    QLineEdit* manualField_ = nullptr;
    QPushButton* continue_ = nullptr;
};
