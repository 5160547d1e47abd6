// The sound-recognition module on the real strip under Xvfb, hearing the
// test sound server's microphone bus. Nothing in the application creates the
// module, so this test's own executable hosts it (a child process on the xcb
// platform): speech played into the bus flashes "Speech" in the strip and
// lands in the popover's log; a click opens the popover, a right click the
// menu. Screenshots land in <build>/tests/soundrec-screens/.

#include "DesktopTestSupport.h"
#include "SoundClips.h"
#include "TestSupport.h"
#include "app/ModuleRegistry.h"
#include "app/SettingsWindowController.h"
#include "audio/AudioTestSupport.h"
#include "audio/soundrec/SoundRecognitionModule.h"
#include "audio/soundrec/SoundRecognitionSettings.h"
#include "framework/ModuleManager.h"
#include "platform/Popover.h"
#include "platform/SignalQuit.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

using zvtest::desktop::run;

QString screens() { return zvtest::desktop::screens("soundrec"); }

void say(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Runs only when the test below starts this executable as its child.
TEST(SoundRecognitionHost, DISABLED_Run)
{
    if (!qEnvironmentVariableIsSet("ZV_SOUNDREC_HOST"))
        GTEST_SKIP() << "started by SoundRecognitionEndToEnd only";
    ModuleManager manager(ModuleRegistry::registrations(), UserDefaults::standard());
    ModuleManager::setShared(&manager);
    SoundRecognitionSettings& settings = SoundRecognitionSettings::shared();
    settings.setWatch({"speech", "clapping"});
    settings.setThreshold(0.6);
    settings.setShowLive(true);
    settings.setNotify(true);
    settings.setCommand(QStringLiteral("printf '%s\\n' {sound} >> ")
                        + SoundRecognitionModule::shellQuoted(qEnvironmentVariable("ZV_SOUNDREC_OUT")));
    SoundRecognitionModule module;
    module.start();
    module.recognizer().onClassification = [&](const QString& id, double conf) {
        say(QStringLiteral("heard %1 %2").arg(id).arg(conf, 0, 'f', 2));
        module.handle(id, conf);
    };
    QTimer poll;
    bool placed = false, shown = false, flashing = false;
    int events = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Where to click, once the strip shows the cell.
        if (!placed && module.statusItem()->button() && module.statusItem()->button()->isVisible()) {
            placed = true;
            const QRect cell = module.statusItem()->globalRect();
            say(QStringLiteral("cell %1 %2 %3 %4").arg(cell.x()).arg(cell.y()).arg(cell.width()).arg(cell.height()));
        }
        if (module.detailPopover()->isShown() != shown) {
            shown = !shown;
            say(shown ? "popover-shown" : "popover-closed");
        }
        if (module.flashLabel().has_value() != flashing) {
            flashing = !flashing;
            say(flashing ? "flash " + *module.flashLabel() : QStringLiteral("flash-end"));
        }
        if (int(module.model().events().size()) != events) {
            events = int(module.model().events().size());
            say(QStringLiteral("event %1 %2").arg(module.model().events().front().label,
                                                   module.model().events().front().time));
        }
        static QString now;
        if (module.model().nowLabel() != now) {
            now = module.model().nowLabel();
            say("now " + now);
        }
        if (module.openMenu() && module.openMenu()->isVisible())
            say("menu " + module.openMenu()->actions().value(0)->text());
        if (SettingsWindowController::shared().isOpen())
            say("settings-open");
    });
    poll.start(50);
    SignalQuit::install([] { QCoreApplication::quit(); });
    QApplication::exec();
    module.stop();
    ModuleManager::setShared(nullptr);
}

// The host child with its private configuration and the file the user's
// command writes what it heard to.
zvtest::desktop::HostChild startHost(const QTemporaryDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + "/config");
    env.insert(QStringLiteral("ZV_SOUNDREC_HOST"), "1");
    env.insert(QStringLiteral("ZV_SOUNDREC_OUT"), dir.path() + "/heard");
    QDir().mkpath(dir.path() + "/config");
    return zvtest::desktop::HostChild(QStringLiteral("SoundRecognitionHost.DISABLED_Run"), env);
}

TEST(SoundRecognitionEndToEnd, SpeechOnTheMicrophoneBusFlashesLogsAndRunsTheCommand)
{
    ZV_REQUIRE_SERVICE("x11");
    ZV_REQUIRE_SERVICE("pulse");
    QTemporaryDir dir;
    auto host = startHost(dir);
    const QString cellLine = host.expect("cell ");
    ASSERT_FALSE(cellLine.isEmpty()) << host.process.readAllStandardError().toStdString();
    const QStringList c = cellLine.split(' ');
    const int cx = c[1].toInt() + c[3].toInt() / 2, cy = c[2].toInt() + c[4].toInt() / 2;
    run("import", {"-window", "root", "-crop", "400x24+1200+0", screens() + "/strip-idle.png"});

    // Speech into the microphone once the module hears it (its first
    // classification, of the silent bus): a flash, a log entry, the
    // command's line.
    ASSERT_FALSE(host.expect("heard ").isEmpty()) << host.out.toStdString();
    QProcess player;
    audiotest::startPlaying(player, audiotest::envString("ZV_MIC_SINK", "zv_mic"), soundclips::speech(1, 48000),
                            48000, 1);
    const QString flash = host.expect("flash ");
    EXPECT_EQ(flash, "flash Speech") << host.out.toStdString();
    run("import", {"-window", "root", "-crop", "400x24+1200+0", screens() + "/strip-flash.png"});
    EXPECT_FALSE(host.expect("event Speech").isEmpty());
    player.waitForFinished(10000);
    EXPECT_TRUE(zvtest::waitUntil([&] { return zvtest::readFile(dir.path() + "/heard") == "Speech\n"; }, 30s));
    EXPECT_FALSE(host.expect("flash-end").isEmpty());

    // A click opens the popover with the log; the same click closes it.
    run("xdotool", {"mousemove", QString::number(cx), QString::number(cy), "click", "1"});
    ASSERT_FALSE(host.expect("popover-shown").isEmpty());
    zvtest::waitUntil([] { return false; }, 400ms);
    run("import", {"-window", "root", screens() + "/popover.png"});
    run("xdotool", {"click", "1"});
    EXPECT_FALSE(host.expect("popover-closed").isEmpty());

    // A right click opens the menu, whose first entry opens the settings window.
    run("xdotool", {"mousemove", QString::number(cx), QString::number(cy), "click", "3"});
    EXPECT_EQ(host.expect("menu "), QString::fromUtf8("menu Sound Recognition Settings\u2026"));
    zvtest::waitUntil([] { return false; }, 300ms);
    run("import", {"-window", "root", screens() + "/menu.png"});
    run("xdotool", {"key", "Down", "key", "Return"});
    EXPECT_FALSE(host.expect("settings-open").isEmpty());
}

} // namespace
