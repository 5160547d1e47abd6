/*
 * Builds a modal dialog with three stacked pages: the embedded web login, an organization picker
 * and a pasted-key form; setPhase switches between them. A key comes either from the web model's
 * sessionKeyChanged while the web page shows, or from the Continue button. loadOrgs refuses keys
 * that cannot be a cookie value, then lists their organizations through ClaudeWebAPI and either
 * hands the credential to onComplete at once or offers a choice. phase_, busy_, saving_ and
 * selectedOrg_ decide through refreshButtons which buttons are enabled, so each method that
 * changes them calls it afterwards.
 */
#include "usage/claude/ClaudeSignInSheet.h"

#include "framework/SystemApp.h"
#include "platform/XEmbedContainer.h"
#include "settings/ElidedLabel.h"
#include "settings/SettingsForm.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Fixed width of each page's column and minimum width of the embedded web view.
constexpr int contentWidth = 520;

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A button drawn as a link.
QPushButton* linkButton(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // Without autoDefault the Return key keeps going to the phase's own default button.
    b->setAutoDefault(false);
    b->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 2px 0; text-align: left; }"
                                    "QPushButton:hover { text-decoration: underline; }"));
    return b;
}

// A phase's page: a column of the content width with 20 points of padding,
// at the top; `column` receives the column's layout.
QWidget* columnPage(int spacing, QVBoxLayout*& column)
{
    // The page fills the stack while the fixed-width box sits centred at the top; the stretch
    // below keeps it from spreading vertically.
    auto* page = new QWidget;
    auto* box = new QWidget;
    box->setFixedWidth(contentWidth);
    column = new QVBoxLayout(box);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(spacing);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box, 0, Qt::AlignHCenter | Qt::AlignTop);
    outer->addStretch(1);
    return page;
}

// A prompt in the callout font.
QLabel* callout(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(SettingsForm::fontOfSize(12));
    label->setWordWrap(true);
    return label;
}

// A row that holds `button` at its trailing edge.
QHBoxLayout* trailing(QPushButton* button)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button);
    return row;
}

} // namespace

QString ClaudeSignInSheet::initialStatus(const QString& host)
{
    return QStringLiteral("Log in to ") + host + QStringLiteral(", then I'll pick up your session automatically.");
}

ClaudeSignInSheet::ClaudeSignInSheet(std::function<void(const ClaudeCredential&)> onComplete,
                                     std::function<void()> onCancel, Dependencies dependencies, QWidget* parent)
    : QDialog(parent), onComplete_(std::move(onComplete)), onCancel_(std::move(onCancel)),
      api_(std::move(dependencies.api)), toolPath_(std::move(dependencies.toolPath)),
      loadTimeout_(dependencies.loadTimeout)
{
    setWindowTitle(QStringLiteral("Sign In with Anthropic"));
    setWindowModality(Qt::WindowModal);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto* title = new QLabel(QStringLiteral("Sign In with Anthropic"));
    title->setFont(SettingsForm::fontOfSize(13, QFont::DemiBold));
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setAutoDefault(false);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(cancel_);
    v->addLayout(header);
    v->addWidget(divider());

    // Page order here fixes the indices setPhase uses: 0 web, 1 organizations, 2 manual.
    pages_ = new QStackedWidget;
    // Index 0 holds the web view and index 1 the engine message; engineFailed switches between
    // them.
    webPage_ = new QStackedWidget;
    webView_ = new XEmbedContainer;
    webView_->setMinimumSize(contentWidth, 560);
    webPage_->addWidget(webView_);
    QVBoxLayout* messageColumn = nullptr;
    QWidget* messagePage = columnPage(10, messageColumn);
    engineMessage_ = callout(QString());
    engineMessage_->setObjectName(QStringLiteral("engineMessage"));
    messageColumn->addWidget(engineMessage_);
    webPage_->addWidget(messagePage);
    pages_->addWidget(webPage_);
    pages_->addWidget(buildOrgs());
    pages_->addWidget(buildManual());
    v->addWidget(pages_, 1);
    v->addWidget(divider());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footerButton_ = linkButton(QString());
    statusLabel_ = new ElidedLabel(2);
    statusLabel_->setFont(SettingsForm::captionFont());
    SettingsForm::setSecondary(statusLabel_, true);
    footer->addWidget(footerButton_);
    footer->addStretch(1);
    footer->addWidget(statusLabel_, 0, Qt::AlignVCenter);
    v->addLayout(footer);

    connect(cancel_, &QPushButton::clicked, this, &ClaudeSignInSheet::cancel);
    // The footer toggles between the web and manual pages; setPhase hides it on the organization
    // page.
    connect(footerButton_, &QPushButton::clicked, this,
            [this] { setPhase(phase_ == Phase::manual ? Phase::web : Phase::manual); });

    // buildWeb must run before setPhase(Phase::web), which calls model_->startPolling() and would
    // dereference a null model_ otherwise.
    setStatus(initialStatus(host()));
    buildWeb();
    setPhase(Phase::web);
}

ClaudeSignInSheet::~ClaudeSignInSheet()
{
    // The engine is told to end before the window it draws into goes.
    delete model_;
}

QString ClaudeSignInSheet::host() const { return QUrl(api_.origin()).host(); }

void ClaudeSignInSheet::buildWeb()
{
    // The engine embeds its page into the container's window; off X11 it
    // shows the page in a window of its own.
    model_ = new WebSignInModel(api_.origin(), webView_->hostWindow(), toolPath_, loadTimeout_, this);
    connect(model_, &WebSignInModel::sessionKeyChanged, this, &ClaudeSignInSheet::sessionKeyChanged);
    // Each repaint refits the embedded client to the container.
    connect(model_, &WebSignInModel::painted, webView_, &XEmbedContainer::fitClient);
    connect(model_, &WebSignInModel::closeRequested, this, &ClaudeSignInSheet::cancel);
    connect(model_, &WebSignInModel::failed, this, &ClaudeSignInSheet::engineFailed);
    // An engine that cannot start may have said so already.
    engineFailed();
}

void ClaudeSignInSheet::engineFailed()
{
    const std::optional<QString>& failure = model_->failure();
    if (failure)
        engineMessage_->setText(QStringLiteral("The login page can't be shown: ") + *failure +
                                QStringLiteral(".\n\nUse “Paste session key instead” below to sign in with your "
                                               "normal browser."));
    // Index 1 is the message page built in the constructor.
    webPage_->setCurrentIndex(failure ? 1 : 0);
}

QWidget* ClaudeSignInSheet::buildOrgs()
{
    QVBoxLayout* v = nullptr;
    QWidget* page = columnPage(12, v);
    picker_ = new QComboBox;
    picker_->setAccessibleName(QStringLiteral("Organization"));
    useOrg_ = new QPushButton(QStringLiteral("Use This Organization"));
    v->addWidget(callout(QStringLiteral("Select the organization to track:")));
    v->addWidget(picker_);
    v->addLayout(trailing(useOrg_));

    // An index of -1, as while the combo box is cleared, leaves the previous selectedOrg_ in
    // place.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            selectedOrg_ = picker_->itemData(index).toString();
        refreshButtons();
    });
    connect(useOrg_, &QPushButton::clicked, this, &ClaudeSignInSheet::useSelectedOrganization);
    return page;
}

QWidget* ClaudeSignInSheet::buildManual()
{
    QVBoxLayout* v = nullptr;
    QWidget* page = columnPage(10, v);
    browser_ = linkButton(QStringLiteral("Open ") + host() + QStringLiteral(" in Browser"));
    auto* hint = new QLabel(QStringLiteral("To find the key: in your browser open Developer Tools → Application (or "
                                           "Storage) → Cookies → ") +
                            api_.origin().toHtmlEscaped() +
                            QStringLiteral(", and copy the value of <code>sessionKey</code>."));
    hint->setTextFormat(Qt::RichText);
    hint->setWordWrap(true);
    hint->setFont(SettingsForm::captionFont());
    SettingsForm::setSecondary(hint, true);
    manualField_ = new QLineEdit;
    manualField_->setPlaceholderText(QStringLiteral("sessionKey…"));
    manualField_->setAccessibleName(QStringLiteral("Session key"));
    continue_ = new QPushButton(QStringLiteral("Continue"));
    v->addWidget(callout(QStringLiteral("Sign in with your normal browser, then paste your session key.")));
    v->addWidget(browser_, 0, Qt::AlignLeft);
    v->addWidget(hint);
    v->addWidget(manualField_);
    v->addLayout(trailing(continue_));

    connect(browser_, &QPushButton::clicked, this, [this] { SystemApp::openURL(api_.origin()); });
    connect(manualField_, &QLineEdit::textChanged, this, &ClaudeSignInSheet::refreshButtons);
    // The field's text is trimmed and checked inside loadOrgs, not here.
    connect(continue_, &QPushButton::clicked, this, [this] { loadOrgs(manualField_->text()); });
    return page;
}

void ClaudeSignInSheet::setPhase(Phase phase)
{
    phase_ = phase;
    switch (phase) {
    case Phase::web:
        pages_->setCurrentWidget(webPage_);
        // Showing the page (again) polls, unless that runs already.
        model_->startPolling();
        footerButton_->setText(QStringLiteral("Paste session key instead"));
        break;
    case Phase::orgs:
        pages_->setCurrentIndex(1);
        break;
    case Phase::manual:
        pages_->setCurrentIndex(2);
        footerButton_->setText(QStringLiteral("Use embedded login"));
        break;
    }
    // On the organization page the only ways out are choosing an organization or Cancel.
    footerButton_->setVisible(phase != Phase::orgs);
    refreshButtons();
    // Focus follows the page switch, so the visible page's field or picker takes typing at once.
    if (phase == Phase::manual)
        manualField_->setFocus();
    else if (phase == Phase::orgs)
        picker_->setFocus();
}

void ClaudeSignInSheet::setStatus(const QString& status)
{
    status_ = status;
    statusLabel_->setText(status);
}

void ClaudeSignInSheet::setBusy(bool busy)
{
    busy_ = busy;
    refreshButtons();
}

void ClaudeSignInSheet::refreshButtons()
{
    continue_->setText(busy_ ? QStringLiteral("Checking…") : QStringLiteral("Continue"));
    // Continue needs text and no check or save in progress; Use needs a chosen organization and no
    // save.
    continue_->setEnabled(!busy_ && !saving_ && !manualField_->text().isEmpty());
    useOrg_->setEnabled(!saving_ && !selectedOrg_.isEmpty());
    // Return presses the phase's own button.
    continue_->setDefault(phase_ == Phase::manual);
    useOrg_->setDefault(phase_ == Phase::orgs);
}

void ClaudeSignInSheet::sessionKeyChanged()
{
    const std::optional<QString>& key = model_->sessionKey();
    // Keys the model reports while another page shows are ignored, for example after the user
    // switched to pasting a key.
    if (key && phase_ == Phase::web)
        loadOrgs(*key);
}

void ClaudeSignInSheet::loadOrgs(const QString& key)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return;
    // Polling stops as soon as a non-blank key is taken; only setPhase(Phase::web) starts it
    // again.
    model_->stopPolling();
    // Kept even when the key is refused, so capturedKey() reports the last key tried.
    capturedKey_ = trimmed;
    // A key with characters a cookie cannot carry would add cookies or
    // headers of its own: it is refused before anything is sent.
    if (!ClaudeWebAPI::isCookieValue(trimmed)) {
        setBusy(false);
        setStatus(QStringLiteral("Couldn't verify session: the key holds characters a session cookie cannot carry."));
        setPhase(Phase::manual);
        return;
    }
    setBusy(true);
    setStatus(QStringLiteral("Loading organizations…"));

    // The reply may arrive after the sheet is deleted; the QPointer then reads null and the
    // callback returns without touching it.
    QPointer<ClaudeSignInSheet> self(this);
    api_.organizations(trimmed, [self, trimmed](ClaudeWebAPI::OrganizationsResult result) {
        if (!self)
            return;
        self->setBusy(false);
        if (result.error) {
            self->setStatus(QStringLiteral("Couldn't verify session: ") + result.error->description());
            self->setPhase(Phase::manual);
            return;
        }
        const QList<ClaudeWebAPI::Organization>& orgs = result.organizations;
        // With a single organization the credential goes straight to onComplete, and the page
        // stays as it was.
        if (orgs.size() == 1) {
            self->model_->stopPolling();
            // Kept for a retry when the credential cannot be stored.
            self->orgs_ = orgs;
            self->selectedOrg_ = orgs.first().uuid;
            self->onComplete_(ClaudeCredential{trimmed, orgs.first().uuid, orgs.first().name});
        } else if (orgs.size() > 1) {
            self->selectedOrg_.clear(); // the first is preselected
            self->showOrganizations(orgs);
            self->setStatus(QStringLiteral("Choose an organization."));
            self->setPhase(Phase::orgs);
        } else {
            self->setStatus(QStringLiteral("No organizations found for that session."));
            self->setPhase(Phase::manual);
        }
    });
}

void ClaudeSignInSheet::showOrganizations(const QList<ClaudeWebAPI::Organization>& orgs)
{
    // The previous choice is saved before the list is rebuilt, and signals are blocked so clearing
    // cannot overwrite selectedOrg_. For example, with A, B and C listed and B chosen before a
    // failed save, B is selected again; a uuid no longer listed falls back to the first entry.
    const QString selected = selectedOrg_;
    orgs_ = orgs;
    picker_->blockSignals(true);
    picker_->clear();
    for (const ClaudeWebAPI::Organization& org : orgs)
        picker_->addItem(org.name, org.uuid);
    const int kept = picker_->findData(selected);
    picker_->setCurrentIndex(kept >= 0 ? kept : 0);
    picker_->blockSignals(false);
    selectedOrg_ = picker_->currentData().toString();
    refreshButtons();
}

void ClaudeSignInSheet::showSaving()
{
    // While saving_ is set, refreshButtons disables both Continue and Use This Organization.
    saving_ = true;
    setStatus(QStringLiteral("Saving the session in the keyring…"));
    refreshButtons();
}

void ClaudeSignInSheet::showSaveFailure(const QString& reason)
{
    saving_ = false;
    setStatus(QStringLiteral("Couldn't save the session: ") + reason + QStringLiteral("."));
    // When no organizations were verified, the current page stays, only with the new status.
    if (!orgs_.isEmpty()) {
        showOrganizations(orgs_);
        setPhase(Phase::orgs);
    }
    refreshButtons();
}

void ClaudeSignInSheet::useSelectedOrganization()
{
    // Pairs the last captured key with the chosen organization; when selectedOrg_ matches none of
    // orgs_, nothing happens.
    for (const ClaudeWebAPI::Organization& org : orgs_) {
        if (org.uuid == selectedOrg_) {
            model_->stopPolling();
            onComplete_(ClaudeCredential{capturedKey_, org.uuid, org.name});
            return;
        }
    }
}

void ClaudeSignInSheet::cancel()
{
    model_->stopPolling();
    // The sheet does not close itself here; onCancel_ is left to its presenter.
    onCancel_();
}

// Routing reject through cancel keeps QDialog's own reject, which would hide the dialog, from
// running on Escape or a window close.
void ClaudeSignInSheet::reject() { cancel(); }

void ClaudeSignInSheet::keyPressEvent(QKeyEvent* event)
{
    // The platform's Close shortcut cancels the same way; every other key goes to QDialog's
    // handling.
    if (event->matches(QKeySequence::Close)) {
        cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}
