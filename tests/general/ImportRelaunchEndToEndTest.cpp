// The real application under Xvfb (scripts/with-services --x11): importing a
// settings file through the General pane starts a new instance and ends the
// old one; the new one, finding no "app.hasLaunched" in the imported domain,
// seeds the first-run keys and opens the settings window.
// Screenshots land in <build>/tests/general-screens/.

#include "DesktopTestSupport.h"
#include "GeneralTestSupport.h"
#include "app/GeneralSettingsView.h"
#include "app/ModuleRegistry.h"
#include "app/SettingsWindowController.h"
#include "platform/PlistFile.h"

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

using zvtest::desktop::binary;
using zvtest::desktop::domain;
using zvtest::desktop::run;
using zvtest::desktop::visibleWindow;

QString screens() { return zvtest::desktop::screens("general"); }

QProcessEnvironment appEnvironment(const QTemporaryDir& dir)
{
    QProcessEnvironment env = zvtest::desktop::appEnvironment(dir);
    env.insert("QT_FONT_DPI", "96"); // the same layout as the offscreen copy below
    return env;
}

// Where a button of the General pane sits inside the settings window, from
// an offscreen copy of the same window.
QPoint buttonInWindow(QPushButton* (GeneralSettingsView::*which)() const)
{
    // The same registry as the application's; no module is started.
    ModuleManager manager(ModuleRegistry::registrations(), UserDefaults::standard());
    ModuleManager::setShared(&manager);
    SettingsWindowController::shared().show(std::nullopt);
    QWidget* window = SettingsWindowController::shared().window();
    QApplication::processEvents();
    auto* pane = window ? window->findChild<GeneralSettingsView*>() : nullptr;
    if (!pane)
        return {};
    QPushButton* button = (pane->*which)();
    const QPoint p = button->mapTo(window, button->rect().center());
    window->close();
    ModuleManager::setShared(nullptr);
    return p;
}

// Running and not a zombie waiting for a parent that is not us.
bool alive(qint64 pid)
{
    const QByteArray stat = zvtest::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return pid > 0 && close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

} // namespace

TEST(ImportRelaunch, NewInstanceSeedsFirstRunKeysAndOpensSettings)
{
    ZV_REQUIRE_SERVICE("x11");
    ASSERT_TRUE(QFile::exists(binary()));
    gentest::ScopedDefaults offscreenDefaults;
    const QPoint importAt = buttonInWindow(&GeneralSettingsView::importButton);
    ASSERT_FALSE(importAt.isNull()) << "the General pane is not in the settings window";

    QTemporaryDir dir;
    // The file to import: no app.hasLaunched, one key of its own.
    const QString file = dir.path() + "/import me.plist";
    zvtest::writeFile(file, PlistFile::toXml(QVariant(QVariantMap{{"cpu.label", "IMPORTED"}, {"zv.e2e.key", qint64(7)}})));

    QProcess first;
    first.setProcessEnvironment(appEnvironment(dir));
    first.start(binary(), {});
    ASSERT_TRUE(first.waitForStarted());
    QString wid;
    ASSERT_TRUE(zvtest::waitUntil([&] { return !(wid = visibleWindow("^ZorVat Settings$")).isEmpty(); }, 10s))
        << first.readAllStandardError().toStdString();
    ASSERT_TRUE(zvtest::waitUntil([&] { return domain(dir).value("app.hasLaunched") == QVariant(true); }, 5s));
    zvtest::waitUntil([] { return false; }, 500ms);
    run("import", {"-window", "root", screens() + "/e2e-general-pane.png"});

    // Import… in the General pane, the path typed into the open panel, then the default button.
    run("xdotool", {"mousemove", "--window", wid, QString::number(importAt.x()), QString::number(importAt.y())});
    run("xdotool", {"click", "1"});
    QString panel;
    ASSERT_TRUE(zvtest::waitUntil([&] { return !(panel = visibleWindow("^Import ZorVat Settings$")).isEmpty(); }, 5s));
    zvtest::waitUntil([] { return false; }, 300ms);
    run("xdotool", {"windowfocus", "--sync", panel});
    run("xdotool", {"type", "--delay", "5", file});
    run("xdotool", {"key", "Return"});
    QString confirm;
    ASSERT_TRUE(zvtest::waitUntil([&] { return !(confirm = visibleWindow("^ZorVat$")).isEmpty(); }, 5s));
    zvtest::waitUntil([] { return false; }, 300ms);
    run("import", {"-window", "root", screens() + "/e2e-confirm.png"});
    run("xdotool", {"windowfocus", "--sync", confirm});
    run("xdotool", {"key", "Return"});

    // The old instance quits on its own, with status 0.
    ASSERT_TRUE(first.waitForFinished(10000)) << "the old instance is still running";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    // A new instance opens the settings window again (a first launch for it).
    QString newWid;
    ASSERT_TRUE(zvtest::waitUntil([&] { return !(newWid = visibleWindow("^ZorVat Settings$")).isEmpty(); }, 15s));
    const qint64 newPid = run("xdotool", {"getwindowpid", newWid}).toLongLong();
    EXPECT_GT(newPid, 0);
    EXPECT_NE(newPid, first.processId());
    ASSERT_TRUE(zvtest::waitUntil([&] { return domain(dir).value("app.hasLaunched") == QVariant(true); }, 5s));
    const QVariantMap d = domain(dir);
    EXPECT_EQ(d.value("cpu.label"), QVariant("IMPORTED")); // imported values win over the seeds
    EXPECT_EQ(d.value("zv.e2e.key"), QVariant(qint64(7)));
    EXPECT_EQ(d.value("module.cpu.enabled"), QVariant(true)); // missing first-run keys seeded
    EXPECT_EQ(d.value("mem.label"), QVariant("MEM"));
    run("import", {"-window", "root", screens() + "/e2e-relaunched.png"});

    if (alive(newPid)) {
        ::kill(static_cast<pid_t>(newPid), SIGTERM);
        EXPECT_TRUE(zvtest::waitUntil([&] { return !alive(newPid); }, 5s));
    }
}
