// The sign-in sheet against a login page and an API on 127.0.0.1, with the
// real web engine (zorvat-signin) embedded in the sheet's window: the cookie
// rule, the three ways a check ends, the paste field, popups, the pane's add
// and remove over the real keyring, and that nothing of the engine outlives
// the sheet or is linked into the application.

#include "../../tools/zorvat-signin/SessionCookie.h"
#include "../usage/WebTestServer.h"
#include "TestSupport.h"

#include "platform/UserDefaults.h"
#include "platform/XEmbedContainer.h"
#include "settings/GlobalSettings.h"
#include "usage/UsageAccountsSection.h"
#include "usage/claude/AnthropicSettings.h"
#include "usage/claude/AnthropicSettingsView.h"
#include "usage/claude/ClaudeSignInSheet.h"
#include "usage/claude/CredentialStore.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

// The sheet embeds the engine's window into its own, which the offscreen
// platform every other folder draws on cannot do: under scripts/with-services
// these tests run on its X display (before main() picks the platform).
[[maybe_unused]] static const bool keepPlatform = [] {
    const char* services = std::getenv("ZV_SERVICES");
    return services && QByteArray(services).split(' ').contains("x11") && ::setenv("ZV_TEST_KEEP_PLATFORM", "1", 1) == 0;
}();

namespace {

// The engine starts slowly on a busy machine; every wait ends as soon as it can.
constexpr auto engineWait = 60s;

QNetworkCookie cookie(const char* name, const char* value, const char* domain)
{
    QNetworkCookie c(name, value);
    c.setDomain(QString::fromLatin1(domain));
    return c;
}

TEST(SessionCookieRule, FirstSessionKeyOfTheHostOrASubDomain)
{
    struct Case {
        const char* what;
        QList<QNetworkCookie> cookies;
        std::optional<QByteArray> key;
    };
    const Case cases[] = {
        {"host-only cookie (Qt reports the bare host)", {cookie("sessionKey", "a", "claude.ai")}, "a"},
        {"Domain attribute (leading dot)", {cookie("sessionKey", "b", ".claude.ai")}, "b"},
        {"sub-domain, any letter case", {cookie("sessionKey", "c", "Login.CLAUDE.ai")}, "c"},
        {"unrelated domain first", {cookie("sessionKey", "x", "example.com"), cookie("sessionKey", "d", "claude.ai")}, "d"},
        {"host followed by a further label", {cookie("sessionKey", "x", "claude.ai.evil.com")}, std::nullopt},
        {"a name that merely ends in the host", {cookie("sessionKey", "x", "notclaude.ai")}, std::nullopt},
        {"empty value", {cookie("sessionKey", "", "claude.ai"), cookie("sessionKey", "e", "claude.ai")}, "e"},
        {"name letter case counts", {cookie("sessionkey", "x", "claude.ai")}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(signin::sessionKey(c.cookies, "claude.ai"), c.key) << c.what;
}

// The login page, the popup page and the organizations API of one test.
struct Service {
    QByteArray setCookie = "sessionKey=sk-ant-test; Path=/";
    bool loginSetsCookie = true;
    QByteArray loginBody = "<html><body style='background:#33cc66'><input id=user></body></html>";
    int orgStatus = 200;
    QByteArray orgBody = R"([{"uuid":"org-a","name":"Team A"}])";
};

class SignInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Root (tests, CI) cannot run the engine's sandbox; users never are.
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display: run through scripts/with-services --x11 (or --all)";
        server.setHandler([this](const webtest::Request& r) {
            if (r.target.startsWith("/login")) {
                webtest::Response page{200, service.loginBody, {{"Content-Type", "text/html"}}};
                if (service.loginSetsCookie)
                    page.headers.append({"Set-Cookie", service.setCookie});
                return page;
            }
            if (r.target.startsWith("/popup"))
                return webtest::Response{200, "<html><body>popup</body></html>",
                                         {{"Content-Type", "text/html"}, {"Set-Cookie", service.setCookie}}};
            if (r.target == "/api/organizations")
                return webtest::Response{service.orgStatus, service.orgBody, {{"Content-Type", "application/json"}}};
            return webtest::Response{404, "", {}};
        });
    }

    ClaudeSignInSheet::Dependencies deps(const QString& tool = QStringLiteral(ZV_SIGNIN_TOOL),
                                         std::chrono::milliseconds loadTimeout = WebSignInModel::defaultLoadTimeout)
    {
        return {ClaudeWebAPI(ClaudeWebAPI::ForTesting{}, server.origin()), tool, loadTimeout};
    }

    std::unique_ptr<ClaudeSignInSheet> openSheet(const QString& tool = QStringLiteral(ZV_SIGNIN_TOOL),
                                                 std::chrono::milliseconds loadTimeout = WebSignInModel::defaultLoadTimeout)
    {
        auto sheet = std::make_unique<ClaudeSignInSheet>([this](const ClaudeCredential& c) { completed = c; },
                                                         [this] { ++cancels; }, deps(tool, loadTimeout));
        sheet->show();
        return sheet;
    }

    QList<webtest::Request> apiRequests() const
    {
        QList<webtest::Request> out;
        for (const webtest::Request& r : server.requests)
            if (r.target.startsWith("/api/"))
                out << r;
        return out;
    }

    Service service;
    webtest::Server server;
    std::optional<ClaudeCredential> completed;
    int cancels = 0;
};

TEST_F(SignInTest, TheLoginPageCookieIsCheckedAndEndsOneOfThreeWays)
{
    struct Case {
        const char* what;
        QByteArray setCookie;
        int status;
        QByteArray orgs;
        ClaudeSignInSheet::Phase phase; // while not completed
        QString statusText;
        std::optional<ClaudeCredential> credential;
    };
    const Case cases[] = {
        {"host-only cookie, one organization", "sessionKey=sk-one; Path=/", 200, R"([{"uuid":"org-a","name":"Team A"}])",
         ClaudeSignInSheet::Phase::web, QStringLiteral("Loading organizations…"),
         ClaudeCredential{"sk-one", "org-a", "Team A"}},
        {"Domain cookie, two organizations", "sessionKey=sk-two; Domain=127.0.0.1; Path=/", 200,
         R"([{"uuid":"a","name":"A"},{"uuid":"b","name":"B"}])", ClaudeSignInSheet::Phase::orgs,
         QStringLiteral("Choose an organization."), std::nullopt},
        {"no organization", "sessionKey=sk-none; Path=/", 200, "[]", ClaudeSignInSheet::Phase::manual,
         QStringLiteral("No organizations found for that session."), std::nullopt},
        {"refused key", "sessionKey=sk-bad; Path=/", 401, "bad session", ClaudeSignInSheet::Phase::manual,
         QStringLiteral("Couldn't verify session: HTTP 401: bad session"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.setCookie = c.setCookie;
        service.orgStatus = c.status;
        service.orgBody = c.orgs;
        completed.reset();
        server.requests.clear();
        auto sheet = openSheet();
        EXPECT_EQ(sheet->status(), QStringLiteral("Log in to 127.0.0.1, then I'll pick up your session automatically."));
        ASSERT_TRUE(zvtest::waitUntil([&] { return completed || (!apiRequests().isEmpty() && !sheet->busy()); },
                                      engineWait));
        const QByteArray key = c.setCookie.mid(11, c.setCookie.indexOf(';') - 11);
        ASSERT_EQ(apiRequests().size(), 1);
        EXPECT_EQ(apiRequests()[0].value("Cookie"), "sessionKey=" + key);
        EXPECT_EQ(completed, c.credential);
        EXPECT_EQ(sheet->phase(), c.phase);
        EXPECT_EQ(sheet->status(), c.statusText);
        EXPECT_FALSE(sheet->model()->isPolling());
        if (c.phase == ClaudeSignInSheet::Phase::orgs) {
            EXPECT_EQ(sheet->selectedOrg(), QStringLiteral("a"));
            EXPECT_EQ(sheet->orgPicker()->currentText(), QStringLiteral("A"));
            sheet->orgPicker()->setCurrentIndex(1);
            ASSERT_TRUE(sheet->useOrgButton()->isDefault());
            sheet->useOrgButton()->click();
            EXPECT_EQ(completed, (ClaudeCredential{QString::fromLatin1(key), "b", "B"}));
        }
    }
    EXPECT_EQ(cancels, 0);
}

TEST_F(SignInTest, ThePageIsDrawnInsideTheSheet)
{
    auto sheet = openSheet();
    bool painted = false;
    QObject::connect(sheet->model(), &WebSignInModel::painted, sheet.get(), [&] { painted = true; });
    ASSERT_TRUE(zvtest::waitUntil([&] { return painted; }, engineWait));
    EXPECT_NE(sheet->webView()->clientWindow(), 0u);
    // The page's own background shows in the middle of the sheet's web area.
    const QPoint centre = sheet->webView()->mapToGlobal(sheet->webView()->rect().center());
    bool green = false;
    zvtest::waitUntil(
        [&] {
            const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
            green = !shot.isNull() && shot.pixelColor(0, 0) == QColor(0x33, 0xcc, 0x66);
            return green;
        },
        10s);
    EXPECT_TRUE(green);
}

TEST_F(SignInTest, APopupGetsAWindowOfItsOwnAndTheSignInCompletes)
{
    service.loginBody = "<html><body><script>window.open('/popup', 'login')</script></body></html>";
    service.setCookie = "sessionKey=sk-popup; Path=/";
    service.loginSetsCookie = false; // only the popup's page signs in
    auto sheet = openSheet();
    ASSERT_TRUE(zvtest::waitUntil([&] { return completed.has_value(); }, engineWait));
    EXPECT_EQ(completed, (ClaudeCredential{"sk-popup", "org-a", "Team A"}));
    // The popup window, while the engine still runs.
    QProcess xdotool;
    xdotool.start("xdotool", {"search", "--onlyvisible", "--name", "^Sign In$", "getwindowgeometry"});
    xdotool.waitForFinished(10000);
    const QString geometry = QString::fromUtf8(xdotool.readAllStandardOutput());
    EXPECT_TRUE(geometry.contains(QStringLiteral("Geometry: 480x660"))) << geometry.toStdString();
}

TEST(SignInPlatform, UnderWithServicesTheTestsRunOnItsXDisplay)
{
    if (!zvtest::serviceAvailable("x11"))
        GTEST_SKIP() << "no X display: run through scripts/with-services --x11 (or --all)";
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

// A stand-in for the engine program: a shell script.
QString script(const QTemporaryDir& dir, const char* name, const QByteArray& body)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    zvtest::writeFile(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

TEST_F(SignInTest, AnEngineThatCannotShowThePageIsExplainedAndPastingStillWorks)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QString tool;
        std::chrono::milliseconds loadTimeout;
        QString reason;
        bool asRootWithSandbox = false;
    };
    QList<Case> cases = {
        {"missing", "/nonexistent/zorvat-signin", 60s, "zorvat-signin could not be started ("},
        {"ends at once", script(dir, "ends", "exit 3"), 60s, "the web engine ended (status 3)"},
        {"never draws", script(dir, "silent", "exec cat >/dev/null"), 2s, "it did not load within 2 seconds"},
    };
    if (::geteuid() == 0)
        cases.append({"as root without the sandbox switch", QStringLiteral(ZV_SIGNIN_TOOL), 60s,
                      "the web engine does not run as root unless QTWEBENGINE_DISABLE_SANDBOX=1 is set", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asRootWithSandbox)
            qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        completed.reset();
        auto sheet = openSheet(c.tool, c.loadTimeout);
        if (c.asRootWithSandbox)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        ASSERT_TRUE(zvtest::waitUntil([&] { return sheet->engineMessage()->isVisible(); }, engineWait));
        EXPECT_TRUE(sheet->engineMessage()->text().startsWith(QStringLiteral("The login page can't be shown: ") +
                                                             c.reason))
            << sheet->engineMessage()->text().toStdString();
        EXPECT_FALSE(sheet->webView()->isVisible());
        sheet->footerButton()->click();
        ASSERT_EQ(sheet->phase(), ClaudeSignInSheet::Phase::manual);
        sheet->manualField()->setText(QStringLiteral("sk-pasted"));
        sheet->continueButton()->click();
        ASSERT_TRUE(zvtest::waitUntil([&] { return completed.has_value(); }, 10s));
        EXPECT_EQ(completed, (ClaudeCredential{"sk-pasted", "org-a", "Team A"}));
    }
}

TEST_F(SignInTest, APastedKeyOfOtherCharactersIsRefusedBeforeAnythingIsSent)
{
    auto sheet = openSheet(QStringLiteral("/nonexistent/zorvat-signin"));
    sheet->footerButton()->click();
    ASSERT_EQ(sheet->phase(), ClaudeSignInSheet::Phase::manual);
    EXPECT_EQ(sheet->footerButton()->text(), QStringLiteral("Use embedded login"));
    for (const char* key : {"a b", "k;other=1", "k\r\nX-Injected: 1", "\"quoted\"", "back\\slash", "ключ"}) {
        SCOPED_TRACE(key);
        sheet->manualField()->setText(QString::fromUtf8(key));
        ASSERT_TRUE(sheet->continueButton()->isEnabled());
        sheet->continueButton()->click();
        EXPECT_TRUE(sheet->status().startsWith(QStringLiteral("Couldn't verify session: ")));
        EXPECT_FALSE(sheet->busy());
        EXPECT_EQ(sheet->phase(), ClaudeSignInSheet::Phase::manual);
    }
    QTest::qWait(200);
    EXPECT_TRUE(server.requests.isEmpty());

    // A good key with spaces and a line break around it is checked without them.
    sheet->manualField()->setText(QStringLiteral("  sk-pasted\n"));
    sheet->continueButton()->click();
    EXPECT_EQ(sheet->continueButton()->text(), QStringLiteral("Checking…"));
    EXPECT_FALSE(sheet->continueButton()->isEnabled());
    ASSERT_TRUE(zvtest::waitUntil([&] { return completed.has_value(); }, 10s));
    EXPECT_EQ(completed, (ClaudeCredential{"sk-pasted", "org-a", "Team A"}));
}

// Every process in the process group the engine program leads.
QList<qint64> processGroup(qint64 leader)
{
    QList<qint64> out;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ppid pgrp …; comm may hold spaces, so read after the last ')'.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == leader)
            out << pid;
    }
    return out;
}

TEST_F(SignInTest, NothingOfTheEngineOutlivesTheSheet)
{
    auto sheet = openSheet();
    ASSERT_TRUE(zvtest::waitUntil([&] { return completed.has_value(); }, engineWait));
    const qint64 engine = sheet->model()->processId();
    ASSERT_GT(engine, 0);
    EXPECT_GE(processGroup(engine).size(), 2); // the program and the engine's helpers
    sheet.reset();
    EXPECT_TRUE(zvtest::waitUntil([&] { return processGroup(engine).isEmpty(); }, 20s))
        << processGroup(engine).size() << " left";
}

TEST(SignInLinking, TheApplicationDoesNotLinkTheWebEngine)
{
    QProcess readelf;
    readelf.start("readelf", {"-d", QStringLiteral(ZV_BINARY_DIR "/zorvat")});
    ASSERT_TRUE(readelf.waitForFinished(10000));
    const QString needed = QString::fromUtf8(readelf.readAllStandardOutput());
    ASSERT_TRUE(needed.contains(QStringLiteral("libQt6Widgets")));
    EXPECT_FALSE(needed.contains(QStringLiteral("WebEngine"))) << needed.toStdString();
}

TEST_F(SignInTest, ThePaneAddsASignedInAccountAndRemovesItWithItsCredential)
{
    ZV_REQUIRE_KEYRING(shared);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.plist"));
    GlobalSettings global(defaults);
    AnthropicSettings settings(defaults, &global);
    AnthropicSettingsView::Dependencies d;
    d.signIn = deps();
    AnthropicSettingsView pane(settings, global, d);
    pane.show();

    pane.accountsSection()->addButton()->click();
    ASSERT_TRUE(pane.showSignIn());
    ASSERT_TRUE(zvtest::waitUntil([&] { return !pane.showSignIn(); }, engineWait));
    ASSERT_EQ(settings.accounts().size(), 2);
    const QString id = settings.accounts()[1].id;
    EXPECT_EQ(settings.accounts()[1].label, QStringLiteral("Team A"));
    EXPECT_EQ(CredentialStore::load(id), (ClaudeCredential{"sk-ant-test", "org-a", "Team A"}));

    pane.accountsSection()->rows()[1]->removeButton()->click();
    QMessageBox* box = pane.accountsSection()->removalConfirmation();
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QStringLiteral("Remove Account"))
            b->click();
    ASSERT_TRUE(zvtest::waitUntil([&] { return settings.accounts().size() == 1; }, 30s));
    EXPECT_FALSE(CredentialStore::exists(id));
    ASSERT_EQ(settings.accounts().size(), 1);
    EXPECT_NE(settings.accounts()[0].id, id);
}

} // namespace
