// The real application under Xvfb (scripts/with-services --x11): first and
// second launch, a second instance, SIGTERM, and the strip with fake modules
// driven by xdotool. Screenshots land in <build>/tests/app-screens/.

#include "FakeModule.h"
#include "DesktopTestSupport.h"
#include "TestSupport.h"
#include "framework/ModuleManager.h"
#include "platform/Popover.h"
#include "platform/SignalQuit.h"
#include "platform/StatusBar.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

using namespace zvtest::desktop;

QString screens() { return zvtest::desktop::screens("app"); }

// Captures the whole root window with ImageMagick's import, so popovers and menus outside the
// strip appear in the picture.
void screenshot(const QString& name)
{
    run(QStringLiteral("import"), {"-window", "root", screens() + "/" + name});
}

// Keys the first launch must have written. The test checks only that each is present; the two
// module switches are checked for value separately.
const char* const firstRunKeys[] = {
    "anthropic.interval", "app.showDock", "codex.interval", "combined.enabled", "combined.order",
    "combined.spacing", "cpu.color", "cpu.ecore", "cpu.interval", "cpu.label", "cpu.showGraph",
    "cpu.showPerCore", "cpu.showPerCoreBars", "cpu.showSingle", "cpu.showSingleBar", "cpu.splitCores",
    "global.bg", "global.fg", "global.labelSize", "global.mono", "global.text", "gpu.interval", "gpu.label",
    "mem.color", "mem.fg", "mem.interval", "mem.label", "module.anthropic.enabled",
    "module.claude_usage.enabled", "module.codex.enabled", "module.combined.enabled", "module.cpu.enabled",
    "module.gpu.enabled", "module.memory.enabled", "module.network.enabled", "net.displayMode",
    "net.displayStyle", "net.downColor", "net.fg", "net.interfaceMode", "net.label", "net.monochrome",
    "net.showNumbers", "net.upColor", "net.updateInterval",
};

// With no display available, the application must fail before opening anything: exit code 1 and
// exactly one newline-ended line on stderr that mentions "display".
TEST(EndToEnd, NoDisplayOneLineAndExitOne)
{
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = appEnvironment(dir);
    // Both are removed so that neither an X11 nor a Wayland connection can be found.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(binary(), {});
    // Ten seconds bounds the run, so a hang fails here instead of blocking the suite.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("display"))) << err.toStdString();
}

// The four phases share one temporary directory and must run in this order: the first launch
// writes defaults and opens settings, a second instance backs off while the first runs, SIGTERM
// ends the first, and the relaunch starts with the first launch's defaults already in place.
TEST(EndToEnd, FirstLaunchSecondInstanceSigtermSecondLaunch)
{
    ZV_REQUIRE_SERVICE("x11");
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::exists(binary()));
    QProcess first;
    first.setProcessEnvironment(appEnvironment(dir));
    first.start(binary(), {});
    ASSERT_TRUE(first.waitForStarted());

    // First launch: the first-run keys and app.hasLaunched are written and the settings window opens.
    ASSERT_TRUE(zvtest::waitUntil([&] { return !visibleWindows("^ZorVat Settings$").isEmpty(); }, 10s))
        << first.readAllStandardError().toStdString();
    // The key is polled rather than read once, because the window appearing does not by itself
    // show that the write has landed.
    ASSERT_TRUE(zvtest::waitUntil([&] { return domain(dir).contains("app.hasLaunched"); }, 5s));
    const QVariantMap d = domain(dir);
    EXPECT_EQ(d.value("app.hasLaunched"), QVariant(true));
    for (const char* key : firstRunKeys)
        EXPECT_TRUE(d.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(d.value("module.cpu.enabled"), QVariant(true));
    EXPECT_EQ(d.value("module.codex.enabled"), QVariant(false));
    screenshot(QStringLiteral("first-launch.png"));

    // A second instance exits at once, quietly, while the first runs.
    QProcess second;
    second.setProcessEnvironment(appEnvironment(dir));
    second.start(binary(), {});
    // Three seconds is enough for an instance that is expected to quit at once, long before the
    // first is stopped.
    ASSERT_TRUE(second.waitForFinished(3000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
    EXPECT_EQ(first.state(), QProcess::Running);

    // SIGTERM: an orderly quit with status 0.
    first.terminate();
    // On Unix, terminate() sends SIGTERM. NormalExit with code 0 means the app quit through its
    // own path instead of being killed by the signal.
    ASSERT_TRUE(first.waitForFinished(5000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    // Second launch: no window opens.
    QProcess again;
    again.setProcessEnvironment(appEnvironment(dir));
    again.start(binary(), {});
    ASSERT_TRUE(again.waitForStarted());
    // A predicate that never holds turns the wait into a 2-second pause, giving a settings window
    // time to show if the app were going to open one.
    zvtest::waitUntil([] { return false; }, 2s);
    EXPECT_EQ(again.state(), QProcess::Running);
    EXPECT_TRUE(visibleWindows("^ZorVat Settings$").isEmpty());
    again.terminate();
    ASSERT_TRUE(again.waitForFinished(5000));
    EXPECT_EQ(again.exitCode(), 0);
}

// The network item asks for the public address as it starts, first service
// first, falling through to the second. The application's proxy is a local
// server that only records the tunnels asked of it and refuses them.
TEST(EndToEnd, TheNetworkItemAsksTheAddressServicesInTurnAtStart)
{
    ZV_REQUIRE_SERVICE("x11");
    QTemporaryDir dir;
    // Listens on a free port chosen by the system; the port is read back below to build the proxy
    // URL.
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
    QStringList asked;
    // Each connection is answered once: its first request line is recorded, then a 502 is sent and
    // the connection closed. The app's request therefore fails, and it moves on to the next
    // service.
    QObject::connect(&proxy, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = proxy.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, &asked] {
                // readyRead can fire before the whole request line has arrived; returning early
                // leaves the bytes buffered until the next signal.
                if (!s->canReadLine())
                    return;
                asked << QString::fromLatin1(s->readLine()).trimmed();
                s->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
            });
            // deleteLater on disconnect frees each socket without deleting it inside its own
            // signal handler.
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    QProcessEnvironment env = appEnvironment(dir);
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(proxy.serverPort());
    // Both spellings of both variables are set, so the app goes through the local server whichever
    // one its network code reads.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
        env.insert(QString::fromLatin1(name), url);
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(binary(), {});
    ASSERT_TRUE(app.waitForStarted());

    // The result is kept rather than asserted at once, so the app is terminated even when the wait
    // fails; an ASSERT would return before terminate.
    const bool both = zvtest::waitUntil([&] { return asked.size() >= 2; }, 20s);
    app.terminate();
    app.waitForFinished(5000);
    ASSERT_TRUE(both) << asked.join(" | ").toStdString();
    // The space after the port makes the match exact on host and port, with the HTTP version
    // following. The order of the two checks pins which service is asked first.
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("CONNECT api.ipify.org:443 "))) << asked[0].toStdString();
    EXPECT_TRUE(asked[1].startsWith(QStringLiteral("CONNECT ifconfig.me:443 "))) << asked[1].toStdString();
}

// ---- the strip, with two fake modules in a child process ----

// Runs only when the strip test below starts this executable as its child.
TEST(StripHost, DISABLED_Run)
{
    // Only the child started by StripChild has this variable, so running disabled tests by hand
    // does not start a second shell.
    if (!qEnvironmentVariableIsSet("ZV_STRIP_HOST"))
        GTEST_SKIP() << "started by EndToEnd.StripClicks only";
    auto say = [](const QString& line) {
        // Each stdout line is one event of the report that StripChild::take reads. Flushing after
        // every line lets the parent see it while the child runs, not when the buffer fills.
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    };
    // Returns a factory. Each call builds a fresh 24-pixel FakeModule whose stop and popover close
    // are reported as "<event> <id>" lines.
    auto factory = [say](const QString& id, QColor colour) {
        return [say, id, colour] {
            auto* m = new FakeModule(id, colour);
            m->width = 24;
            m->onEvent = [say, id](const char* what) { say(QString::fromLatin1(what) + " " + id); };
            QObject::connect(m->detailPopover(), &Popover::didClose, [say, id] { say("popover-closed " + id); });
            return std::unique_ptr<MenubarModule>(m);
        };
    };
    // Both rows default to enabled, so loading starts both. Alpha comes first in the table, and
    // the strip test expects its cell at the right end.
    ModuleManager manager({{QStringLiteral("alpha"), QStringLiteral("Alpha"), true, factory("alpha", QColor(230, 60, 40))},
                           {QStringLiteral("beta"), QStringLiteral("Beta"), true, factory("beta", QColor(40, 120, 230))}},
                          UserDefaults::standard());
    // The manager is shared only while exec runs and is unshared after it returns, before
    // `manager` goes out of scope.
    ModuleManager::setShared(&manager);
    manager.loadEnabledModules();
    // Report what the shell shows, polling the widgets.
    QTimer poll;
    // Each flag records whether any popover or menu was showing at the previous tick. So
    // "popover-shown" and "menu" are said only on a change from none to some, and "menu-closed"
    // only on the change back.
    bool popoverShown = false, menuShown = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const QString& id : {QStringLiteral("alpha"), QStringLiteral("beta")}) {
            // A module switched off through the Modules menu is no longer live and yields null, so
            // it is skipped.
            auto* m = dynamic_cast<FakeModule*>(manager.liveModule(id));
            if (!m)
                continue;
            if (m->detailPopover()->isShown() && !popoverShown)
                say("popover-shown " + id);
            if (m->openMenu() && m->openMenu()->isVisible() && !menuShown)
                say("menu " + id);
        }
        bool anyPopover = false, anyMenu = false;
        for (const QString& id : manager.liveIds()) {
            auto* m = dynamic_cast<FakeModule*>(manager.liveModule(id));
            anyPopover |= m->detailPopover()->isShown();
            anyMenu |= m->openMenu() && m->openMenu()->isVisible();
        }
        if (!anyMenu && menuShown)
            say("menu-closed");
        popoverShown = anyPopover;
        menuShown = anyMenu;
    });
    // Polls every 20 ms; a popover or menu that appears and vanishes between two ticks is never
    // reported.
    poll.start(20);
    // The parent's terminate() ends up here. Quitting lets exec return, aboutToQuit stops every
    // module so the parent can read "stopped beta", and the test run ends with exit code 0.
    SignalQuit::install([] { QCoreApplication::quit(); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { manager.stopAll(); });
    // The parent waits for this line before it clicks anything.
    say("ready");
    QApplication::exec();
    ModuleManager::setShared(nullptr);
    say("exit");
}

// Starts this same test binary again as the strip host and collects its stdout, so the test can
// wait for each event the host reports.
class StripChild {
public:
    explicit StripChild(const QTemporaryDir& dir)
    {
        QProcessEnvironment env = appEnvironment(dir);
        env.insert(QStringLiteral("ZV_STRIP_HOST"), "1");
        env.insert(QStringLiteral("ZV_TEST_KEEP_PLATFORM"), "1");
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), "xcb");
        p.setProcessEnvironment(env);
        // /proc/self/exe is this executable. The filter selects the host test, and the also-run
        // flag is needed because the DISABLED_ prefix keeps it out of ordinary runs.
        p.start(QStringLiteral("/proc/self/exe"),
                {"--gtest_filter=StripHost.DISABLED_Run", "--gtest_also_run_disabled_tests"});
    }
    // Waits for a line of the child's report.
    bool expect(const QString& line, std::chrono::milliseconds timeout = 3s)
    {
        return zvtest::waitUntil([&] { return take(line); }, timeout);
    }
    bool take(const QString& line)
    {
        // New output is appended to what earlier reads left, so a line split across two reads is
        // found once its rest arrives.
        out += QString::fromUtf8(p.readAllStandardOutput());
        QStringList lines = out.split('\n');
        const int i = lines.indexOf(line);
        if (i < 0)
            return false;
        // Everything up to and including the match is dropped, so an earlier copy of a line cannot
        // satisfy a later wait. For example, "ready\nmenu alpha\n" becomes "menu alpha\n" after
        // take("ready").
        lines = lines.mid(i + 1);
        out = lines.join('\n');
        return true;
    }
    QProcess p;
    QString out;
};

// Builds one xdotool command; button 1 is left and 3 is right. With a key, the key is held around
// the click, for example "mousemove 1552 12 keydown ctrl click 1 keyup ctrl".
void click(int x, int y, const char* button = "1", const char* key = nullptr)
{
    QStringList args{"mousemove", QString::number(x), QString::number(y)};
    if (key)
        args << "keydown" << key;
    args << "click" << button;
    if (key)
        args << "keyup" << key;
    run(QStringLiteral("xdotool"), args);
}

TEST(EndToEnd, StripClicks)
{
    ZV_REQUIRE_SERVICE("x11");
    QTemporaryDir dir;
    StripChild child(dir);
    // The host reports ready just before entering its event loop; ten seconds allows for the
    // child's start-up.
    ASSERT_TRUE(child.expect("ready", 10s)) << child.p.readAllStandardError().toStdString();

    // The strip: a dock window at the top right, reserving the top row, on every desktop.
    QStringList ids;
    // ids is assigned inside the predicate so that the window found is still known after the wait.
    ASSERT_TRUE(zvtest::waitUntil([&] { return !(ids = visibleWindows("^ZorVat status strip$")).isEmpty(); }, 5s));
    const QString win = ids.first();
    const QString props = run(QStringLiteral("xprop"), {"-id", win});
    EXPECT_TRUE(props.contains("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DOCK")) << props.toStdString();
    // In EWMH terms, this reserves 24 pixels at the top edge, spanning x from 0 to 1599 across the
    // 1600-pixel screen.
    EXPECT_TRUE(props.contains("_NET_WM_STRUT_PARTIAL(CARDINAL) = 0, 0, 24, 0, 0, 0, 0, 0, 0, 1599, 0, 0")) << props.toStdString();
    EXPECT_TRUE(props.contains("_NET_WM_STRUT(CARDINAL) = 0, 0, 24, 0"));
    EXPECT_TRUE(props.contains("_NET_WM_DESKTOP(CARDINAL) = 4294967295"));
    const QString geometry = run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", win});
    // Two cells of 24 + 8 pixels at the right edge of the 1600-pixel screen.
    EXPECT_TRUE(geometry.contains("X=1536")) << geometry.toStdString();
    EXPECT_TRUE(geometry.contains("Y=0")) << geometry.toStdString();
    EXPECT_TRUE(geometry.contains("WIDTH=64")) << geometry.toStdString();
    EXPECT_TRUE(geometry.contains("HEIGHT=24")) << geometry.toStdString();
    // These are cell centres. Alpha spans 1568–1599, giving 1584; beta spans 1536–1567, giving
    // 1552; y 12 is half the 24-pixel height.
    const int alphaX = 1600 - 16, betaX = 1600 - 48, y = 12; // alpha registered first: rightmost
    zvtest::waitUntil([] { return false; }, 500ms);

    // Left click opens the popover; a click on the item again closes it.
    click(alphaX, y);
    ASSERT_TRUE(child.expect("popover-shown alpha")) << child.p.readAllStandardError().toStdString();
    // A pause so that the popover is drawn before the screenshot is taken.
    zvtest::waitUntil([] { return false; }, 300ms);
    screenshot(QStringLiteral("strip-popover.png"));
    click(alphaX, y);
    EXPECT_TRUE(child.expect("popover-closed alpha"));
    zvtest::waitUntil([] { return false; }, 500ms);
    // take looks once at what arrived during the pause; false means no reopening was reported
    // after the closing click.
    EXPECT_FALSE(child.take("popover-shown alpha")); // not reopened by the same click

    // An outside click closes it.
    click(alphaX, y);
    ASSERT_TRUE(child.expect("popover-shown alpha"));
    // This point lies well below the strip and away from the popover opened under alpha.
    click(400, 500);
    EXPECT_TRUE(child.expect("popover-closed alpha"));

    // Right click and Control-click open the menu; after it closes a left click opens the popover.
    click(alphaX, y, "3");
    ASSERT_TRUE(child.expect("menu alpha"));
    screenshot(QStringLiteral("strip-menu.png"));
    // Escape closes the menu; the host says "menu-closed" once no live module has a visible menu.
    run(QStringLiteral("xdotool"), {"key", "Escape"});
    ASSERT_TRUE(child.expect("menu-closed"));
    click(alphaX, y);
    EXPECT_TRUE(child.expect("popover-shown alpha"));
    click(400, 500);
    EXPECT_TRUE(child.expect("popover-closed alpha"));
    click(betaX, y, "1", "ctrl");
    EXPECT_TRUE(child.expect("menu beta"));

    // Unticking Alpha in the "Modules" submenu stops it at once and removes its cell.
    run(QStringLiteral("xdotool"), {"key", "Down", "Down", "Right", "Return"});
    EXPECT_TRUE(child.expect("stopped alpha"));
    // With one cell left, the strip shrinks from 64 to 32 pixels.
    EXPECT_TRUE(zvtest::waitUntil(
        [&] { return run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", win}).contains("WIDTH=32"); }, 3s));
    // The switch is written by the defaults' background writer, shortly after the turn.
    EXPECT_TRUE(zvtest::waitUntil([&] { return domain(dir).value("module.alpha.enabled") == QVariant(false); }, 3s))
        << qPrintable(domain(dir).value("module.alpha.enabled").toString());

    // SIGTERM stops every module and exits 0.
    child.p.terminate();
    ASSERT_TRUE(child.p.waitForFinished(5000));
    // Beta is the only live module at quit, so its stop line is the one expected; take reads
    // whatever arrived before the exit.
    EXPECT_TRUE(child.take("stopped beta")) << child.out.toStdString();
    EXPECT_EQ(child.p.exitCode(), 0);
}

} // namespace
