// The spectrum on the real strip under Xvfb with the test's sound server
// (scripts/with-services --x11 --pulse): its own item draws moving bars while
// tones play and flat ones in silence, and inside the combined item it draws
// as a segment. Screenshots land in <build>/tests/spectrum-screens/.

#include "DesktopTestSupport.h"
#include "TestSupport.h"
#include "app/FirstRunDefaults.h"
#include "app/ModuleRegistry.h"
#include "audio/MeasureTestSupport.h"
#include "audio/spectrum/AudioSpectrumModule.h"
#include "combined/CombinedModule.h"
#include "framework/ModuleManager.h"
#include "platform/Popover.h"
#include "platform/SignalQuit.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

using zvtest::desktop::run;

// The host test below as a child, its configuration in dir, the spectrum its
// own item ("item") or a segment of the combined item ("combined").
class Host : public zvtest::desktop::HostChild {
public:
    Host(const QTemporaryDir& dir, const QString& mode)
        : HostChild(QStringLiteral("SpectrumHost.DISABLED_Run"), environment(dir, mode))
    {
    }

private:
    static QProcessEnvironment environment(const QTemporaryDir& dir, const QString& mode)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + "/config");
        env.insert(QStringLiteral("ZV_SPECTRUM_HOST"), mode);
        QDir().mkpath(dir.path() + "/config");
        return env;
    }
};

QString screens() { return zvtest::desktop::screens("spectrum"); }

// Runs only when a test below starts this executable as its child; the
// environment says whether the spectrum has its own item or is a segment.
TEST(SpectrumHost, DISABLED_Run)
{
    const QString mode = qEnvironmentVariable("ZV_SPECTRUM_HOST");
    if (mode.isEmpty())
        GTEST_SKIP() << "started by SpectrumEndToEnd only";
    UserDefaults& d = UserDefaults::standard();
    FirstRunDefaults::applyOnFirstLaunch(d);
    for (const char* id : {"network", "cpu", "memory", "gpu"})
        d.set(QStringLiteral("module.%1.enabled").arg(QLatin1String(id)), false);
    d.set(QStringLiteral("audio.style"), QStringLiteral("bars"));
    d.set(QStringLiteral("audio.channels"), QStringLiteral("mono"));
    d.set(QStringLiteral("audio.peakHold"), false);
    if (mode == QLatin1String("combined")) {
        d.set(QStringLiteral("module.combined.enabled"), true);
        d.set(QStringLiteral("combined.enabled"), QVariantList{QStringLiteral("audio")});
    } else {
        d.set(QStringLiteral("module.audio.enabled"), true);
    }
    ModuleManager manager(ModuleRegistry::registrations(), UserDefaults::standard());
    ModuleManager::setShared(&manager);
    manager.loadEnabledModules();
    const auto say = zvtest::desktop::report;
    QTimer::singleShot(1500, [&] {
        MenubarModule* live = manager.liveModule(mode == QLatin1String("combined") ? "combined" : "audio");
        auto* combined = dynamic_cast<CombinedModule*>(live);
        auto* own = dynamic_cast<StatusItemModule*>(live);
        StatusItem* item = combined ? combined->statusItem() : own ? own->statusItem() : nullptr;
        if (!item) {
            say("no-item");
            return;
        }
        const QRect cell = item->globalRect();
        say(QStringLiteral("cell %1 %2 %3 %4").arg(cell.x()).arg(cell.y()).arg(cell.width()).arg(cell.height()));
        if (combined)
            for (const auto& r : combined->ranges())
                say(QStringLiteral("range %1 %2 %3").arg(r.id).arg(r.minX).arg(r.maxX));
        say("ready");
    });
    QTimer poll;
    bool shown = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* own = dynamic_cast<EmbeddableModule*>(manager.liveModule(QStringLiteral("audio")));
        const bool now = own && own->detailPopover()->isShown();
        if (now && !shown) {
            const QRect g = own->detailPopover()->geometry();
            // The window, then the view's own width inside the popover's frame.
            QWidget* view = own->detailPopover()->contentView();
            say(QStringLiteral("popover-shown %1 %2 %3 %4 %5")
                    .arg(g.x())
                    .arg(g.y())
                    .arg(g.width())
                    .arg(g.height())
                    .arg(view ? view->width() : -1));
        }
        shown = now;
    });
    poll.start(20);
    SignalQuit::install([] { QCoreApplication::quit(); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { manager.stopAll(); });
    QApplication::exec();
    ModuleManager::setShared(nullptr);
}

// The screen's pixels in rect, saved as name.
QImage shot(const QRect& r, const QString& name)
{
    const QString file = screens() + "/" + name;
    run(QStringLiteral("import"), {"-window", "root", "-crop",
                                   QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()),
                                   "+repage", file});
    return QImage(file);
}

// The strip's right end, up to the cell's right edge.
void stripShot(const QRect& cell, const QString& name)
{
    const int left = std::max(0, cell.right() + 1 - 400);
    shot(QRect(left, 0, cell.right() + 1 - left, cell.bottom() + 1), name);
}

// Pixels of a strong colour: the theme's green, yellow and red bars (tracks and
// the dark strip are grey).
int litPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y).hsvSaturation() > 150 && image.pixelColor(x, y).value() > 120;
    return n;
}

// Plays tones that change every quarter second (200 Hz, 2 kHz, 6 kHz in
// turn) to the system output while it lives.
class ChangingTones {
public:
    explicit ChangingTones(double seconds) : player_(measuretest::outputSink(), samples(seconds), rate(), 2) {}

private:
    static int rate()
    {
        const int r = audiotest::deviceRate(QStringLiteral("sinks"), measuretest::outputSink());
        return r > 0 ? r : 48000;
    }
    static std::vector<float> samples(double seconds)
    {
        std::vector<float> out;
        const double hz[] = {200, 2000, 6000};
        for (int part = 0; part < int(seconds * 4); ++part) {
            const auto t = audiotest::sine(hz[part % 3], 0.1, rate(), std::size_t(rate() / 4), 2);
            out.insert(out.end(), t.begin(), t.end());
        }
        return out;
    }
    measuretest::Player player_;
};

QRect cellOf(const QString& line)
{
    const QStringList c = line.split(' ');
    return QRect(c[1].toInt(), c[2].toInt(), c[3].toInt(), c[4].toInt());
}

TEST(SpectrumEndToEnd, OwnItemMovesWithSoundAndIsFlatInSilence)
{
    ZV_REQUIRE_SERVICE("x11");
    ZV_REQUIRE_SERVICE("pulse");
    QTemporaryDir dir;
    Host host(dir, QStringLiteral("item"));
    const QString cellLine = host.expect("cell ", 15s);
    ASSERT_FALSE(cellLine.isEmpty()) << host.process.readAllStandardError().toStdString();
    const QRect cell = cellOf(cellLine);
    ASSERT_GT(cell.width(), 20);

    // Silence: nothing lit, nothing moving.
    zvtest::waitUntil([] { return false; }, 500ms);
    const QImage quiet1 = shot(cell, "item-silent-1.png");
    zvtest::waitUntil([] { return false; }, 300ms);
    const QImage quiet2 = shot(cell, "item-silent-2.png");
    EXPECT_EQ(litPixels(quiet1), 0);
    EXPECT_EQ(quiet1, quiet2);

    // Changing tones: lit bars that move from one picture to the next.
    ChangingTones tones(6);
    zvtest::waitUntil([] { return false; }, 1500ms);
    std::vector<QImage> loud;
    for (int i = 0; i < 4; ++i) {
        loud.push_back(shot(cell, QStringLiteral("item-playing-%1.png").arg(i)));
        zvtest::waitUntil([] { return false; }, 280ms);
    }
    int lit = 0, changes = 0;
    for (size_t i = 0; i < loud.size(); ++i) {
        lit = std::max(lit, litPixels(loud[i]));
        changes += i > 0 && loud[i] != loud[i - 1];
    }
    EXPECT_GT(lit, 20);
    EXPECT_GE(changes, 2);
    stripShot(cell, "strip-item.png");

    // A click opens the popover.
    run(QStringLiteral("xdotool"), {"mousemove", QString::number(cell.center().x()), QString::number(cell.center().y()),
                                    "click", "1"});
    const QString popover = host.expect("popover-shown ");
    ASSERT_FALSE(popover.isEmpty());
    const QStringList g = popover.split(' ');
    ASSERT_EQ(g.size(), 6);
    EXPECT_EQ(g[5].toInt(), 280);
    zvtest::waitUntil([] { return false; }, 1500ms);
    shot(QRect(g[1].toInt(), g[2].toInt(), g[3].toInt(), g[4].toInt()), "popover.png");
}

TEST(SpectrumEndToEnd, SegmentOfTheCombinedItem)
{
    ZV_REQUIRE_SERVICE("x11");
    ZV_REQUIRE_SERVICE("pulse");
    QTemporaryDir dir;
    Host host(dir, QStringLiteral("combined"));
    const QString cellLine = host.expect("cell ", 15s);
    ASSERT_FALSE(cellLine.isEmpty()) << host.process.readAllStandardError().toStdString();
    const QString range = host.expect("range ", 2s);
    ASSERT_EQ(range.split(' ').value(1), QStringLiteral("audio"));
    const QRect cell = cellOf(cellLine);

    ChangingTones tones(4);
    int lit = 0;
    zvtest::waitUntil(
        [&] {
            lit = litPixels(shot(cell, "combined-playing.png"));
            return lit > 20;
        },
        5s);
    EXPECT_GT(lit, 20);
    stripShot(cell, "strip-combined.png");
}

} // namespace
