// The graphics module: history, failed readings, top applications by
// graphics time, the status image, the settings store and its lifecycle.

#include "platform/NotificationCenter.h"
#include "platform/Popover.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"
#include "system/GPUAppRateTracker.h"
#include "system/GPUModule.h"
#include "system/GPUMonitor.h"
#include "system/GPUSettings.h"
#include "system/GPUViewModel.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace {

// The renderer figure is half the utilisation and the memory is fixed, so a test can check a
// figure other than utilisation: 0.6 gives renderer 0.3.
GPUSample sampleOf(double utilization, std::map<std::int64_t, GPUClientUsage> apps = {})
{
    GPUSample s;
    s.stats.utilization = utilization;
    s.stats.renderer = utilization / 2;
    s.stats.inUseBytes = 1024;
    s.apps = std::move(apps);
    return s;
}

class GPUModuleTest : public ::testing::Test {
protected:
    // Wires the module to fixture state: sample pops the queue and gives an empty optional when
    // the queue is empty or its front is nullopt; only pids in apps resolve to applications; the
    // clock reads now, so tests advance time by adding to it.
    GPUModule::Dependencies deps()
    {
        GPUModule::Dependencies d;
        d.settings = &settings;
        d.sample = [this](double) {
            std::optional<GPUSample> s;
            if (!queue.empty()) {
                s = queue.front();
                queue.pop_front();
            }
            return s;
        };
        d.deviceName = [] { return QStringLiteral("Test Device"); };
        d.runningApplication = [this](std::int64_t pid, const GPUClientUsage&)
            -> std::optional<GPUModule::RunningApplication> {
            if (const auto it = apps.find(pid); it != apps.end())
                return GPUModule::RunningApplication{it->second, QIcon()};
            return std::nullopt;
        };
        d.openActivityMonitor = [this] { ++systemAppOpens; };
        d.now = [this] { return now; };
        return d;
    }

    QTemporaryDir dir;
    // These members depend on one another in declaration order: defaults uses a file in dir, and
    // global and settings both use defaults.
    UserDefaults defaults{dir.filePath("d.plist")};
    GlobalSettings global{defaults};
    GPUSettings settings{defaults, &global};
    std::deque<std::optional<GPUSample>> queue; // what the next ticks read (empty: nothing)
    std::map<std::int64_t, QString> apps;       // running applications by pid
    double now = 100.0;
    int systemAppOpens = 0;
};

} // namespace

TEST(GPUAppRateTracker, RatesInMillisecondsPerSecond)
{
    GPUAppRateTracker t;
    // The first call only records the reference time and counters.
    EXPECT_TRUE(t.rates({{1, 0}, {2, 7}}, 10.0).empty()); // no earlier time
    // 0.5 s later: 1 grew by 25 ms of graphics time, 2 did not, 3 is new.
    auto r = t.rates({{1, 25'000'000}, {2, 7}, {3, 9'000'000}}, 10.5);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_DOUBLE_EQ(r.at(1), 50.0);
    EXPECT_TRUE(t.rates({{1, 30'000'000}, {3, 9'500'000}}, 10.5).empty()); // same time
    // The call above still became the reference.
    r = t.rates({{1, 31'000'000}, {3, 9'500'000}}, 11.5);
    ASSERT_EQ(r.size(), 1u);
    // From 30,000,000 to 31,000,000 ns over 1 s gives 1 ms per second; pid 3 stayed at 9,500,000
    // and is left out.
    EXPECT_DOUBLE_EQ(r.at(1), 1.0);
}

TEST_F(GPUModuleTest, HistoryKeepsTheNewestSixty)
{
    GPUModule m(deps());
    // Sixty-one readings of 0.01 to 0.61 overflow the sixty slots by one, so 0.01 is dropped and
    // 0.02 becomes the oldest.
    for (int i = 1; i <= 61; ++i) {
        queue.push_back(sampleOf(i / 100.0));
        m.tick();
    }
    ASSERT_EQ(m.history().size(), 60u);
    EXPECT_DOUBLE_EQ(m.history().front(), 0.02);
    EXPECT_DOUBLE_EQ(m.history().back(), 0.61);
    EXPECT_EQ(m.model().history(), m.history());
    EXPECT_DOUBLE_EQ(m.model().stats().utilization, 0.61);
}

TEST_F(GPUModuleTest, FailedReadingRepeatsTheLastFiguresAndKeepsTheList)
{
    GPUModule m(deps());
    const auto busy = [](double ns) { return std::map<std::int64_t, GPUClientUsage>{{5, {ns, "game", "game"}}}; };
    // The third reading is nullopt, which stands for a failed sample.
    queue = {sampleOf(0.3, busy(0)), sampleOf(0.6, busy(10'000'000)), std::nullopt};
    m.tick();
    now += 1;
    m.tick();
    ASSERT_EQ(m.model().topApps().size(), 1u);
    now += 1;
    m.tick(); // nothing read
    // A failed tick repeats the last utilisation instead of adding zero.
    EXPECT_EQ(m.history(), (std::vector<double>{0.3, 0.6, 0.6}));
    EXPECT_DOUBLE_EQ(m.lastStats().utilization, 0.6);
    EXPECT_DOUBLE_EQ(m.model().stats().renderer, 0.3);
    ASSERT_EQ(m.model().topApps().size(), 1u);
    // The list from the second tick survives: 10,000,000 ns over 1 s is 10 ms per second.
    EXPECT_DOUBLE_EQ(m.model().topApps()[0].value, 10.0);

    // Before any reading the figures are the zero value.
    GPUModule fresh(deps());
    fresh.tick();
    // With no successful reading yet, a failed tick records 0.0 and the default stats.
    EXPECT_EQ(fresh.history(), std::vector<double>{0.0});
    EXPECT_EQ(fresh.model().stats(), GPUStats{});
    EXPECT_TRUE(fresh.model().topApps().empty());
}

TEST_F(GPUModuleTest, TopAppsBusiestEightWithoutExcludedClients)
{
    GPUModule m(deps());
    std::map<std::int64_t, GPUClientUsage> first, second;
    // Twelve ordinary processes with different rates, plus busy excluded ones.
    for (int pid = 1; pid <= 12; ++pid) {
        first[pid] = {0, QStringLiteral("proc%1").arg(pid), {}};
        second[pid] = {pid * 1'000'000.0, QStringLiteral("proc%1").arg(pid), {}};
    }
    const std::vector<std::pair<int, QString>> special = {
        {101, "WindowServer"}, {102, "loginwindow"}, {103, "DisplayLinkUserAgent"}, {104, "avconferenced"},
        {105, "legacyScreenSaver"}, {106, "Window"}, {107, "windowserver"}};
    for (const auto& [pid, name] : special) {
        first[pid] = {0, name, {}};
        second[pid] = {500'000'000, name, {}};
    }
    apps[12] = QStringLiteral("Busy Game"); // a known application shows its own name
    queue = {sampleOf(0.1, first), sampleOf(0.2, second)};
    m.tick();
    EXPECT_TRUE(m.model().topApps().empty()); // no earlier time yet
    now += 0.5;
    m.tick();
    const auto& top = m.model().topApps();
    ASSERT_EQ(top.size(), size_t(GPUModule::appLimit));
    // "Window" and a differently cased name are listed; the five prefixes are not.
    EXPECT_EQ(top[0].value, 1000.0);
    QStringList names;
    for (const ProcStat& p : top)
        names << p.name;
    EXPECT_TRUE(names.contains("Window") && names.contains("windowserver")) << names.join(",").toStdString();
    for (const char* gone : {"WindowServer", "loginwindow", "DisplayLinkUserAgent", "avconferenced", "legacyScreenSaver"})
        EXPECT_FALSE(names.contains(gone)) << gone;
    // Then the busiest ordinary processes, busiest first, the application by its name.
    EXPECT_EQ(top[2].id, 12);
    EXPECT_EQ(top[2].name, QStringLiteral("Busy Game"));
    EXPECT_DOUBLE_EQ(top[2].value, 24.0); // 12 ms over 0.5 s
    for (size_t i = 3; i < top.size(); ++i) {
        // After pid 12, places 3 and up hold pids 11 down to 7 (14 − i), each less busy than the
        // last; the cap leaves out pids 1 to 6.
        EXPECT_EQ(top[i].id, 14 - std::int64_t(i));
        EXPECT_EQ(top[i].name, QStringLiteral("proc%1").arg(14 - i));
        EXPECT_LT(top[i].value, top[i - 1].value);
    }
}

TEST_F(GPUModuleTest, StatusImageWidthTemplateAndValue)
{
    GPUModule m(deps());
    settings.setLabel(QString());
    // With no label the image is the 8-point bar alone; an 80-character label is clamped to a
    // total width of 120.
    EXPECT_DOUBLE_EQ(m.image(Appearance::Light, 1).size().width(), 8.0);
    settings.setLabel(QStringLiteral("GPU"));
    const double labelled = m.image(Appearance::Light, 1).size().width();
    EXPECT_GE(labelled, 8.0);
    EXPECT_LT(labelled, 40.0);
    settings.setLabel(QString(80, QLatin1Char('W')));
    EXPECT_DOUBLE_EQ(m.image(Appearance::Light, 1).size().width(), 120.0);
    EXPECT_FALSE(m.image(Appearance::Light, 1).isTemplate);
    // The monochrome override turns on a template image, which is off by default.
    settings.setMonochromeOverride(true);
    EXPECT_TRUE(m.image(Appearance::Light, 1).isTemplate);

    // The bar follows the utilisation: more foreground pixels when busier.
    settings.setLabel(QString());
    settings.setMonochromeOverride(std::nullopt);
    // A forced red foreground lets the bar's pixels be counted by colour.
    settings.setForegroundHexOverride(QStringLiteral("#FF0000FF"));
    const auto redPixels = [&] {
        const QImage img = m.image(Appearance::Light, 1).image.convertToFormat(QImage::Format_ARGB32);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 60 && c.alpha() > 200;
            }
        return n;
    };
    // Before any reading the bar is drawn at zero; a 0.9 reading must add more than 20 red pixels.
    const int idle = redPixels();
    queue.push_back(sampleOf(0.9));
    m.tick();
    EXPECT_GT(redPixels(), idle + 20);
}

TEST_F(GPUModuleTest, SettingsStoreUnderGpuKeysAndDropWrongTypes)
{
    // A string under a boolean key is deleted from the store when the settings are built and reads
    // as false; keys of the right type are kept.
    defaults.set("gpu.mono", "yes");
    defaults.set("gpu.interval", 0.5);
    defaults.set("gpu.label", "G");
    GPUSettings s(defaults, &global);
    EXPECT_FALSE(defaults.contains("gpu.mono"));
    EXPECT_FALSE(s.monochromeOverride());
    EXPECT_EQ(s.intervalOverride(), std::optional<double>(0.5));
    EXPECT_EQ(s.label(), QStringLiteral("G"));

    int posts = 0;
    // Each setter posts gpuSettingsChanged once, so two setters give two posts; removing the
    // observer first keeps later posts out of the count.
    const auto token = NotificationCenter::defaultCenter().addObserver(this, "gpuSettingsChanged", [&] { ++posts; });
    s.setLabel(QStringLiteral("GFX"));
    s.setIntervalOverride(std::nullopt);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(defaults.string("gpu.label"), QStringLiteral("GFX"));
    // Clearing the override removes the key instead of storing a null.
    EXPECT_FALSE(defaults.contains("gpu.interval"));
    // A new settings object reads the stored label back.
    EXPECT_EQ(GPUSettings(defaults, &global).label(), QStringLiteral("GFX"));
}

TEST_F(GPUModuleTest, StopForgetsRatesAndListButKeepsHistory)
{
    settings.setIntervalOverride(0.25);
    GPUModule m(deps());
    const auto at = [](double ns) { return std::map<std::int64_t, GPUClientUsage>{{5, {ns, "game", "game"}}}; };
    m.startEmbedded();
    // The interval override is in effect once the module starts.
    EXPECT_DOUBLE_EQ(m.refreshInterval(), 0.25);
    queue = {sampleOf(0.4, at(0)), sampleOf(0.5, at(5e6))};
    m.tick();
    now += 1;
    m.tick();
    ASSERT_EQ(m.model().topApps().size(), 1u);
    // Stopping clears the list and the rate reference but keeps the history and the last figures.
    m.stop();
    EXPECT_TRUE(m.model().topApps().empty());
    EXPECT_FALSE(m.appRates().previousAt);
    EXPECT_EQ(m.history().size(), 2u);
    EXPECT_DOUBLE_EQ(m.model().stats().utilization, 0.5);

    m.startEmbedded();
    queue = {sampleOf(0.6, at(9e6)), sampleOf(0.6, at(10e6))};
    now += 1;
    // After a restart the first tick only sets the reference, so 9e6 to 10e6 ns over 1 s gives 1
    // ms per second; the 5e6 from before the stop is never compared.
    m.tick(); // no earlier time since the start
    EXPECT_TRUE(m.model().topApps().empty());
    now += 1;
    m.tick();
    ASSERT_EQ(m.model().topApps().size(), 1u);
    EXPECT_DOUBLE_EQ(m.model().topApps()[0].value, 1.0);
    // History runs on across the stop: two readings before it, two after.
    EXPECT_EQ(m.history().size(), 4u);
    m.stop();
}

TEST_F(GPUModuleTest, EmbeddedImagesGoToTheCallbackWhenTheyChange)
{
    GPUModule m(deps());
    int images = 0;
    m.setOnImageChanged([&] { ++images; });
    m.startEmbedded();
    const int atStart = images;
    // Starting draws the first image and announces it at least once.
    EXPECT_GE(atStart, 1);
    // No device: the empty bar stays as it was, drawn once and not announced again.
    const int builds = m.imageBuilds();
    // The queue is empty, so each tick reads nothing; the bar does not change, and nothing is
    // rebuilt or announced.
    for (int i = 0; i < 5; ++i)
        m.tick();
    EXPECT_EQ(images, atStart);
    EXPECT_EQ(m.imageBuilds(), builds);
    // A reading that changes the bar by a pixel is drawn and announced once.
    queue = {sampleOf(0.5), sampleOf(0.5)};
    // The first 0.5 moves the bar and is drawn once; the second equals it, so nothing is drawn or
    // announced again.
    m.tick();
    EXPECT_EQ(images, atStart + 1);
    m.tick();
    EXPECT_EQ(images, atStart + 1);
    EXPECT_EQ(m.imageBuilds(), builds + 1);
    // In embedded mode the module has no status item of its own; the shell fields describe it to
    // the host.
    EXPECT_EQ(m.statusItem(), nullptr);
    EXPECT_EQ(m.shell().id, QStringLiteral("gpu"));
    EXPECT_EQ(m.shell().toolTip, QStringLiteral("GPU usage"));
    EXPECT_EQ(m.shell().settingsEntry, QStringLiteral("GPU Settings…"));
    EXPECT_EQ(m.shell().settingsNotification, QStringLiteral("gpuSettingsChanged"));
    EXPECT_DOUBLE_EQ(m.shell().tolerance, 0.15);
    m.stop();
}

// Per-process time end to end: sysfs and /proc trees read by the real sampler.
TEST_F(GPUModuleTest, FiftyMillisecondsPerSecondFromFdinfo)
{
    QTemporaryDir proc;
    const QString pid = proc.path() + "/4242";
    // Builds a /proc entry for pid 4242: its name, a NUL-ended command line, and descriptor 7
    // linked to a render node, with fdinfo giving a client id and gfx engine time.
    QDir().mkpath(pid + "/fd");
    QDir().mkpath(pid + "/fdinfo");
    zvtest::writeFile(pid + "/comm", "vkcube\n");
    zvtest::writeFile(pid + "/cmdline", QByteArray("/usr/bin/vkcube\0", 16));
    ASSERT_TRUE(QFile::link("/dev/dri/renderD128", pid + "/fd/7"));
    const auto engine = [&](qulonglong ns) {
        zvtest::writeFile(pid + "/fdinfo/7", "drm-client-id:\t3\ndrm-engine-gfx:\t" + QByteArray::number(ns) + " ns\n");
    };
    GPUMonitor monitor(GPUMonitor::Sources{QStringLiteral(ZV_FIXTURES) + "/gpu-amd/sys", proc.path(),
                                           QStringLiteral(ZV_FIXTURES) + "/gpu-pciids/pci.ids"});
    GPUModule::Dependencies d = deps();
    // The real monitor replaces the queued sampler and is given the module's time.
    d.sample = [&](double t) { return monitor.sampleDevices(t); };
    GPUModule m(d);
    engine(1'000'000'000);
    m.tick();
    // The AMD fixture reports a 37 percent busy figure.
    EXPECT_DOUBLE_EQ(m.lastStats().utilization, 0.37);
    engine(1'025'000'000);
    now += 0.5;
    m.tick();
    ASSERT_EQ(m.model().topApps().size(), 1u);
    EXPECT_EQ(m.model().topApps()[0].id, 4242);
    EXPECT_EQ(m.model().topApps()[0].name, QStringLiteral("vkcube"));
    // 25,000,000 ns over 0.5 s is 50 ms per second.
    EXPECT_DOUBLE_EQ(m.model().topApps()[0].value, 50.0);
    // The process ends: the list empties.
    QDir(pid).removeRecursively();
    now += 0.5;
    m.tick();
    EXPECT_TRUE(m.model().topApps().empty());
}

// Timer ticks while the popover is closed tell the sampler the list is
// hidden; the tick run on opening tells it the list is about to be shown.
TEST_F(GPUModuleTest, TheSamplerKnowsWhetherTheListIsShown)
{
    std::vector<bool> told;
    GPUModule::Dependencies d = deps();
    d.appsShown = [&](bool shown) { told.push_back(shown); };
    GPUModule m(d);
    m.startEmbedded();
    // Dropping what the start reported leaves only the ticks' flags.
    told.clear();
    m.tick();
    m.tick();
    m.detailPopoverWillShow();
    m.tick();
    // The two timer ticks report false. Opening runs its own tick and reports true. The next timer
    // tick reports false again.
    EXPECT_EQ(told, (std::vector<bool>{false, false, true, false}));
    m.stop();
}

// This machine has no graphics device: the module runs and shows zero figures.
TEST(GPUModuleOnThisMachine, RunsWithoutADevice)
{
    // The test expects zero figures, so it is skipped on a machine with a first DRM card.
    if (QFile::exists("/sys/class/drm/card0"))
        GTEST_SKIP() << "this machine has a graphics device";
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.plist"));
    GlobalSettings global(defaults);
    GPUSettings settings(defaults, &global);
    EXPECT_EQ(GPUMonitor::name(), QStringLiteral("GPU"));
    GPUModule::Dependencies d; // this machine's sampler, name and applications
    d.settings = &settings;
    GPUModule m(d);
    m.startEmbedded();
    m.tick();
    m.tick();
    EXPECT_EQ(m.model().stats(), GPUStats{});
    // Each tick without a device records 0.0.
    EXPECT_EQ(m.history(), (std::vector<double>{0.0, 0.0}));
    EXPECT_TRUE(m.model().topApps().empty());
    m.stop();
}
