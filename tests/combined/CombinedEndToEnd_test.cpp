// The combined item with the real modules on the real strip under Xvfb
// (scripts/with-services --x11): the first-run defaults plus the combined
// item switched on; xdotool clicks each segment and the host reports which
// module's popover opened. Screenshots land in <build>/tests/combined-screens/.

#include "DesktopTestSupport.h"
#include "TestSupport.h"
#include "app/FirstRunDefaults.h"
#include "app/ModuleRegistry.h"
#include "combined/CombinedModule.h"
#include "framework/ModuleManager.h"
#include "platform/Popover.h"
#include "platform/SignalQuit.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

using zvtest::desktop::run;

// Directory for this test's screenshots, taken from the shared desktop helper under the name
// "combined".
QString screens() { return zvtest::desktop::screens("combined"); }

// Runs only when the test below starts this executable as its child.
TEST(CombinedHost, DISABLED_Run)
{
    // Without ZV_COMBINED_HOST, which only the parent test's environment sets, a run that includes
    // disabled tests skips this body instead of starting modules and entering the event loop.
    if (!qEnvironmentVariableIsSet("ZV_COMBINED_HOST"))
        GTEST_SKIP() << "started by CombinedEndToEnd.ClickEachSegment only";
    // The parent parses these reported lines through expect(), so the leading words and the order
    // of their fields are what ClickEachSegment depends on.
    const auto say = zvtest::desktop::report;
    FirstRunDefaults::applyOnFirstLaunch(UserDefaults::standard());
    // Defaults are applied first and the combined flag is set after them, so the modules load as
    // on a fresh first launch with the combined item turned on as well.
    UserDefaults::standard().set(QStringLiteral("module.combined.enabled"), true);
    ModuleManager manager(ModuleRegistry::registrations(), UserDefaults::standard());
    ModuleManager::setShared(&manager);
    manager.loadEnabledModules();
    // When the combined module is not live, the host reports and returns before exec; the parent
    // then finds no "cell " line and its first assertion fails.
    auto* combined = dynamic_cast<CombinedModule*>(manager.liveModule(QStringLiteral("combined")));
    if (!combined) {
        say("no-combined");
        return;
    }
    // After 1.5 s the cell has been placed on the strip. The host reports its global rectangle and
    // the image width (the parent derives the padding from them), then each segment range, then
    // "ready", which ends the parent's range loop.
    QTimer::singleShot(1500, [&] {
        const QRect cell = combined->statusItem()->globalRect();
        const double imageWidth = combined->statusItem()->image().deviceIndependentSize().width();
        say(QStringLiteral("cell %1 %2 %3 %4 %5")
                .arg(cell.x()).arg(cell.y()).arg(cell.width()).arg(cell.height()).arg(imageWidth));
        for (const auto& r : combined->ranges())
            say(QStringLiteral("range %1 %2 %3").arg(r.id).arg(r.minX).arg(r.maxX));
        say("ready");
    });
    QTimer poll;
    QString shown;
    // Every 20 ms the poll finds the shown segment popover, and the last shown one in segment
    // order wins. On a change it reports "popover-closed" for the old id before "popover-shown"
    // for the new one, so a direct switch would produce both lines.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QString now;
        for (const auto& s : combined->segments())
            if (s.module->detailPopover()->isShown())
                now = s.id;
        // Standalone modules' popovers must stay closed.
        for (const QString& id : manager.liveIds())
            if (auto* m = dynamic_cast<EmbeddableModule*>(manager.liveModule(id)))
                if (m->detailPopover()->isShown())
                    say("standalone-popover " + id);
        if (now != shown) {
            if (!shown.isEmpty())
                say("popover-closed " + shown);
            if (!now.isEmpty()) {
                // When the module has no open popover, the reported x and width come from an empty
                // rectangle.
                const QRect g = combined->openPopover() ? combined->openPopover()->geometry() : QRect();
                say(QStringLiteral("popover-shown %1 %2 %3").arg(now).arg(g.x()).arg(g.width()));
            }
            shown = now;
        }
    });
    poll.start(20);
    SignalQuit::install([] { QCoreApplication::quit(); });
    // Modules are stopped on aboutToQuit, while the stack-local manager still exists.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { manager.stopAll(); });
    QApplication::exec();
    // The shared pointer is cleared because the manager it points to is destroyed when this scope
    // ends.
    ModuleManager::setShared(nullptr);
}

class Host : public zvtest::desktop::HostChild {
public:
    // HostChild runs this same executable filtered to the disabled host test, using the
    // environment built below.
    explicit Host(const QTemporaryDir& dir) : HostChild(QStringLiteral("CombinedHost.DISABLED_Run"), environment(dir)) {}

private:
    static QProcessEnvironment environment(const QTemporaryDir& dir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A private config directory under the temporary dir gives the host empty user defaults,
        // so the first-run defaults apply. mkpath creates the directory before the child starts.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + "/config");
        env.insert(QStringLiteral("ZV_COMBINED_HOST"), "1");
        QDir().mkpath(dir.path() + "/config");
        return env;
    }
};

TEST(CombinedEndToEnd, ClickEachSegment)
{
    ZV_REQUIRE_SERVICE("x11");
    QTemporaryDir dir;
    Host host(dir);
    // Up to 15 s for the host to load the modules and report the cell.
    const QString cellLine = host.expect("cell ", 15s);
    ASSERT_FALSE(cellLine.isEmpty()) << host.process.readAllStandardError().toStdString();
    const QStringList c = cellLine.split(' ');
    const int cellX = c[1].toInt(), cellY = c[2].toInt(), cellW = c[3].toInt(), cellH = c[4].toInt();
    const double imageW = c[5].toDouble();
    // The image is centred in its cell. For example, a cell 63 wide holding a 55-wide image gives
    // round(8 / 2) = 4.
    const int offset = int(std::round((cellW - imageW) / 2));

    struct Seg { QString id; double minX, maxX; };
    std::vector<Seg> segs;
    for (;;) {
        // The prefix "r" matches both the range lines and "ready". An empty line after 2 s also
        // ends the loop, and the size check below then fails.
        const QString line = host.expect("r", 2s);
        if (line.isEmpty() || line == "ready")
            break;
        const QStringList f = line.split(' ');
        segs.push_back({f[1], f[2].toDouble(), f[3].toDouble()});
    }
    // The first-run defaults plus the combined item yield these four segments in this order.
    ASSERT_EQ(segs.size(), 4u) << host.out.toStdString();
    const QStringList want{"memory", "gpu", "cpu", "network"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(segs[i].id, want[i]);
    for (int i = 1; i < 4; ++i)
        EXPECT_DOUBLE_EQ(segs[i].minX, segs[i - 1].maxX + 5) << "spacing 5";
    run("import", {"-window", "root", "-crop", "700x24+900+0", screens() + "/strip.png"});

    for (const Seg& s : segs) {
        // Clicks the middle of the segment. For a range of 0 to 30 this is cellX + offset + 15, at
        // the cell's vertical middle.
        const int x = cellX + offset + int((s.minX + s.maxX) / 2);
        const int y = cellY + cellH / 2;
        run("xdotool", {"mousemove", QString::number(x), QString::number(y), "click", "1"});
        const QString shown = host.expect("popover-shown ");
        ASSERT_FALSE(shown.isEmpty()) << s.id.toStdString();
        EXPECT_EQ(shown.split(' ')[1], s.id);
        // The predicate never holds, so this is a fixed 400 ms wait for the popover to be drawn
        // before the screenshot.
        zvtest::waitUntil([] { return false; }, 400ms);
        run("import", {"-window", "root", screens() + "/segment-" + s.id + ".png"});
        // The same click again only closes it.
        run("xdotool", {"click", "1"});
        EXPECT_FALSE(host.expect("popover-closed " + s.id).isEmpty()) << s.id.toStdString();
        zvtest::waitUntil([] { return false; }, 400ms);
    }
    // A click on one segment while another's popover is shown only closes it.
    const Seg& first = segs.front();
    const Seg& last = segs.back();
    run("xdotool", {"mousemove", QString::number(cellX + offset + int((first.minX + first.maxX) / 2)),
                    QString::number(cellY + cellH / 2), "click", "1"});
    // The first segment is memory, per the order checked above.
    ASSERT_FALSE(host.expect("popover-shown memory").isEmpty());
    zvtest::waitUntil([] { return false; }, 300ms);
    run("xdotool", {"mousemove", QString::number(cellX + offset + int((last.minX + last.maxX) / 2)),
                    QString::number(cellY + cellH / 2), "click", "1"});
    // Clicking the last segment must close memory's popover without opening network's, and no
    // standalone module's popover may appear.
    EXPECT_FALSE(host.expect("popover-closed memory").isEmpty());
    EXPECT_TRUE(host.expect("popover-shown", 1s).isEmpty()) << "a second popover opened";
    EXPECT_TRUE(host.expect("standalone-popover", 100ms).isEmpty());
}

} // namespace
