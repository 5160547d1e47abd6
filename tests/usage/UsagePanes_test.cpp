// The Claude and Codex panes: their account rows (name, colour, folder,
// removal after a confirmation, adding), the Claude rows' sign-in state, the
// sign-in completion and the removal of a stored credential, also when the
// keyring ends them after the pane's deadline.

#include "../settings/PaneTestSupport.h"
#include "TestSupport.h"
#include "UsageModuleSupport.h"
#include "WebTestServer.h"

#include "platform/KeyringThread.h"
#include "settings/AppearanceOverrideSection.h"
#include "settings/ColorHex.h"
#include "settings/ColorWell.h"
#include "settings/ElidedLabel.h"
#include "settings/IntervalOptions.h"
#include "settings/OverrideIntervalRow.h"
#include "usage/claude/AnthropicSettings.h"
#include "usage/claude/AnthropicSettingsView.h"
#include "usage/codex/CodexReader.h"
#include "usage/codex/CodexSettings.h"
#include "usage/codex/CodexSettingsView.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>

#include <csignal>

using namespace std::chrono_literals;
using zvtest::PostCounter;

namespace {

// Returns the section's removal confirmation box; the tests compare it with nullptr to tell
// whether one is open.
QMessageBox* confirmation(UsageAccountsSection* section) { return section->removalConfirmation(); }

// Clicks the first button whose text matches exactly. ASSERT_NE and FAIL inside a void helper only
// leave the helper, so the calling test keeps running and records the failure.
void clickButton(QMessageBox* box, const QString& text)
{
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) {
            b->click();
            return;
        }
    FAIL() << "no button " << text.toStdString();
}

// Reduces row values to their labels, in order, so a whole account list can be checked in one
// comparison.
QStringList labels(const QList<AccountRowValues>& list)
{
    QStringList out;
    for (const AccountRowValues& v : list)
        out << v.label;
    return out;
}

// Reads the accounts through accountsSource rather than the settings' own accessor, so the checks
// see what that source reports for the rows.
template <class Settings>
QList<AccountRowValues> valuesOf(Settings& settings)
{
    return accountsSource(settings).accounts();
}

// What both panes share, over the Codex pane (no credentials involved).
class CodexPaneTest : public zvtest::PaneTest {
protected:
    // Built over the fixture's defaults and global settings from PaneTest.
    CodexSettings settings{defaults, &global};
};

// A fresh Codex pane has one account row named "Codex", the Accounts header, the note about the
// default folder and the four appearance override rows.
TEST_F(CodexPaneTest, LayoutNoteAndAppearanceRows)
{
    CodexSettingsView pane(settings, global);
    EXPECT_EQ(pane.accountsSection()->section()->header(), QStringLiteral("Accounts"));
    EXPECT_EQ(pane.accountsSection()->addButton()->text(), QStringLiteral("Add Account"));
    ASSERT_EQ(pane.accountsSection()->rows().size(), 1);
    EXPECT_EQ(pane.accountsSection()->rows()[0]->labelField()->text(), QStringLiteral("Codex"));
    EXPECT_EQ(pane.accountsSection()->rows()[0]->folderField()->placeholderText(), QStringLiteral("~/.codex (default)"));
    EXPECT_TRUE(pane.noteLabel()->text().contains(QStringLiteral("~/.codex when left empty")));
    EXPECT_EQ(zvtest::rowTitles(pane.appearanceSection()->overridesSection()),
              (QStringList{"Background Color", "Text Color", "Monochrome", "Refresh Interval"}));
    QStringList choices;
    QComboBox* menu = pane.appearanceSection()->intervalRow()->menu();
    // The loop starts at 1, so the menu's first entry is left out; the rest must match
    // IntervalOptions' labels for 30, 60, 300 and 900 seconds, in that order.
    for (int i = 1; i < menu->count(); ++i)
        choices << menu->itemText(i);
    QStringList expected;
    for (double seconds : {30.0, 60.0, 300.0, 900.0})
        expected << IntervalOptions::label(seconds);
    EXPECT_EQ(choices, expected);
}

TEST_F(CodexPaneTest, RowsEditNameColourAndFolderInPlace)
{
    CodexSettingsView pane(settings, global);
    UsageAccountsSection* section = pane.accountsSection();
    // Adding appends an account whose label carries the next number, here "Codex 2".
    section->addButton()->click();
    ASSERT_EQ(section->rows().size(), 2);
    EXPECT_EQ(labels(valuesOf(settings)), (QStringList{"Codex", "Codex 2"}));

    // Counts the posts under CodexSettings::notificationName from here on, so only the edits below
    // are counted.
    PostCounter posts(CodexSettings::notificationName);
    UsageAccountRow* second = section->rows()[1];
    second->labelField()->setFocus();
    // Typing "ab" stores after each key, giving two posts, and the row object is not replaced,
    // which would lose the cursor.
    QTest::keyClicks(second->labelField(), "ab");
    EXPECT_EQ(posts.count, 2); // one store per keystroke
    EXPECT_EQ(settings.accounts()[1].label, QStringLiteral("Codex 2ab"));
    EXPECT_EQ(section->rows()[1], second); // the row (and its cursor) stayed

    // Emitting colorPicked stands for a pick without opening a dialog; alpha 0x80 makes the stored
    // text eight digits, #RRGGBBAA.
    emit second->colorWell()->colorPicked(QColor(0x12, 0x34, 0x56, 0x80));
    EXPECT_EQ(settings.accounts()[1].colorHex, QStringLiteral("#12345680"));
    EXPECT_EQ(settings.accounts()[0].colorHex, QStringLiteral("#5FA8A0")); // never picked: six digits

    // A folder that does not exist is stored as typed; the reader finds nothing there.
    const QString missing = QStringLiteral(" /no/such/codex home ");
    second->folderField()->setFocus();
    QTest::keyClicks(second->folderField(), missing);
    EXPECT_EQ(settings.accounts()[1].configDir, std::optional<QString>(missing));
    EXPECT_FALSE(CodexReader::read(missing).has_value());
    // Selecting all and deleting empties the field, and an empty field is stored as nullopt rather
    // than as an empty string.
    second->folderField()->selectAll();
    QTest::keyClick(second->folderField(), Qt::Key_Backspace);
    EXPECT_EQ(settings.accounts()[1].configDir, std::nullopt);

    // An unreadable colour shows as teal and stays stored until picked.
    QList<CodexAccount> list = settings.accounts();
    list[0].colorHex = QStringLiteral("nope");
    settings.setAccounts(list);
    // The well falls back to light teal, while the stored text stays "nope" until the user picks a
    // colour.
    EXPECT_EQ(section->rows()[0]->colorWell()->color(),
              SystemColors::color(SystemColorName::Teal, Appearance::Light));
    EXPECT_EQ(settings.accounts()[0].colorHex, QStringLiteral("nope"));
}

// Points HOME at a temporary folder holding .codex/sessions, so the chooser's starting folder and
// the stored path can be compared with known paths.
TEST_F(CodexPaneTest, ChoosingAFolderStoresItsAbsolutePath)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath(".codex/sessions");
    // Kept so HOME can be restored at the end of the test.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    CodexSettingsView pane(settings, global);
    UsageAccountRow* row = pane.accountsSection()->rows()[0];
    row->chooseButton()->click();
    QFileDialog* chooser = row->folderChooser();
    ASSERT_NE(chooser, nullptr);
    // Both sides are made absolute so that different spellings of the same folder compare equal.
    EXPECT_EQ(QDir(chooser->directory()).absolutePath(), QDir(home.path()).absolutePath());
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), QStringLiteral("Use Folder"));
    // QDir::Hidden must be in the filter, or the dot-named .codex folder would not be listed.
    EXPECT_TRUE(chooser->filter() & QDir::Hidden);
    EXPECT_EQ(chooser->windowTitle(),
              QStringLiteral("Choose this account's Codex home directory (the one containing 'sessions')."));
    // Emitting fileSelected stands for a choice without running the dialog; the stored path and
    // the field both get the absolute form.
    emit chooser->fileSelected(home.path() + "/.codex");
    EXPECT_EQ(settings.accounts()[0].configDir, std::optional<QString>(QDir(home.path() + "/.codex").absolutePath()));
    EXPECT_EQ(row->folderField()->text(), QDir(home.path() + "/.codex").absolutePath());
    // Closes this chooser before the cancellation check opens a new one.
    chooser->reject();

    // A cancelled chooser changes nothing.
    const QList<CodexAccount> before = settings.accounts();
    row->chooseButton()->click();
    ASSERT_NE(row->folderChooser(), nullptr);
    row->folderChooser()->reject();
    EXPECT_EQ(settings.accounts(), before);
    qputenv("HOME", oldHome);
}

TEST_F(CodexPaneTest, RemovalAsksFirstAndTheLastAccountCanGo)
{
    CodexSettingsView pane(settings, global);
    UsageAccountsSection* section = pane.accountsSection();
    section->addButton()->click();
    // The first account loses its label, so its confirmation must use the "this account" wording.
    QList<CodexAccount> list = settings.accounts();
    list[0].label.clear();
    settings.setAccounts(list);

    // One step: the row to remove, the button pressed, the expected title and the labels left
    // afterwards.
    struct Case {
        int row;
        const char* button;
        QString title;
        QStringList left;
    };
    // Cancelling keeps both; removing row 1 leaves only the unnamed account; removing that empties
    // the list, so the last account is not protected.
    const Case cases[] = {
        {0, "Cancel", QStringLiteral("Remove “this account”?"), {"", "Codex 2"}},
        {1, "Remove Account", QStringLiteral("Remove “Codex 2”?"), {""}},
        {0, "Remove Account", QStringLiteral("Remove “this account”?"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // The remove button only opens the confirmation and sets pendingDelete; any answer clears
        // it.
        section->rows()[c.row]->removeButton()->click();
        ASSERT_NE(confirmation(section), nullptr);
        EXPECT_EQ(confirmation(section)->text(), c.title);
        EXPECT_EQ(confirmation(section)->informativeText(),
                  QStringLiteral("This removes the account from ZorVat. It does not touch your Codex logs. "
                                 "This can't be undone."));
        EXPECT_TRUE(section->pendingDelete().has_value());
        clickButton(confirmation(section), QString::fromUtf8(c.button));
        EXPECT_FALSE(section->pendingDelete().has_value());
        EXPECT_EQ(labels(valuesOf(settings)), c.left);
        // Rows are deleted on a later turn of the event loop, so the next step must wait one turn
        // before it indexes the rows again.
        QTest::qWait(0); // removed rows go on the next turn
    }
    EXPECT_TRUE(section->rows().isEmpty());
    // The empty list is still written, as "[]", rather than the key being dropped.
    EXPECT_EQ(defaults.object("codex.accounts").toByteArray(), QByteArray("[]"));
    // No label at all gives a generic title, unlike an empty label, which gives "this account".
    EXPECT_EQ(UsageAccountsSection::removalTitle(std::nullopt), QStringLiteral("Remove account?"));

    // Dismissing the confirmation another way removes nothing either.
    section->addButton()->click();
    section->rows()[0]->removeButton()->click();
    confirmation(section)->reject();
    EXPECT_FALSE(section->pendingDelete().has_value());
    EXPECT_EQ(settings.accounts().size(), 1);
}

// An in-memory credential store that records what the pane asks of it.
struct FakeCredentials {
    // The secrets, keyed by account id; only saveCredential and removeCredential change it once a
    // pane exists.
    std::map<QString, ClaudeCredential> stored;
    // One entry per save or removal, as "save <id>" or "remove <id>", in call order; state queries
    // and loads are not recorded.
    QStringList calls;
    // When set, removeCredential returns false and keeps the entry, yet the call is still
    // recorded.
    bool refuseRemoval = false;
    std::optional<CredentialStore::State> keyring; // set: the keyring answers this to every state and save

    // Each lambda captures this, so this object must outlive the pane, and later changes to its
    // fields change the answers the pane gets.
    AnthropicSettingsView::Dependencies dependencies(const QString& origin)
    {
        AnthropicSettingsView::Dependencies d;
        // Sign-in requests go to the given origin, which the tests set to their local server.
        d.signIn.api = ClaudeWebAPI(ClaudeWebAPI::ForTesting{}, origin);
        d.signIn.toolPath = QStringLiteral("/nonexistent/zorvat-signin"); // no engine: the paste path only
        d.credentialState = [this](const QString& id) {
            // A forced keyring state wins over the map; otherwise the state is stored or none,
            // depending only on whether the id has an entry.
            return keyring ? *keyring : stored.count(id) ? CredentialStore::State::stored : CredentialStore::State::none;
        };
        // Loads ignore the forced keyring state and return a copy of the entry, or nullopt.
        d.loadCredential = [this](const QString& id) -> std::optional<ClaudeCredential> {
            auto it = stored.find(id);
            return it == stored.end() ? std::nullopt : std::optional(it->second);
        };
        // A forced keyring state is returned without storing, so a refused save leaves the map
        // unchanged but is still recorded.
        d.saveCredential = [this](const ClaudeCredential& c, const QString& id) {
            calls << "save " + id;
            if (keyring)
                return *keyring;
            stored[id] = c;
            return CredentialStore::State::stored;
        };
        // A refused removal is recorded too; a removal that succeeds for an id with no entry still
        // returns true.
        d.removeCredential = [this](const QString& id) {
            calls << "remove " + id;
            if (refuseRemoval)
                return false;
            stored.erase(id);
            return true;
        };
        return d;
    }
};

class AnthropicPaneTest : public zvtest::PaneTest {
protected:
    AnthropicSettings settings{defaults, &global};
    FakeCredentials credentials;
    // Its origin is the host the sign-in talks to, which the panes' texts name as 127.0.0.1.
    webtest::Server server;

    // Waits until the pane's keyring calls (on the keyring's thread) are answered.
    static void settle(AnthropicSettingsView& pane)
    {
        ASSERT_TRUE(zvtest::waitUntil([&] { return !pane.keyringBusy(); }, 10s));
    }
    // Settles first, then takes the first ElidedLabel of each row as its state text, with an empty
    // string for a row without one.
    QStringList states(AnthropicSettingsView& pane)
    {
        settle(pane);
        QStringList out;
        for (UsageAccountRow* row : pane.accountsSection()->rows()) {
            auto* text = row->findChild<ElidedLabel*>();
            out << (text ? text->text() : QString());
        }
        return out;
    }
    // Finds the button by either of its two texts; null when a row shows neither.
    QPushButton* signInButton(UsageAccountRow* row)
    {
        for (QPushButton* b : row->findChildren<QPushButton*>())
            if (b->text() == "Re-sign In" || b->text() == "Sign In with Anthropic")
                return b;
        return nullptr;
    }
    // Submits a key through the sheet's paste field.
    static void submitKey(ClaudeSignInSheet* sheet, const QString& key)
    {
        sheet->footerButton()->click();
        sheet->manualField()->setText(key);
        sheet->continueButton()->click();
    }
    // Completes the open sheet through its paste field against the local server.
    void pasteKey(AnthropicSettingsView& pane, const QString& key)
    {
        ClaudeSignInSheet* sheet = pane.signInSheet();
        ASSERT_NE(sheet, nullptr);
        submitKey(sheet, key);
        ASSERT_TRUE(zvtest::waitUntil([&] { return !pane.showSignIn(); }, 5s)) << sheet->status().toStdString();
    }
};

// Not being signed in wins over expiry and the organisation; expiry wins over the organisation;
// otherwise the organisation follows a middle dot.
TEST(AnthropicPaneText, StatusTextTable)
{
    struct Case {
        bool signedIn, expired;
        std::optional<QString> org;
        const char* text;
    };
    const Case cases[] = {
        {false, false, std::nullopt, "Not signed in"},
        {false, true, QStringLiteral("Team"), "Not signed in"},
        {true, true, QStringLiteral("Team"), "Session expired — re-sign in"},
        {true, false, QStringLiteral("Team"), "Signed in · Team"},
        {true, false, std::nullopt, "Signed in"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnthropicSettingsView::statusText(c.signedIn, c.expired, c.org), QString::fromUtf8(c.text));
}

TEST_F(AnthropicPaneTest, RowsShowTheirSignInState)
{
    // With the default, three accounts: the first has no credential but is marked expired, the
    // second is signed in and the third is signed in and expired.
    settings.addAccount();
    settings.addAccount();
    const QList<AnthropicAccount> accounts = settings.accounts();
    credentials.stored[accounts[1].id] = {"k1", "o1", "Team One"};
    credentials.stored[accounts[2].id] = {"k2", "o2", "Team Two"};
    settings.setExpiredAccounts({accounts[0].id, accounts[2].id}); // the first has no credential

    AnthropicSettingsView pane(settings, global, credentials.dependencies(server.origin()));
    EXPECT_EQ(pane.accountsSection()->addButton()->text(), QStringLiteral("Add Account with Anthropic"));
    EXPECT_EQ(pane.noteLabel()->text(), QStringLiteral("Signed-in accounts show live usage from 127.0.0.1. Accounts "
                                                       "without a session show sample data."));
    // The first row shows "Not signed in" despite its expiry mark, because it has no credential.
    EXPECT_EQ(states(pane), (QStringList{"Not signed in", "Signed in · Team One", "Session expired — re-sign in"}));
    const QList<UsageAccountRow*> rows = pane.accountsSection()->rows();
    EXPECT_EQ(signInButton(rows[0])->text(), QStringLiteral("Sign In with Anthropic"));
    EXPECT_EQ(signInButton(rows[1])->text(), QStringLiteral("Re-sign In"));
    // Expired without a credential: red text, orange dot.
    const QColor red = SystemColors::color(SystemColorName::Red, Appearance::Light);
    EXPECT_EQ(rows[0]->findChild<ElidedLabel*>()->palette().color(QPalette::WindowText), red);
    // Only the first row's state text is red.
    EXPECT_NE(rows[1]->findChild<ElidedLabel*>()->palette().color(QPalette::WindowText), red);
    EXPECT_EQ(rows[0]->folderField()->placeholderText(), QStringLiteral("~/.claude (default)"));
}

TEST_F(AnthropicPaneTest, AddingSignsInANewAccountAndCancellingAddsNone)
{
    settings.addAccount();
    settings.addAccount(); // three accounts
    // Every request gets the same one-organisation list, which supplies the org id and name stored
    // with the key.
    server.setHandler([](const webtest::Request&) {
        return webtest::Response{200, R"([{"uuid":"org-a","name":"Team A"}])", {}};
    });
    AnthropicSettingsView pane(settings, global, credentials.dependencies(server.origin()));

    pane.accountsSection()->addButton()->click();
    ASSERT_TRUE(pane.showSignIn());
    // No target id: finishing this sign-in creates an account instead of renewing one.
    EXPECT_EQ(pane.targetAccountID(), std::nullopt);
    pane.signInSheet()->cancelButton()->click();
    EXPECT_FALSE(pane.showSignIn());
    EXPECT_EQ(settings.accounts().size(), 3);

    PostCounter posts(AnthropicSettings::notificationName);
    pane.accountsSection()->addButton()->click();
    // The spaces and newline around the pasted key are trimmed before it is stored.
    pasteKey(pane, QStringLiteral("  sk-new \n"));
    ASSERT_EQ(settings.accounts().size(), 4);
    const AnthropicAccount added = settings.accounts()[3];
    EXPECT_EQ(added.label, QStringLiteral("Team A"));
    // The fourth account takes palette entry 3, its position in the list.
    EXPECT_EQ(added.colorHex, AnthropicSettings::palette[3]);
    EXPECT_EQ(credentials.stored[added.id], (ClaudeCredential{"sk-new", "org-a", "Team A"}));
    EXPECT_EQ(posts.count, 2); // the addition and the label
    // authTick counts finished sign-ins of this pane; the cancelled one is not counted.
    EXPECT_EQ(pane.authTick(), 1);
    EXPECT_EQ(states(pane).last(), QStringLiteral("Signed in · Team A"));
}

TEST_F(AnthropicPaneTest, SigningInAgainKeepsTheLabelAndClearsTheExpiry)
{
    settings.addAccount();
    // The second account, made expired and given an old credential, is the one renewed below.
    const QString id = settings.accounts()[1].id;
    credentials.stored[id] = {"old", "org-old", "Old Team"};
    settings.setExpiredAccounts({id});
    server.setHandler([](const webtest::Request&) {
        return webtest::Response{200, R"([{"uuid":"org-b","name":"Team B"}])", {}};
    });
    AnthropicSettingsView pane(settings, global, credentials.dependencies(server.origin()));
    EXPECT_EQ(states(pane)[1], QStringLiteral("Session expired — re-sign in"));

    PostCounter posts(AnthropicSettings::notificationName);
    ASSERT_NE(signInButton(pane.accountsSection()->rows()[1]), nullptr);
    signInButton(pane.accountsSection()->rows()[1])->click();
    // The row's button targets its own account, so the sheet renews that one.
    EXPECT_EQ(pane.targetAccountID(), std::optional<QString>(id));
    pasteKey(pane, QStringLiteral("sk-again"));
    // The label stays "Account 2": a renewal does not take the organisation's name.
    EXPECT_EQ(settings.accounts()[1].label, QStringLiteral("Account 2"));
    EXPECT_EQ(credentials.stored[id], (ClaudeCredential{"sk-again", "org-b", "Team B"}));
    EXPECT_FALSE(settings.expiredAccounts().contains(id));
    EXPECT_EQ(posts.count, 0); // nothing stored in the settings
    EXPECT_EQ(states(pane)[1], QStringLiteral("Signed in · Team B"));
}

// Two passes: with removal refused the account and the failure report stay; then, allowed, the
// credential goes before the list is written.
TEST_F(AnthropicPaneTest, RemovalDeletesTheCredentialFirstAndKeepsTheAccountWhenThatFails)
{
    settings.addAccount();
    const QList<AnthropicAccount> accounts = settings.accounts();
    credentials.stored[accounts[0].id] = {"k", "o", "Team"};
    AnthropicSettingsView pane(settings, global, credentials.dependencies(server.origin()));
    UsageAccountsSection* section = pane.accountsSection();

    // The keyring refuses: the account stays and the failure is reported.
    credentials.refuseRemoval = true;
    section->rows()[0]->removeButton()->click();
    EXPECT_EQ(confirmation(section)->informativeText(),
              QStringLiteral("This removes the account and its saved 127.0.0.1 session from ZorVat. This can't be undone."));
    clickButton(confirmation(section), "Remove Account");
    settle(pane);
    // Exactly one removal attempt, and the account is not touched after the refusal.
    EXPECT_EQ(credentials.calls, QStringList{"remove " + accounts[0].id});
    EXPECT_EQ(settings.accounts().size(), 2);
    ASSERT_NE(pane.removalFailure(), nullptr);
    EXPECT_EQ(pane.removalFailure()->text(), QStringLiteral("Couldn't remove “Account 1”"));
    pane.removalFailure()->close();

    // The credential goes, then the account: the list is written after the removal.
    credentials.refuseRemoval = false;
    credentials.calls.clear();
    QStringList order;
    PostCounter posts(AnthropicSettings::notificationName);
    // Each list write records whether the credential still existed at that moment, which shows the
    // order of the two steps.
    QObject::connect(&settings, &ModuleSettingsBase::changed, &settings, [&] {
        order << QStringLiteral("list (credential %1)").arg(credentials.stored.count(accounts[0].id) ? "kept" : "gone");
    });
    section->rows()[0]->removeButton()->click();
    clickButton(confirmation(section), "Remove Account");
    settle(pane);
    EXPECT_EQ(credentials.calls, QStringList{"remove " + accounts[0].id});
    EXPECT_EQ(order, QStringList{"list (credential gone)"});
    EXPECT_EQ(labels(valuesOf(settings)), QStringList{"Account 2"});
    // One post, for the shortened list.
    EXPECT_EQ(posts.count, 1);
}

TEST_F(AnthropicPaneTest, RenameAndRecolourGoStraightToTheSettings)
{
    AnthropicSettingsView pane(settings, global, credentials.dependencies(server.origin()));
    UsageAccountRow* row = pane.accountsSection()->rows()[0];
    // Selecting all first makes the typing replace the default label rather than add to it.
    row->labelField()->selectAll();
    QTest::keyClicks(row->labelField(), "Work");
    EXPECT_EQ(settings.accounts()[0].label, QStringLiteral("Work"));
    emit row->colorWell()->colorPicked(QColor(255, 0, 0));
    // An opaque pick is still stored with its alpha, FF.
    EXPECT_EQ(settings.accounts()[0].colorHex, QStringLiteral("#FF0000FF"));
    QList<AnthropicAccount> list = settings.accounts();
    list[0].colorHex = QStringLiteral("#12");
    settings.setAccounts(list);
    // An unparsable colour falls back to orange here, where the Codex pane uses teal.
    EXPECT_EQ(row->colorWell()->color(), SystemColors::color(SystemColorName::Orange, Appearance::Light));
}

// For each refusing keyring state: the row names it, a sign-in fails with a status on the sheet,
// and once the keyring accepts, the same key is saved from the sheet.
TEST_F(AnthropicPaneTest, ALockedOrMissingKeyringIsNamedAndAFailedSaveKeepsTheSheetOpen)
{
    struct Case {
        CredentialStore::State keyring;
        const char* state;
        const char* saveStatus;
    };
    const Case cases[] = {
        {CredentialStore::State::locked, "Keyring locked", "Couldn't save the session: the keyring is locked."},
        {CredentialStore::State::unavailable, "Keyring unavailable",
         "Couldn't save the session: the keyring is unavailable."},
    };
    server.setHandler([](const webtest::Request&) {
        return webtest::Response{200, R"([{"uuid":"org-a","name":"Team A"}])", {}};
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Each case resets the keyring answer, the secrets and the list, and builds its own pane,
        // which goes at the end of the iteration.
        credentials.keyring = c.keyring;
        credentials.stored.clear();
        settings.setAccounts({settings.accounts().first()});
        AnthropicSettingsView pane(settings, global, credentials.dependencies(server.origin()));
        EXPECT_EQ(states(pane), QStringList{c.state});

        // A sign-in while the keyring refuses: the sheet stays and says why;
        // no account is added.
        pane.accountsSection()->addButton()->click();
        ClaudeSignInSheet* sheet = pane.signInSheet();
        ASSERT_NE(sheet, nullptr);
        submitKey(sheet, QStringLiteral("sk-kept"));
        // Saving is asynchronous, so the test waits for the failure status instead of reading it
        // at once.
        ASSERT_TRUE(zvtest::waitUntil([&] { return sheet->status() == QString::fromUtf8(c.saveStatus); }, 10s))
            << sheet->status().toStdString();
        settle(pane);
        EXPECT_TRUE(pane.showSignIn());
        EXPECT_EQ(settings.accounts().size(), 1);
        // The sheet stays at the organisation step, which keeps the key and organisation for a
        // retry.
        EXPECT_EQ(sheet->phase(), ClaudeSignInSheet::Phase::orgs);
        EXPECT_EQ(pane.authTick(), 0);

        // Once the keyring takes it, the same key is stored from the sheet.
        credentials.keyring.reset();
        ASSERT_TRUE(sheet->useOrgButton()->isEnabled());
        sheet->useOrgButton()->click();
        ASSERT_TRUE(zvtest::waitUntil([&] { return !pane.showSignIn(); }, 10s)) << sheet->status().toStdString();
        ASSERT_EQ(settings.accounts().size(), 2);
        EXPECT_EQ(settings.accounts()[1].label, QStringLiteral("Team A"));
        EXPECT_EQ(credentials.stored[settings.accounts()[1].id], (ClaudeCredential{"sk-kept", "org-a", "Team A"}));
        // The original account has no secret, so it shows "Not signed in".
        EXPECT_EQ(states(pane), (QStringList{"Not signed in", "Signed in · Team A"}));
    }
}

// Ids whose secret the keyring holds but no account has.
QStringList orphans(const FakeCredentials& credentials, const AnthropicSettings& settings)
{
    // Empty when every stored secret belongs to a listed account.
    QStringList out;
    for (const auto& [id, credential] : credentials.stored)
        if (std::none_of(settings.accounts().begin(), settings.accounts().end(),
                         [&id](const AnthropicAccount& a) { return a.id == id; }))
            out << id;
    return out;
}

// The first save is held past its deadline, so the pane reports failure; whether the user then
// retries or cancels, the late save must still finish the sign-in and leave one secret.
TEST_F(AnthropicPaneTest, ASaveThatEndsAfterItsDeadlineFinishesTheSignInAndARetryMakesNoSecondCopy)
{
    server.setHandler([](const webtest::Request&) {
        return webtest::Response{200, R"([{"uuid":"org-a","name":"Team A"}])", {}};
    });
    const QString failed = QStringLiteral("Couldn't save the session: the keyring is unavailable.");
    struct Case {
        const char* name;
        bool retry; // else the sheet is cancelled
    };
    for (const Case& c : {Case{"retried", true}, Case{"cancelled", false}}) {
        SCOPED_TRACE(c.name);
        settings.setAccounts({settings.accounts().first()});
        credentials.stored.clear();
        credentials.calls.clear();
        // The first save is held past the deadline; a retry's goes through.
        usagetest::Gate gate;
        // Atomic because saves run on the keyring's thread while the test reads the count.
        std::atomic<int> saves{0};
        AnthropicSettingsView::Dependencies d = credentials.dependencies(server.origin());
        // Saves after one second are reported as failed even though the call goes on.
        d.keyringDeadline = 1s;
        // The original save is captured by value before d.saveCredential is replaced, so the
        // wrapper calls the fake and not itself.
        d.saveCredential = [&gate, &saves, save = d.saveCredential](const ClaudeCredential& credential,
                                                                      const QString& id) {
            // Only the first call waits at the gate; a retry's save goes straight through.
            if (saves++ == 0)
                gate.wait();
            return save(credential, id);
        };
        AnthropicSettingsView pane(settings, global, d);
        pane.accountsSection()->addButton()->click();
        ClaudeSignInSheet* sheet = pane.signInSheet();
        ASSERT_NE(sheet, nullptr);
        submitKey(sheet, QStringLiteral("sk-late"));
        ASSERT_TRUE(zvtest::waitUntil([&] { return sheet->status() == failed; }, 10s)) << sheet->status().toStdString();
        EXPECT_EQ(settings.accounts().size(), 1);
        if (c.retry) {
            ASSERT_TRUE(sheet->useOrgButton()->isEnabled());
            sheet->useOrgButton()->click();
        } else {
            sheet->cancelButton()->click();
        }

        // The first save stores after all: the sign-in is finished with it.
        gate.open();
        // A retry adds a second save call; a cancel leaves only the held one.
        const int wanted = c.retry ? 2 : 1;
        ASSERT_TRUE(zvtest::waitUntil(
            [&] { return settings.accounts().size() == 2 && saves == wanted && !pane.keyringBusy(); }, 10s));
        // A predicate that is never true just runs the event loop for 100 ms, so late events land
        // before the checks.
        zvtest::waitUntil([] { return false; }, 100ms);
        EXPECT_FALSE(pane.showSignIn());
        ASSERT_EQ(settings.accounts().size(), 2);
        const AnthropicAccount added = settings.accounts()[1];
        EXPECT_EQ(added.label, QStringLiteral("Team A"));
        // One secret for one sign-in, under the id of the account it made.
        EXPECT_EQ(credentials.calls, QStringList(wanted, "save " + added.id));
        EXPECT_EQ(credentials.stored.size(), 1u);
        EXPECT_EQ(credentials.stored[added.id], (ClaudeCredential{"sk-late", "org-a", "Team A"}));
        EXPECT_TRUE(orphans(credentials, settings).isEmpty());
        EXPECT_EQ(states(pane), (QStringList{"Not signed in", "Signed in · Team A"}));
    }
}

// The removal is held past a 300 ms deadline, so the failure is shown first; the late answer then
// either removes the account and withdraws the report, or leaves both.
TEST_F(AnthropicPaneTest, ARemovalThatEndsAfterItsDeadlineIsActedOn)
{
    struct Case {
        const char* name;
        bool removed;
    };
    for (const Case& c : {Case{"removed late", true}, Case{"refused late", false}}) {
        SCOPED_TRACE(c.name);
        settings.setAccounts({settings.accounts().first()});
        settings.addAccount();
        const QList<AnthropicAccount> accounts = settings.accounts();
        credentials.stored.clear();
        credentials.stored[accounts[0].id] = {"k", "o", "Team"};
        credentials.refuseRemoval = !c.removed;
        usagetest::Gate gate;
        AnthropicSettingsView::Dependencies d = credentials.dependencies(server.origin());
        d.keyringDeadline = 300ms;
        // Captures the original removal by value and blocks every call at the gate.
        d.removeCredential = [&gate, remove = d.removeCredential](const QString& id) {
            gate.wait();
            return remove(id);
        };
        AnthropicSettingsView pane(settings, global, d);
        UsageAccountsSection* section = pane.accountsSection();
        section->rows()[0]->removeButton()->click();
        clickButton(confirmation(section), "Remove Account");
        ASSERT_TRUE(zvtest::waitUntil([&] { return pane.removalFailure() != nullptr; }, 10s));
        // A QPointer, because withdrawing the report may delete it; it then reads as null.
        const QPointer<QMessageBox> report = pane.removalFailure();
        EXPECT_EQ(report->text(), QStringLiteral("Couldn't remove “") + accounts[0].label + QStringLiteral("”"));
        EXPECT_EQ(settings.accounts().size(), 2);

        gate.open();
        // Waits until the keyring thread has left the gate, so the late answer is under way.
        ASSERT_TRUE(zvtest::waitUntil([&] { return gate.waiting() == 0; }, 10s));
        // Withdrawn means deleted or hidden.
        const auto gone = [&] { return report.isNull() || !report->isVisible(); };
        if (c.removed) {
            // The secret is gone: so is the account, and the report is withdrawn.
            ASSERT_TRUE(zvtest::waitUntil([&] { return settings.accounts().size() == 1 && gone(); }, 10s));
            EXPECT_EQ(labels(valuesOf(settings)), QStringList{accounts[1].label});
            EXPECT_EQ(section->rows().size(), 1);
            EXPECT_EQ(credentials.stored.count(accounts[0].id), 0u);
        } else {
            // Still there: the account and the report stay.
            zvtest::waitUntil([] { return false; }, 200ms);
            EXPECT_EQ(settings.accounts().size(), 2);
            EXPECT_FALSE(gone());
            EXPECT_EQ(credentials.stored.count(accounts[0].id), 1u);
        }
        EXPECT_TRUE(orphans(credentials, settings).isEmpty());
        // Closes a report that is still shown before the next case builds a new pane.
        if (!gone())
            report->close();
    }
}

// Counts the turns of the main thread's event loop while it lives.
struct Ticker {
    // Ticks only advance while the main thread's event loop runs, so ticks counted during a wait
    // show that the thread was not blocked.
    Ticker()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start();
    }
    QTimer timer;
    int ticks = 0;
};

// State queries and removals hang; the state must still appear, and the removal failure must still
// be reported, while the event loop keeps turning.
TEST_F(AnthropicPaneTest, AKeyringThatDoesNotAnswerNeverHoldsTheMainThread)
{
    // Every keyring call hangs until the test ends (bounded, so that a
    // pane that waits for it fails the test instead of hanging it).
    std::promise<void> thaw;
    // Shared so that every copy of the lambdas can wait on the same signal.
    std::shared_future<void> thawed = thaw.get_future().share();
    AnthropicSettingsView::Dependencies d = credentials.dependencies(server.origin());
    d.keyringDeadline = 300ms;
    d.credentialState = [thawed](const QString&) {
        // Each hang is bounded at 20 seconds.
        thawed.wait_for(20s);
        return CredentialStore::State::stored;
    };
    d.removeCredential = [thawed](const QString&) {
        thawed.wait_for(20s);
        return true;
    };
    // Releases the hung calls on every exit from the test, including a failed ASSERT.
    struct Thaw {
        std::promise<void>& p;
        ~Thaw() { p.set_value(); }
    } thawAtEnd{thaw};

    Ticker ticker;
    AnthropicSettingsView pane(settings, global, d);
    int ticksWhilePending = 0;
    ASSERT_TRUE(zvtest::waitUntil(
        [&] {
            // An empty state text means the query has not been answered yet; the ticks counted
            // until then show the loop kept running.
            const QString shown = pane.accountsSection()->rows()[0]->findChild<ElidedLabel*>()->text();
            if (shown.isEmpty())
                ticksWhilePending = ticker.ticks;
            return !shown.isEmpty();
        },
        30s));
    EXPECT_GT(ticksWhilePending, 0);
    // After the deadline, the unanswered query is shown as an unavailable keyring.
    EXPECT_EQ(states(pane), QStringList{"Keyring unavailable"});

    UsageAccountsSection* section = pane.accountsSection();
    section->rows()[0]->removeButton()->click();
    // Counts from just before the confirmation, so only ticks during the removal are counted.
    const int before = ticker.ticks;
    clickButton(confirmation(section), "Remove Account");
    ticksWhilePending = 0;
    ASSERT_TRUE(zvtest::waitUntil(
        [&] {
            if (!pane.removalFailure())
                ticksWhilePending = ticker.ticks - before;
            return pane.removalFailure() != nullptr;
        },
        30s));
    EXPECT_GT(ticksWhilePending, 0);
    EXPECT_EQ(pane.removalFailure()->text(), QStringLiteral("Couldn't remove “Account 1”"));
    // The account stays, because its removal was never confirmed.
    EXPECT_EQ(settings.accounts().size(), 1);
}

// The run's own gnome-keyring, stopped: its D-Bus calls wait for D-Bus's
// 25-second time-out.
TEST_F(AnthropicPaneTest, AFrozenSecretServiceShowsItsFailureAfterTheDeadline)
{
    ZV_REQUIRE_KEYRING(alone);
    // The process id of whichever program owns org.freedesktop.secrets on the session bus.
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid("org.freedesktop.secrets");
    ASSERT_TRUE(pid.isValid() && pid.value() > 0);
    // Only signIn comes from the fake; the credential members keep Dependencies' defaults, so the
    // pane does not use the fake store.
    AnthropicSettingsView::Dependencies d;
    d.signIn = credentials.dependencies(server.origin()).signIn;
    // Freezes the service; Resume sends SIGCONT on every exit, so a failed assertion cannot leave
    // it frozen.
    ASSERT_EQ(::kill(pid_t(pid.value()), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{pid_t(pid.value())};

    Ticker ticker;
    AnthropicSettingsView pane(settings, global, d);
    UsageAccountsSection* section = pane.accountsSection();
    section->rows()[0]->removeButton()->click();
    const int before = ticker.ticks;
    clickButton(confirmation(section), "Remove Account");
    int ticksWhilePending = 0;
    ASSERT_TRUE(zvtest::waitUntil(
        [&] {
            if (!pane.removalFailure())
                ticksWhilePending = ticker.ticks - before;
            return pane.removalFailure() != nullptr;
        },
        60s));
    // The main thread kept running while the removal hung.
    EXPECT_GT(ticksWhilePending, 0);
    EXPECT_EQ(settings.accounts().size(), 1);
    // The calls still end with the D-Bus time-out, so keyringBusy clears within 60 seconds.
    ASSERT_TRUE(zvtest::waitUntil([&] { return !pane.keyringBusy(); }, 60s));
    EXPECT_EQ(states(pane), QStringList{"Keyring unavailable"});

    // Thawed, the calls still under way end before the process does: left
    // running, they would finish amid its exit.
    ::kill(resume.pid, SIGCONT);
    bool drained = false;
    // A trivial job given to KeyringThread::run, with false as its fallback; ran is true only if
    // the job itself executed, which the test takes as the sign that the earlier calls have ended.
    KeyringThread::run<bool>(&pane, 60s, [] { return true; }, false,
                             [&](bool ran, KeyringThread::Answer) { drained = drained || ran; });
    EXPECT_TRUE(zvtest::waitUntil([&] { return drained; }, 60s));
}

} // namespace
