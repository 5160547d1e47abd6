// The usage modules under Xvfb (scripts/with-services --x11), with the
// application's registry in a child process: the processor item's menu,
// "Modules", "Claude Usage" (then "Codex Usage") clicked with the mouse adds
// the item; a click on it opens its popover with the sample figures and the
// token totals of a fixture log folder in a private home. Screenshots land in
// <build>/tests/app-screens/usage-*.png. And the Claude module in a child
// process while the run's keyring is frozen: refreshed again and again, it
// holds up neither painting nor Qt's global pool nor quitting, and its
// accounts fail with the keyring named instead of showing sample figures.

#include "DesktopTestSupport.h"
#include "TestSupport.h"
#include "app/ModuleRegistry.h"
#include "framework/ModuleManager.h"
#include "platform/Popover.h"
#include "platform/SignalQuit.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"
#include "usage/UsageModule.h"
#include "usage/UsagePopover.h"
#include "usage/claude/AnthropicModule.h"
#include "usage/claude/AnthropicViewModel.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace std::chrono_literals;

namespace {

using zvtest::desktop::run;

QString screens() { return zvtest::desktop::screens("app"); }

QString rect(const QRect& r) { return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

// Runs only when the test below starts this executable as its child.
TEST(UsageHost, DISABLED_Run)
{
    if (!qEnvironmentVariableIsSet("ZV_USAGE_HOST"))
        GTEST_SKIP() << "started by UsageEndToEnd.EnableFromTheModulesMenu only";
    const auto say = zvtest::desktop::report;
    ModuleManager manager(ModuleRegistry::registrations(), UserDefaults::standard());
    ModuleManager::setShared(&manager);
    manager.loadEnabledModules();
    QStringList said;
    auto sayOnce = [&](const QString& line) {
        if (!said.contains(line)) {
            said << line;
            say(line);
        }
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const QString& id : manager.liveIds()) {
            auto* m = dynamic_cast<StatusItemModule*>(manager.liveModule(id));
            if (m && m->statusItem())
                sayOnce("cell " + id + " " + rect(m->statusItem()->globalRect()));
            auto* usage = dynamic_cast<UsageModule*>(m);
            if (usage && usage->detailPopover()->isShown()) {
                auto* frame = qobject_cast<UsagePopover*>(usage->detailPopover()->contentView());
                QStringList texts;
                for (QLabel* l : frame->findChildren<QLabel*>())
                    if (l->isVisible() && !l->text().isEmpty())
                        texts << l->text();
                // Once the figures are in: the token block is there.
                if (texts.contains("Today"))
                    sayOnce("popover " + id + " " + rect(usage->detailPopover()->geometry()) + " " + texts.join('|'));
            }
        }
        bool anyMenu = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible())
                continue;
            anyMenu = true;
            for (QAction* a : menu->actions()) {
                const QRect g(menu->mapToGlobal(menu->actionGeometry(a).topLeft()), menu->actionGeometry(a).size());
                if (a->text() == "Modules")
                    sayOnce("menu modules " + rect(g));
                else if (a->text() == "Claude Usage" || a->text() == "Codex Usage")
                    sayOnce("menu " + a->text() + " " + rect(g));
            }
        }
        // The next menu's entries are announced again.
        if (!anyMenu)
            said.removeIf([](const QString& line) { return line.startsWith("menu "); });
    });
    poll.start(20);
    SignalQuit::install([] { QCoreApplication::quit(); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { manager.stopAll(); });
    say("ready");
    QApplication::exec();
    ModuleManager::setShared(nullptr);
}

// The host's report: the fields of a line after its prefix (none: no such line came).
class Host : public zvtest::desktop::HostChild {
public:
    explicit Host(const QTemporaryDir& dir) : HostChild(QStringLiteral("UsageHost.DISABLED_Run"), environment(dir)) {}
    QStringList fields(const QString& prefix, std::chrono::milliseconds timeout = 5s)
    {
        const QString line = expect(prefix, timeout);
        return line.isEmpty() ? QStringList() : line.mid(prefix.size()).split(' ');
    }

private:
    static QProcessEnvironment environment(const QTemporaryDir& dir)
    {
        QProcessEnvironment env = zvtest::desktop::appEnvironment(dir);
        env.insert("HOME", dir.path() + "/home");
        env.insert("ZV_USAGE_HOST", "1");
        return env;
    }
};

QPoint centre(const QStringList& f) { return {f[0].toInt() + f[2].toInt() / 2, f[1].toInt() + f[3].toInt() / 2}; }

void click(const QPoint& at, const char* button = "1")
{
    run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", button});
}

void screenshot(const QString& name)
{
    zvtest::waitUntil([] { return false; }, 400ms);
    run("import", {"-window", "root", screens() + "/" + name});
}

// Opens the processor item's menu and clicks the module's entry of "Modules".
void enable(Host& host, const QPoint& cpu, const QString& title)
{
    click(cpu, "3");
    const QStringList modules = host.fields("menu modules ");
    ASSERT_EQ(modules.size(), 4) << host.out.toStdString();
    run("xdotool", {"mousemove", QString::number(centre(modules).x()), QString::number(centre(modules).y())});
    const QStringList entry = host.fields("menu " + title + " ");
    ASSERT_EQ(entry.size(), 4) << host.out.toStdString();
    // Along the submenu's row first, so the pointer does not cross other entries of the menu.
    run("xdotool", {"mousemove", QString::number(entry[0].toInt() + 10), QString::number(centre(modules).y())});
    click(centre(entry));
}

TEST(UsageEndToEnd, EnableFromTheModulesMenu)
{
    ZV_REQUIRE_SERVICE("x11");
    QTemporaryDir dir;
    {
        UserDefaults d(dir.path() + "/config/zorvat/org.zorvat.ZorVat.plist");
        d.set("app.hasLaunched", true);
        for (const char* id : {"network", "memory", "gpu", "anthropic", "codex", "combined"})
            d.set(QStringLiteral("module.%1.enabled").arg(id), false);
        d.set("module.cpu.enabled", true);
        d.set("anthropic.accounts",
              QByteArray(R"([{"id":"A1","label":"Work","colorHex":"#D97757","token":""},)"
                         R"({"id":"A2","label":"<b>Home</b>","colorHex":"#6A9FB5","token":""}])"));
        d.set("codex.accounts", QByteArray(R"([{"id":"C1","label":"Codex","colorHex":"#5FA8A0"}])"));
        ASSERT_TRUE(d.flush());
    }
    // Claude Code and Codex logs of today in the private home.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QDir(dir.path()).mkpath("home/.claude/projects/p");
    zvtest::writeFile(dir.path() + "/home/.claude/projects/p/s.jsonl",
                      QStringLiteral("{\"requestId\":\"r1\",\"timestamp\":\"%1\",\"message\":{\"usage\":"
                                     "{\"input_tokens\":1200,\"output_tokens\":34000}}}\n").arg(stamp).toUtf8());
    QDir(dir.path()).mkpath("home/.codex/sessions/2026");
    zvtest::writeFile(dir.path() + "/home/.codex/sessions/2026/s.jsonl",
                      QStringLiteral("{\"timestamp\":\"%1\",\"payload\":{\"type\":\"token_count\",\"info\":"
                                     "{\"total_token_usage\":{\"total_tokens\":2500000}},\"rate_limits\":"
                                     "{\"plan_type\":\"plus\",\"primary\":{\"used_percent\":42}}}}\n").arg(stamp).toUtf8());

    Host host(dir);
    ASSERT_FALSE(host.expect("ready", 15s).isEmpty()) << host.process.readAllStandardError().toStdString();
    const QStringList cpuCell = host.fields("cell cpu ");
    ASSERT_EQ(cpuCell.size(), 4) << host.out.toStdString();
    const QPoint cpu = centre(cpuCell);

    struct Module {
        QString id, title;
        QStringList wanted; // texts the popover must show
    };
    const Module modules[] = {
        {"anthropic", "Claude Usage", {"Claude Usage", "Work", "<b>Home</b>", "Current session", "Credit usage",
                                       "CLAUDE CODE TOKENS", "35K", "Today"}},
        {"codex", "Codex Usage", {"Codex", "plus", "5-hour", "42%", "TOKENS", "2.5M"}},
    };
    for (const Module& m : modules) {
        SCOPED_TRACE(m.id.toStdString());
        enable(host, cpu, m.title);
        const QStringList cell = host.fields("cell " + m.id + " ");
        ASSERT_EQ(cell.size(), 4) << host.out.toStdString();
        EXPECT_EQ(cell[3].toInt(), 24);
        EXPECT_GT(cell[2].toInt(), 22) << "one column per account";
        EXPECT_TRUE(zvtest::waitUntil(
            [&] { return zvtest::desktop::domain(dir).value("module." + m.id + ".enabled") == QVariant(true); }, 3s));
        screenshot("usage-" + m.id + "-strip.png");

        click(centre(cell));
        const QStringList popover = host.fields("popover " + m.id + " ", 10s);
        ASSERT_GE(popover.size(), 5) << host.out.toStdString();
        const QStringList texts = popover.mid(4).join(' ').split('|');
        for (const QString& want : m.wanted)
            EXPECT_TRUE(texts.contains(want)) << want.toStdString() << " in " << texts.join('|').toStdString();
        // Below the item, on the screen.
        EXPECT_GE(popover[1].toInt(), 24);
        EXPECT_LE(popover[0].toInt() + popover[2].toInt(), 1600);
        screenshot("usage-" + m.id + "-popover.png");
        run("xdotool", {"key", "Escape"});
        zvtest::waitUntil([] { return false; }, 300ms);
    }
}

// Large enough that Qt's raster engine hands parts of its fills to the global pool.
class LargeWidget : public QWidget {
public:
    LargeWidget() { resize(800, 500); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, Qt::black);
        g.setColorAt(1, Qt::blue);
        p.fillRect(rect(), g);
    }
};

// Runs only when the test below starts this executable as its child.
TEST(FrozenKeyringHost, DISABLED_Run)
{
    if (!qEnvironmentVariableIsSet("ZV_FROZEN_KEYRING_HOST"))
        GTEST_SKIP() << "started by UsageEndToEnd.AFrozenKeyringHoldsUpNothing only";
    const auto say = zvtest::desktop::report;
    // The module as the application makes it, on the run's keyring.
    AnthropicModule module;
    module.start();
    // Timer ticks, settings notices and popover openings: more than the pool has threads.
    for (int i = 0; i < 2 * QThreadPool::globalInstance()->maxThreadCount(); ++i) {
        module.refresh();
        QCoreApplication::processEvents();
    }

    auto ran = std::make_shared<QSemaphore>();
    QThreadPool::globalInstance()->start([ran] { ran->release(); });
    say(QStringLiteral("pool %1").arg(ran->tryAcquire(1, 1000) ? "ran" : "held"));
    LargeWidget large;
    QElapsedTimer painting;
    painting.start();
    (void)large.grab();
    say(QStringLiteral("painted %1").arg(painting.elapsed()));

    // Once the keyring's deadline has passed: what the accounts show.
    bool told = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const AnthropicViewModel& model = module.model();
        if (told || model.failures().size() < model.accounts().size())
            return;
        told = true;
        QStringList failures = model.failures().values();
        failures.sort();
        say(QStringLiteral("accounts %1 figures %2").arg(failures.join('|')).arg(model.usage().size()));
    });
    poll.start(50);
    SignalQuit::install([] { QCoreApplication::quit(); });
    QApplication::exec();
    module.stop();
}

TEST(UsageEndToEnd, AFrozenKeyringHoldsUpNothing)
{
    ZV_REQUIRE_SERVICE("x11");
    ZV_REQUIRE_KEYRING(alone);
    QTemporaryDir dir;
    {
        UserDefaults d(dir.path() + "/config/zorvat/org.zorvat.ZorVat.plist");
        d.set("app.hasLaunched", true);
        d.set("anthropic.accounts",
              QByteArray(R"([{"id":"0F4E6B0A-5C1D-4E8B-9A7F-2D3C4B5A6978","label":"Work","colorHex":"#D97757","token":""},)"
                         R"({"id":"7A8B9C0D-1E2F-4A3B-8C4D-5E6F7A8B9C0D","label":"Home","colorHex":"#6A9FB5","token":""}])"));
        ASSERT_TRUE(d.flush());
    }
    // Stopped, the keyring leaves every call waiting for D-Bus's 25-second time-out.
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid("org.freedesktop.secrets");
    ASSERT_TRUE(pid.isValid() && pid.value() > 0);
    ASSERT_EQ(::kill(pid_t(pid.value()), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{pid_t(pid.value())};

    QProcessEnvironment env = zvtest::desktop::appEnvironment(dir);
    env.insert("HOME", dir.path() + "/home");
    env.insert("ZV_FROZEN_KEYRING_HOST", "1");
    zvtest::desktop::HostChild host(QStringLiteral("FrozenKeyringHost.DISABLED_Run"), env);

    // The global pool takes work within a second, and a large widget paints within one.
    EXPECT_EQ(host.expect("pool ", 30s), "pool ran") << host.out.toStdString();
    const QString painted = host.expect("painted ", 30s);
    ASSERT_FALSE(painted.isEmpty()) << host.out.toStdString();
    EXPECT_LT(painted.mid(8).toInt(), 1000) << painted.toStdString();
    // Past the keyring's deadline, each account fails, named, with no sample figures.
    EXPECT_EQ(host.expect("accounts ", 30s), "accounts Keyring unavailable|Keyring unavailable figures 0")
        << host.out.toStdString();

    // Told to quit, it is gone at once, though its keyring call still waits.
    ASSERT_EQ(host.process.state(), QProcess::Running);
    host.process.terminate();
    EXPECT_TRUE(host.process.waitForFinished(3000)) << "still running 3 s after SIGTERM";
}

} // namespace
