// The updater against a feed server of our own on 127.0.0.1.

#include "GeneralTestSupport.h"
#include "app/UpdateController.h"
#include "platform/StandardUpdaterController.h"

#include "../usage/WebTestServer.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Answers every request with one fixed HTTP response.
class FeedServer : public QObject {
public:
    // Listens on loopback port 0, so the system picks a free port. Each accepted socket buffers
    // what it reads until the blank line that ends the request headers. It then answers with the
    // current `status` and `body`, sends `Content-Length` and `Connection: close`, and
    // disconnects. The path and any request body are never looked at.
    FeedServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    request_ += s->readAll();
                    // A request that arrives in several pieces waits here until its header block
                    // is whole, so it is counted and answered once.
                    if (!request_.contains("\r\n\r\n"))
                        return;
                    // Tests compare this against the number of checks they started, for example
                    // exactly 1 after one manual check.
                    ++requests;
                    s->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Disconnecting after the write marks where the response ends. The
                    // `disconnected` connection below then frees the socket with `deleteLater`.
                    s->disconnectFromHost();
                    request_.clear();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // The port is read after `listen`, so the URL carries the port the system chose.
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server_.serverPort())); }

    // These public fields are read when each response is written, so a test can set them any time
    // before it starts a check.
    QByteArray status = "200 OK";
    QByteArray body;
    int requests = 0;

private:
    QTcpServer server_;
    QByteArray request_;
};

// Catches what the application opens in the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Registering for `https` sends every `https` URL opened through `QDesktopServices` to `open`
    // instead of a browser. The destructor removes the handler so later tests get the default
    // behaviour back.
    UrlCatcher() { QDesktopServices::setUrlHandler("https", this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("https"); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Members are built in the order listed, so the defaults and the log capture exist before the
// server and the controller, and outlive them. The controller is held by pointer so the destructor
// can close dialogs before it is destroyed.
struct Fixture {
    gentest::ScopedDefaults scoped;
    gentest::LogCapture log;
    FeedServer server;
    std::unique_ptr<UpdateController> controller;

    explicit Fixture(const QString& version = "1.0.0")
    {
        controller = std::make_unique<UpdateController>(server.url(), version, scoped.defaults());
        // `shared()` now returns this controller. Tests that build a second controller point the
        // override back at this one before they finish.
        UpdateController::setSharedForTesting(controller.get());
    }
    ~Fixture()
    {
        // Closes any message box the controller's driver left open while the controller still
        // exists.
        gentest::closeAllDialogs();
        controller.reset();
    }
    Updater& updater() { return controller->controller().updater(); }
    // Starts one check and waits up to 10 s for `cycleFinished`. It returns false on timeout. With
    // `userInitiated` true the check goes through the controller's `checkForUpdates`, which is the
    // path that shows windows. With false it goes through the updater's background check.
    bool checkAndWait(bool userInitiated)
    {
        bool done = false;
        QObject::connect(&updater(), &Updater::cycleFinished, [&] { done = true; });
        if (userInitiated)
            controller->controller().checkForUpdates();
        else
            updater().checkForUpdatesInBackground();
        return zvtest::waitUntil([&] { return done; }, 10s);
    }
};

} // namespace

// A manual check that finds 1.2.0 while running 1.0.0 should show the notes and both versions. Its
// default button should open the download page, and the check date should be recorded.
TEST(Updater, ManualCheckShowsTheNewerVersionAndOpensItsPage)
{
    Fixture f("1.0.0");
    UrlCatcher catcher;
    f.server.body = R"({"version": "1.2.0", "downloadPage": "https://zorvat.example/download", "notes": "Faster."})";
    ASSERT_TRUE(f.checkAndWait(true));
    EXPECT_EQ(f.server.requests, 1);
    QMessageBox* box = f.controller->controller().userDriver().currentWindow();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "A new version of ZorVat is available!");
    EXPECT_TRUE(box->informativeText().contains("ZorVat 1.2.0 is now available")) << box->informativeText().toStdString();
    EXPECT_TRUE(box->informativeText().contains("you have 1.0.0"));
    EXPECT_EQ(box->detailedText(), "Faster.");
    // A successful check writes nothing to the log.
    EXPECT_TRUE(f.log.lines.isEmpty()) << f.log.lines.join('\n').toStdString();
    auto* open = qobject_cast<QPushButton*>(box->defaultButton());
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(), "Open Download Page");
    open->click();
    // Lets any work queued by the click run before the caught URLs are counted.
    QApplication::processEvents();
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl("https://zorvat.example/download"));
    EXPECT_TRUE(f.updater().lastUpdateCheckDate().has_value());
}

TEST(Updater, UpToDateShowsItOnlyWhenAskedAndLogsNothing)
{
    Fixture f("1.2.0");
    // The feed says "1.2" while 1.2.0 is installed. Trailing zero parts compare equal, so this
    // counts as up to date.
    f.server.body = R"({"version": "1.2", "downloadPage": "https://zorvat.example/download"})";
    // The background check finds nothing new and shows no window. The manual check right after
    // shows the up-to-date message.
    ASSERT_TRUE(f.checkAndWait(false));
    EXPECT_EQ(f.controller->controller().userDriver().currentWindow(), nullptr);
    ASSERT_TRUE(f.checkAndWait(true));
    QMessageBox* box = f.controller->controller().userDriver().currentWindow();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "You’re up to date!");
    EXPECT_TRUE(f.log.lines.isEmpty());
}

// Each case gets a fresh fixture, so the log, the request count and the server's answer start
// clean.
TEST(Updater, FailingFeedsLogTheCheckErrorAndNothingElse)
{
    const struct {
        const char* name;
        QByteArray status;
        QByteArray body;
    } cases[] = {
        {"not found", "404 Not Found", "{}"},
        {"server error", "500 Internal Server Error", ""},
        {"not JSON", "200 OK", "<html>"},
        {"no version", "200 OK", R"({"downloadPage": "https://zorvat.example/"})"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.server.status = c.status;
        f.server.body = c.body;
        // A background check with a bad feed must log exactly one error line and show no window.
        ASSERT_TRUE(f.checkAndWait(false)) << c.name;
        ASSERT_EQ(f.log.lines.size(), 1) << c.name;
        EXPECT_TRUE(f.log.lines[0].startsWith("[ZorVat] update check finished with error: ")) << c.name;
        // The prefix is 43 characters, so a size above 45 means some error text follows it.
        EXPECT_GT(f.log.lines[0].size(), 45) << c.name;
        EXPECT_EQ(f.controller->controller().userDriver().currentWindow(), nullptr) << c.name;
    }
    // Nobody listening at all; asked by the user, the error window shows too.
    Fixture f;
    // Port 1 on loopback is expected to have no listener, so the connection fails. This controller
    // shares the fixture's defaults, and its log lands in `f.log`.
    auto closed = std::make_unique<UpdateController>(QUrl("http://127.0.0.1:1/feed.json"), "1.0.0", f.scoped.defaults());
    UpdateController::setSharedForTesting(closed.get());
    bool done = false;
    QObject::connect(&closed->controller().updater(), &Updater::cycleFinished, [&] { done = true; });
    closed->controller().checkForUpdates();
    ASSERT_TRUE(zvtest::waitUntil([&] { return done; }, 10s));
    ASSERT_EQ(f.log.lines.size(), 1);
    EXPECT_TRUE(f.log.lines[0].startsWith("[ZorVat] update check finished with error: "));
    ASSERT_TRUE(closed->controller().userDriver().currentWindow());
    EXPECT_EQ(closed->controller().userDriver().currentWindow()->text(), "Update Error!");
    // Dialogs are closed and this controller destroyed before the override goes back to the
    // fixture's controller, so the override never points at a dead object.
    gentest::closeAllDialogs();
    closed.reset();
    UpdateController::setSharedForTesting(f.controller.get());
}

// A feed that never ends (chunked) is dropped once past its cap, and the
// server gets to send little more than the cap and the socket buffers.
TEST(Updater, AnEndlessFeedIsCutOffEarly)
{
    Fixture f;
    // `1 << 30` is 1073741824 bytes on offer, far more than any feed cap.
    webtest::StreamServer endless(qint64(1) << 30);
    auto controller = std::make_unique<UpdateController>(QUrl(endless.origin() + "/feed.json"), "1.0.0",
                                                         f.scoped.defaults());
    UpdateController::setSharedForTesting(controller.get());
    bool done = false;
    QObject::connect(&controller->controller().updater(), &Updater::cycleFinished, [&] { done = true; });
    controller->controller().updater().checkForUpdatesInBackground();
    // Waits for both the check to finish and the server to stop streaming, so `sent()` below is
    // final.
    ASSERT_TRUE(zvtest::waitUntil([&] { return done && endless.ended(); }, 90s));
    ASSERT_EQ(f.log.lines.size(), 1);
    EXPECT_TRUE(f.log.lines[0].endsWith("The update feed is too large.")) << f.log.lines[0].toStdString();
    // `16 << 20` is 16777216 bytes, the bound this test puts on the cap plus socket buffering.
    EXPECT_LT(endless.sent(), qint64(16) << 20) << "the whole body went out";
    controller.reset();
    UpdateController::setSharedForTesting(f.controller.get());
}

TEST(Updater, AnInsecureDownloadPageAbortsAndIsNeverOpened)
{
    Fixture f("1.0.0");
    UrlCatcher catcher;
    // A newer version whose download page uses plain http is rejected. Two lines are logged, the
    // abort first and then the check error, and nothing is opened.
    f.server.body = R"({"version": "9.0", "downloadPage": "http://zorvat.example/download"})";
    ASSERT_TRUE(f.checkAndWait(false));
    ASSERT_EQ(f.log.lines.size(), 2);
    EXPECT_TRUE(f.log.lines[0].startsWith("[ZorVat] update aborted: "));
    EXPECT_TRUE(f.log.lines[1].startsWith("[ZorVat] update check finished with error: "));
    EXPECT_EQ(f.controller->controller().userDriver().currentWindow(), nullptr);
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST(Updater, AutomaticCheckOptionPersists)
{
    gentest::ScopedDefaults scoped;
    {
        // This controller is destroyed at the end of the block, before the defaults are flushed
        // and reread.
        UpdateController c(QUrl("http://127.0.0.1:1/"), "1.0", scoped.defaults());
        EXPECT_FALSE(c.controller().updater().automaticallyChecksForUpdates()); // off until asked
        c.controller().updater().setAutomaticallyChecksForUpdates(true);
    }
    // Writes the defaults to their file so a second `UserDefaults` on the same path sees the
    // stored option.
    ASSERT_TRUE(scoped.defaults().flush());
    UserDefaults reread(scoped.defaults().path());
    EXPECT_EQ(reread.object("update.automaticChecks"), QVariant(true));
    UpdateController again(QUrl("http://127.0.0.1:1/"), "1.0", reread);
    EXPECT_TRUE(again.controller().updater().automaticallyChecksForUpdates());
    again.controller().updater().setAutomaticallyChecksForUpdates(false);
    // A set through the updater shows up in `reread` at once, without a flush.
    EXPECT_EQ(reread.object("update.automaticChecks"), QVariant(false));
}

// The application's own updater lives as long as the process; the standard
// domain it keeps its keys in may be replaced under it (as every test does).
TEST(UpdateController, TheApplicationsUpdaterUsesTheStandardDomainOfTheMoment)
{
    // Clears any override left by earlier tests.
    UpdateController::setSharedForTesting(nullptr);
    // The second date is three days after the first, so the two can be told apart.
    const QDateTime first = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QDateTime second = first.addDays(3);
    gentest::ScopedDefaults outer;
    outer.defaults().set("update.lastCheckDate", first);
    Updater& updater = UpdateController::shared().controller().updater();
    EXPECT_EQ(updater.lastUpdateCheckDate(), std::optional<QDateTime>(first));
    {
        // Replaces the current standard domain. The updater is expected to read the date from
        // whichever domain is current.
        gentest::ScopedDefaults inner; // the domain above is gone now
        inner.defaults().set("update.lastCheckDate", second);
        EXPECT_EQ(updater.lastUpdateCheckDate(), std::optional<QDateTime>(second));
        updater.setAutomaticallyChecksForUpdates(false);
        EXPECT_EQ(inner.defaults().object("update.automaticChecks"), QVariant(false));
    }
    // With the inner domain gone the outer one is current again, and the first date comes back.
    EXPECT_EQ(updater.lastUpdateCheckDate(), std::optional<QDateTime>(first)); // reloaded from its file
}

TEST(Updater, FeedParsingAndVersionOrder)
{
    // Parts compare as numbers, so 10 is above 9. Missing trailing parts count as equal only when
    // the extra parts are zero, so "0.1.1" is newer than "0.1".
    EXPECT_TRUE(Updater::isNewer("1.10", "1.9"));
    EXPECT_TRUE(Updater::isNewer("0.1.1", "0.1"));
    EXPECT_FALSE(Updater::isNewer("1.0", "1.0.0"));
    EXPECT_FALSE(Updater::isNewer("0.9.9", "1.0"));
    // `parseFeed` returns a `QString` error for a non-object or an unparsable version, and an
    // `UpdateItem` otherwise. The version is trimmed.
    EXPECT_TRUE(std::holds_alternative<QString>(Updater::parseFeed("[]")));
    EXPECT_TRUE(std::holds_alternative<QString>(Updater::parseFeed(R"({"version": "abc"})")));
    const auto ok = Updater::parseFeed(R"({"version": " 2.0.1 ", "downloadPage": "https://a.b/c"})");
    ASSERT_TRUE(std::holds_alternative<UpdateItem>(ok));
    EXPECT_EQ(std::get<UpdateItem>(ok).version, "2.0.1");
    EXPECT_EQ(Updater::defaultFeedURL().scheme(), "https");
}

TEST(UpdateController, InstallLocationHint)
{
    // Only an executable sitting directly in `/usr/bin`, `/usr/local/bin` or the home's
    // `.local/bin` gets no hint. Subfolders and paths that are not normalized do get the hint.
    const QString home = "/home/ann";
    const struct {
        const char* exe;
        bool hint;
    } cases[] = {
        {"/usr/bin/zorvat", false},
        {"/usr/local/bin/zorvat", false},
        {"/home/ann/.local/bin/zorvat", false},
        {"/usr/local/bin/sub/zorvat", true},
        {"/home/ann/build/zorvat", true},
        {"/opt/zorvat/zorvat", true},
        {"/usr/bin/../bin/zorvat", true}, // plain comparison of the folder as written
    };
    for (const auto& c : cases) {
        const auto hint = UpdateController::installLocationHint(c.exe, home);
        EXPECT_EQ(hint.has_value(), c.hint) << c.exe;
        if (hint) {
            EXPECT_EQ(*hint, "ZorVat isn’t in your bin folder, so it may not be able to update itself in place. "
                             "Move ZorVat to /usr/local/bin and reopen it.");
        }
    }
}

// A file manager of our own on the session bus (scripts/with-services gives one).
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    // Records the URIs it is asked to show. The second argument is ignored.
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// Receives `file` URLs opened through `QDesktopServices`, so an opened folder is recorded instead
// of shown.
class FolderCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

TEST(UpdateController, RevealShowsTheExecutableOrOpensItsFolder)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A test run without a session bus is skipped.
    if (!bus.isConnected())
        GTEST_SKIP() << "needs a session bus (run through scripts/with-services)";
    gentest::ScopedDefaults scoped;
    UpdateController c(QUrl("http://127.0.0.1:1/"), "1.0", scoped.defaults());
    const QString exe = QCoreApplication::applicationFilePath();
    FolderCatcher folders;
    QDesktopServices::setUrlHandler("file", &folders, "open");

    // No file manager answers: its folder is opened.
    c.revealInFinder();
    // No file manager is registered, so the reveal falls back to opening the executable's folder.
    EXPECT_TRUE(zvtest::waitUntil([&] { return !folders.opened.isEmpty(); }, 10s));
    ASSERT_EQ(folders.opened.size(), 1);
    EXPECT_EQ(folders.opened[0], QUrl::fromLocalFile(QFileInfo(exe).absolutePath()));

    // A file manager on the bus is asked to show the executable itself.
    FakeFileManager fm;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &fm, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
    c.revealInFinder();
    EXPECT_TRUE(zvtest::waitUntil([&] { return !fm.shown.isEmpty(); }, 10s));
    // The predicate is never true, so this waits a fixed 200 ms. Any late duplicate call or extra
    // folder open then shows up in the counts below.
    zvtest::waitUntil([] { return false; }, 200ms);
    ASSERT_EQ(fm.shown.size(), 1);
    EXPECT_EQ(fm.shown[0], QUrl::fromLocalFile(exe).toString());
    // When the file manager answered, no second folder was opened.
    EXPECT_EQ(folders.opened.size(), 1);

    // Unregisters so the fake service and the handler do not outlive this test.
    bus.unregisterService("org.freedesktop.FileManager1");
    bus.unregisterObject("/org/freedesktop/FileManager1");
    QDesktopServices::unsetUrlHandler("file");
}

#include "UpdaterTest.moc"
