// The General pane, offscreen, on private defaults, autostart folder and a
// local update feed.

#include "GeneralTestSupport.h"
#include "app/GeneralSettingsView.h"
#include "app/LoginItem.h"
#include "app/SettingsWindowController.h"
#include "app/UpdateController.h"
#include "platform/ActivationPolicy.h"
#include "platform/AutostartEntry.h"
#include "platform/StandardUpdaterController.h"
#include "settings/ToggleSwitch.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Fixture for each pane test. It sets up private defaults and an XDG home, captures log lines, and
// runs a local HTTP server that stands in for the update feed. It also builds an UpdateController
// that points at that server and makes it the shared one. Members are destroyed in reverse order,
// so the log capture and the scoped defaults outlive the server.
struct PaneFixture {
    gentest::ScopedDefaults scoped;
    gentest::LogCapture log;
    QTcpServer feed;
    // Counts accepted connections, not parsed requests. ButtonsReachTheirServices waits for this
    // to become exactly 1.
    int feedRequests = 0;
    std::unique_ptr<UpdateController> updates;

    PaneFixture()
    {
        // Port 0 lets the system pick a free port. serverPort() reads that port when the feed URL
        // is built below, so listen must come first.
        feed.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&feed, &QTcpServer::newConnection, [this] {
            // Drains every pending connection, since one newConnection signal can stand for more
            // than one.
            while (QTcpSocket* s = feed.nextPendingConnection()) {
                ++feedRequests;
                // The socket is also the context object, so this handler goes away with the
                // socket.
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                    // The request is read and dropped unparsed. Every connection gets the same
                    // reply, whose feed version 0.0.1 is lower than the "0.1.0" given to the
                    // controller below.
                    s->readAll();
                    const QByteArray body = R"({"version": "0.0.1", "downloadPage": "https://zorvat.example/"})";
                    // Content-Length and "Connection: close" mark where the body ends.
                    // disconnectFromHost then closes the socket once the queued bytes are written.
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                             + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
        // The controller uses the scoped defaults and the feed's chosen port. setSharedForTesting
        // makes the pane reach this instance.
        updates = std::make_unique<UpdateController>(
            QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(feed.serverPort())), "0.1.0", scoped.defaults());
        UpdateController::setSharedForTesting(updates.get());
    }
    // Teardown runs in this order. Dialogs opened by a test are closed first, while the controller
    // still exists. The controller is released next. The activation policy is set back to
    // Accessory, because the dock test changes it.
    ~PaneFixture()
    {
        gentest::closeAllDialogs();
        updates.reset();
        ActivationPolicy::shared().set(ActivationPolicyKind::Accessory);
    }
};

// Screenshot folder under the build tree, created on each call if it is missing.
QString screens()
{
    const QString dir = QStringLiteral(ZV_BINARY_DIR "/tests/general-screens");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// The Launch at Login switch mirrors the autostart file in both directions. The file is written
// before the pane exists, so the pane must read the state when it is built.
TEST(GeneralPane, LaunchAtLoginFollowsTheAutostartEntry)
{
    PaneFixture f;
    // Registered elsewhere before the pane opens: the switch shows it.
    ASSERT_TRUE(LoginItem::apply(true));
    GeneralSettingsView pane;
    EXPECT_TRUE(pane.launchAtLogin());
    EXPECT_TRUE(pane.launchAtLoginSwitch()->isChecked());
    // A click goes through the pane to LoginItem: turning off deletes the entry file, and turning
    // on writes it again.
    pane.launchAtLoginSwitch()->click();
    EXPECT_FALSE(pane.launchAtLogin());
    EXPECT_FALSE(QFile::exists(AutostartEntry::defaultPath()));
    pane.launchAtLoginSwitch()->click();
    EXPECT_TRUE(pane.launchAtLogin());
    EXPECT_TRUE(QFile::exists(AutostartEntry::defaultPath()));
    // Removed behind the pane's back: showing the pane reads it again.
    QFile::remove(AutostartEntry::defaultPath());
    // The file was deleted outside the pane, so show() must read the state again and uncheck the
    // switch.
    pane.show();
    EXPECT_FALSE(pane.launchAtLoginSwitch()->isChecked());
    // None of these changes may log a failure line.
    EXPECT_TRUE(f.log.lines.isEmpty());
}

// The autostart folder is made read-only (0555), so writing the entry fails. The pane must log
// exactly one line and show the switch as off again.
TEST(GeneralPane, FailedLoginChangeLogsAndPutsTheSwitchBack)
{
    PaneFixture f;
    GeneralSettingsView pane;
    const QString folder = f.scoped.configHome() + "/autostart";
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    {
        // The capabilities are dropped only around the click. Without this, a run as root would
        // still write into the 0555 folder and the click would succeed.
        gentest::ScopedNoFileOverride noOverride;
        ASSERT_TRUE(noOverride.ok());
        pane.launchAtLoginSwitch()->click();
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_FALSE(pane.launchAtLogin());
    EXPECT_FALSE(pane.launchAtLoginSwitch()->isChecked());
    ASSERT_EQ(f.log.lines.size(), 1);
    EXPECT_TRUE(f.log.lines[0].startsWith("zorvat: Launch at Login change failed: "));
}

// The dock switch stores its state as a bool under "app.showDock". It also sets the activation
// policy: on gives Regular, off gives Accessory.
TEST(GeneralPane, DockSwitchStoresTheWishAndSetsThePolicy)
{
    PaneFixture f;
    GeneralSettingsView pane;
    ASSERT_FALSE(SettingsWindowController::shared().isOpen());
    EXPECT_FALSE(pane.showDock());
    pane.showDockSwitch()->click();
    EXPECT_EQ(f.scoped.defaults().object("app.showDock"), QVariant(true));
    EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicyKind::Regular);
    pane.showDockSwitch()->click();
    EXPECT_EQ(f.scoped.defaults().object("app.showDock"), QVariant(false));
    EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicyKind::Accessory);
    // A stored wish shows when the pane is shown again.
    f.scoped.defaults().set("app.showDock", true);
    pane.show();
    EXPECT_TRUE(pane.showDockSwitch()->isChecked());
}

// The automatic-updates switch sets the updater's option and the "update.automaticChecks" default
// at once.
TEST(GeneralPane, AutomaticUpdatesSwitchChangesTheOptionAtOnce)
{
    PaneFixture f;
    Updater& updater = f.updates->controller().updater();
    {
        // The first pane lives only in this scope. The second pane is built after it is destroyed
        // and still shows the option on, so the state is held outside the pane.
        GeneralSettingsView pane;
        EXPECT_FALSE(pane.autoUpdateSwitch()->isChecked());
        pane.autoUpdateSwitch()->click();
        EXPECT_TRUE(updater.automaticallyChecksForUpdates());
        EXPECT_EQ(f.scoped.defaults().object("update.automaticChecks"), QVariant(true));
    }
    GeneralSettingsView reopened;
    EXPECT_TRUE(reopened.autoUpdateSwitch()->isChecked());
    reopened.autoUpdateSwitch()->click();
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
}

// Each button reaches the service behind it: the update check, the export and import panels, and
// the quit label.
TEST(GeneralPane, ButtonsReachTheirServices)
{
    PaneFixture f;
    GeneralSettingsView pane;
    EXPECT_EQ(pane.checkForUpdatesButton()->text(), "Check for Updates…");
    pane.checkForUpdatesButton()->click();
    // The first wait, up to 5s, shows that the check reached the local feed once. The second shows
    // that the controller's user driver put up a window.
    EXPECT_TRUE(zvtest::waitUntil([&] { return f.feedRequests == 1; }, 5s));
    EXPECT_TRUE(zvtest::waitUntil([&] { return f.updates->controller().userDriver().currentWindow(); }, 5s));
    // The update window is closed so that only the file panels are open from here on.
    gentest::closeAllDialogs();

    pane.exportButton()->click();
    auto* panel = gentest::findVisible<QFileDialog>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), "Export ZorVat Settings");
    panel->reject();
    // Lets the rejected panel finish closing before the import panel is looked up, so findVisible
    // cannot return the old export panel.
    QApplication::processEvents();
    pane.importButton()->click();
    panel = gentest::findVisible<QFileDialog>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), "Import ZorVat Settings");
    panel->reject();
    QApplication::processEvents();

    EXPECT_EQ(pane.quitButton()->text(), "Quit ZorVat");
}

// Checks the About labels and the install hint, then saves a screenshot of the pane.
TEST(GeneralPane, AboutHintAndScreenshot)
{
    PaneFixture f;
    GeneralSettingsView pane;
    auto* version = pane.findChild<QLabel*>("appVersion");
    ASSERT_TRUE(version);
    // The version label comes from the ZORVAT_VERSION build macro.
    EXPECT_EQ(version->text(), QStringLiteral("Version " ZORVAT_VERSION));
    auto* name = pane.findChild<QLabel*>("appName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), GeneralSettingsView::appName());
    // The test executable is not in an install folder: the hint and its button show.
    ASSERT_TRUE(pane.installHint());
    EXPECT_TRUE(pane.installHintLabel()->text().startsWith("ZorVat isn’t in your bin folder"));
    EXPECT_EQ(pane.revealButton()->text(), "Reveal in File Manager");
    QStringList texts;
    for (QLabel* l : pane.findChildren<QLabel*>())
        texts << l->text();
    // Every section title and switch label must appear as the exact text of some QLabel in the
    // pane.
    for (const char* t : {"Startup", "Updates", "Settings File", "About", "Status-strip system & usage monitor",
                          "Launch at Login", "Show in Taskbar", "Automatically Check for Updates"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
    // A width of 460 and the height from sizeHint give a fixed shot size. processEvents lets
    // layout and painting happen before grab().
    pane.resize(460, pane.sizeHint().height());
    pane.show();
    QApplication::processEvents();
    EXPECT_TRUE(pane.grab().save(screens() + "/general-pane.png"));
}
