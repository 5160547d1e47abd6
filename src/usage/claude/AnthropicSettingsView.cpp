#include "usage/claude/AnthropicSettingsView.h"

#include "platform/SystemColors.h"
#include "settings/ElidedLabel.h"
#include "settings/GlobalSettings.h"
#include "usage/claude/AnthropicSettings.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

namespace {

Appearance appearanceOf(const QWidget* w)
{
    return w->palette().color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

QString hostOf(const ClaudeSignInSheet::Dependencies& deps) { return QUrl(deps.api.origin()).host(); }

// The filled 6-point circle before the state text.
class StateDot : public QWidget {
public:
    StateDot() { setFixedSize(6, 6); }
    void setColor(SystemColorName color)
    {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(SystemColors::color(color_, appearanceOf(this)));
        p.drawEllipse(QRectF(rect()));
    }

private:
    SystemColorName color_ = SystemColorName::Orange;
};

// What the keyring said of a row's account.
struct KeyringAnswer {
    CredentialStore::State state = CredentialStore::State::unavailable;
    std::optional<QString> org;
};

// The third line of a Claude row: sign-in state and the sign-in link.
class StateLine : public QWidget {
public:
    StateLine()
    {
        setObjectName(QStringLiteral("signInState"));
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        dot = new StateDot;
        text = new ElidedLabel(1);
        text->setFont(SettingsForm::captionFont());
        button = new QPushButton;
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(SettingsForm::captionFont());
        button->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 1px 0; }"
                                             "QPushButton:hover { text-decoration: underline; }"));
        h->addWidget(dot, 0, Qt::AlignVCenter);
        h->addWidget(text, 1, Qt::AlignVCenter);
        h->addWidget(button, 0, Qt::AlignVCenter);
    }
    StateDot* dot;
    ElidedLabel* text;
    QPushButton* button;
    // The last answer (none before the first); one question at a time, and
    // one more once it is answered when the row changed meanwhile.
    std::optional<KeyringAnswer> answer;
    bool asking = false;
    bool askAgain = false;
};

} // namespace

AnthropicSettingsView::AnthropicSettingsView(AnthropicSettings& settings)
    : AnthropicSettingsView(settings, GlobalSettings::shared(), Dependencies{})
{
}

namespace {

UsageAccountsSection* accountsOf(AnthropicSettings& settings, const QString& host)
{
    UsageAccountsSection::Texts texts{
        .addTitle = QStringLiteral("Add Account with Anthropic"),
        .addSymbol = QStringLiteral("person.badge.plus"),
        .removalMessage = QStringLiteral("This removes the account and its saved ") + host +
                          QStringLiteral(" session from ZorVat. This can't be undone."),
        .row = {.folderPrompt = QStringLiteral("~/.claude (default)"),
                .chooserMessage = QStringLiteral(
                    "Choose this account's Claude Code config directory (the one containing 'projects')."),
                .fallbackColor = SystemColorName::Orange},
    };
    return new UsageAccountsSection(accountsSource(settings), std::move(texts));
}

} // namespace

AnthropicSettingsView::AnthropicSettingsView(AnthropicSettings& settings, GlobalSettings& global,
                                             Dependencies dependencies, QWidget* parent)
    : UsageSettingsPane(settings, global, accountsOf(settings, hostOf(dependencies.signIn)),
                        QStringLiteral("Signed-in accounts show live usage from ") + hostOf(dependencies.signIn) +
                            QStringLiteral(". Accounts without a session show sample data."),
                        parent),
      settings_(settings), deps_(std::move(dependencies))
{
    UsageAccountsSection* accounts = accountsSection();
    // Adding opens the sheet; the account is made only when the sign-in completes.
    accounts->source().add = [this] { signIn(std::nullopt); };
    accounts->source().remove = [this](const AccountRowValues& account) { removeAccount(account); };
    accounts->onRowMade = [this](UsageAccountRow* row) { addStateLine(row); };
    connect(&settings_, &ModuleSettingsBase::changed, this, &AnthropicSettingsView::refreshStates);
    accounts->refresh();
}

AnthropicSettingsView::~AnthropicSettingsView()
{
    delete sheet_.data();
}

QString AnthropicSettingsView::host() const { return hostOf(deps_.signIn); }

QString AnthropicSettingsView::statusText(bool signedIn, bool expired, const std::optional<QString>& org)
{
    if (!signedIn)
        return QStringLiteral("Not signed in");
    if (expired)
        return QStringLiteral("Session expired — re-sign in");
    if (org)
        return QStringLiteral("Signed in · ") + *org;
    return QStringLiteral("Signed in");
}

void AnthropicSettingsView::addStateLine(UsageAccountRow* row)
{
    auto* line = new StateLine;
    row->addLine(line);
    connect(line->button, &QPushButton::clicked, this, [this, row] { signIn(row->values().id); });
    refreshState(row);
}

void AnthropicSettingsView::refreshStates()
{
    for (UsageAccountRow* row : accountsSection()->rows())
        refreshState(row);
}

namespace {

StateLine* stateLineOf(UsageAccountRow* row)
{
    return static_cast<StateLine*>(row->findChild<QWidget*>(QStringLiteral("signInState")));
}

} // namespace

bool AnthropicSettingsView::keyringBusy() const
{
    if (saving_ || !removing_.isEmpty())
        return true;
    for (UsageAccountRow* row : accountsSection()->rows())
        if (StateLine* line = stateLineOf(row); line && line->asking)
            return true;
    return false;
}

void AnthropicSettingsView::refreshState(UsageAccountRow* row)
{
    // The store is not observable: it is asked again at every redraw, and the
    // row shows its last answer meanwhile.
    if (!stateLineOf(row))
        return;
    showState(row);
    askKeyring(row);
}

void AnthropicSettingsView::showState(UsageAccountRow* row)
{
    StateLine* line = stateLineOf(row);
    const QString& id = row->values().id;
    const bool expired = settings_.expiredAccounts().contains(id);
    QPalette p = line->text->palette();
    p.setColor(QPalette::WindowText,
               SystemColors::color(expired ? SystemColorName::Red : SystemColorName::SecondaryLabel, appearanceOf(this)));
    line->text->setPalette(p);
    line->dot->setVisible(line->answer.has_value());
    if (!line->answer) {
        line->text->setText(QString());
        line->button->setText(QStringLiteral("Sign In with Anthropic"));
        return;
    }
    const CredentialStore::State state = line->answer->state;
    const bool signedIn = state == CredentialStore::State::stored;
    const QString trouble = CredentialStore::troubleText(state);
    line->dot->setColor(!signedIn ? SystemColorName::Orange : expired ? SystemColorName::Red : SystemColorName::Green);
    line->text->setText(trouble.isEmpty() ? statusText(signedIn, expired, line->answer->org) : trouble);
    line->button->setText(signedIn ? QStringLiteral("Re-sign In") : QStringLiteral("Sign In with Anthropic"));
}

void AnthropicSettingsView::askKeyring(UsageAccountRow* row)
{
    StateLine* line = stateLineOf(row);
    if (line->asking) {
        line->askAgain = true;
        return;
    }
    line->asking = true;
    const QString id = row->values().id;
    KeyringThread::run<KeyringAnswer>(
        line, deps_.keyringDeadline,
        [state = deps_.credentialState, load = deps_.loadCredential, id] {
            KeyringAnswer answer{state(id), std::nullopt};
            if (answer.state == CredentialStore::State::stored)
                if (const std::optional<ClaudeCredential> credential = load(id))
                    answer.org = credential->orgName;
            return answer;
        },
        KeyringAnswer{CredentialStore::State::unavailable, std::nullopt},
        [this, row, line](KeyringAnswer answer, KeyringThread::Answer how) {
            if (how == KeyringThread::Answer::late) {
                // Still true unless a newer question is on its way.
                if (!line->asking) {
                    line->answer = std::move(answer);
                    showState(row);
                }
                return;
            }
            line->asking = false;
            line->answer = std::move(answer);
            showState(row);
            if (std::exchange(line->askAgain, false))
                askKeyring(row);
        });
}

void AnthropicSettingsView::signIn(const std::optional<QString>& accountId)
{
    targetAccountID_ = accountId;
    if (sheet_) {
        sheet_->raise();
        sheet_->activateWindow();
        return;
    }
    ++sheetSerial_;
    newAccountId_.reset();
    sheet_ = new ClaudeSignInSheet([this](const ClaudeCredential& c) { handleSignedIn(c); }, [this] { closeSheet(); },
                                   deps_.signIn, window());
    sheet_->open();
}

void AnthropicSettingsView::closeSheet()
{
    if (!sheet_)
        return;
    ClaudeSignInSheet* sheet = sheet_;
    sheet_ = nullptr;
    // Later: this runs inside the sheet's own handlers.
    sheet->hide();
    sheet->deleteLater();
}

void AnthropicSettingsView::handleSignedIn(const ClaudeCredential& credential)
{
    if (saving_)
        return;
    // A new account is made only once the keyring holds its credential, under
    // the id the credential was stored with: one id for every try of this
    // sheet, so a retry replaces what a late save may still store.
    const bool isNew = !targetAccountID_.has_value();
    if (isNew && !newAccountId_)
        newAccountId_ = AnthropicSettings::newAccountId();
    const QString id = isNew ? *newAccountId_ : *targetAccountID_;
    // A stand-in list (the stored one did not decode) is stored before its
    // id gets a credential, or the id would change at the next launch.
    if (!isNew)
        settings_.keepAccounts();
    saving_ = true;
    if (sheet_)
        sheet_->showSaving();
    KeyringThread::run<CredentialStore::State>(
        this, deps_.keyringDeadline, [save = deps_.saveCredential, credential, id] { return save(credential, id); },
        CredentialStore::State::unavailable,
        [this, credential, id, isNew, serial = sheetSerial_](CredentialStore::State state, KeyringThread::Answer how) {
            if (how != KeyringThread::Answer::late)
                saving_ = false;
            if (state == CredentialStore::State::stored) {
                // Also late: the keyring holds the secret, so its account must exist.
                finishSignIn(credential, id, isNew, serial);
                return;
            }
            if (how == KeyringThread::Answer::late)
                return; // the failure was told at the deadline
            if (sheet_ && serial == sheetSerial_)
                sheet_->showSaveFailure(state == CredentialStore::State::locked
                                            ? QStringLiteral("the keyring is locked")
                                            : QStringLiteral("the keyring is unavailable"));
            refreshStates();
        });
}

void AnthropicSettingsView::finishSignIn(const ClaudeCredential& credential, const QString& id, bool isNew,
                                         int sheetSerial)
{
    QSet<QString> expired = settings_.expiredAccounts();
    if (expired.remove(id))
        settings_.setExpiredAccounts(expired);

    // A retry of the same sheet may end stored after a late save made the account.
    if (isNew && !settings_.hasAccount(id)) {
        settings_.addAccount();
        QList<AnthropicAccount> accounts = settings_.accounts();
        AnthropicAccount& added = accounts.last();
        added.id = id;
        if (added.label.startsWith(QStringLiteral("Account ")))
            added.label = credential.orgName;
        settings_.setAccounts(accounts);
    }
    ++authTick_;
    refreshStates();
    // A late save of an earlier sheet leaves the one now shown alone.
    if (sheetSerial == sheetSerial_)
        closeSheet();
}

void AnthropicSettingsView::removeAccount(const AccountRowValues& account)
{
    // The credential goes first; an account whose credential stays is kept,
    // so that removing it again can still delete the secret.
    if (removing_.contains(account.id))
        return;
    removing_.insert(account.id);
    KeyringThread::run<bool>(
        this, deps_.keyringDeadline, [remove = deps_.removeCredential, id = account.id] { return remove(id); }, false,
        [this, account](bool removed, KeyringThread::Answer how) {
            if (how != KeyringThread::Answer::late)
                removing_.remove(account.id);
            if (removed) {
                // Late too: the secret is gone, so the account goes, and the
                // report of the deadline is withdrawn.
                for (QMessageBox* box : findChildren<QMessageBox*>())
                    if (box->property("account").toString() == account.id)
                        box->close();
                if (settings_.hasAccount(account.id))
                    settings_.removeAccount(account.id);
            } else if (how != KeyringThread::Answer::late) {
                reportRemovalFailure(account);
            }
        });
}

void AnthropicSettingsView::reportRemovalFailure(const AccountRowValues& account)
{
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Couldn't remove “") +
                 (account.label.isEmpty() ? QStringLiteral("this account") : account.label) + QStringLiteral("”"));
    box->setInformativeText(QStringLiteral("Its saved ") + host() +
                            QStringLiteral(" session could not be deleted from the keyring, so the account was "
                                           "kept. Unlock the keyring and try again."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setProperty("account", account.id);
    removalFailure_ = box;
    box->open();
}
