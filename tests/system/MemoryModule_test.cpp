// The memory module: meminfo reading, the sampler, settings, the status image,
// the popover's texts and the top-process cadence.

#include "SystemModuleSupport.h"
#include "framework/LineGraphNSView.h"
#include "framework/RateFormatter.h"
#include "platform/MemInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/Popover.h"
#include "platform/StatusItem.h"
#include "system/MemoryModule.h"
#include "system/MemoryPopover.h"
#include "system/MemorySettings.h"
#include "system/MemoryViewModel.h"
#include "system/ProcRow.h"
#include "system/SystemPopoverParts.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Bytes in one GiB.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
// A fixture meminfo for a 16 GiB machine, read through the ZV_FIXTURES path.
const QString kFixture = QStringLiteral(ZV_FIXTURES "/memory/proc-16g");

// Counts are in pages, so at 4096-byte pages a kB figure divides by 4; wired is 491520 kB, which
// is 122880 pages, compressed is 65536 pages, and active is the rest of the 10 GiB in use, 2621440
// − 122880 − 65536 = 2433024 pages.
TEST(MemInfoTest, UsedIsTotalMinusAvailableSplitIntoThreeParts)
{
    MemInfo info(kFixture);
    const auto s = info.statistics(4096);
    ASSERT_TRUE(s.has_value());
    // wired = Unevictable + SUnreclaim + KernelStack + PageTables, compressed = Zswap (kB / 4).
    EXPECT_EQ(s->wireCount, (131072u + 262144u + 32768u + 65536u) / 4);
    EXPECT_EQ(s->compressorPageCount, 262144u / 4);
    EXPECT_EQ((s->activeCount + s->wireCount + s->compressorPageCount) * 4096, std::uint64_t(10 * kGiB));
}

// With 1024-byte pages one kB is one page: used is 1000 − 600 = 400, compressed takes its full
// 200, and wired, which is 300 + 100 = 400, is cut to the 200 left, leaving 0 active.
TEST(MemInfoTest, PartsNeverExceedUsedAndMissingFieldsFail)
{
    QTemporaryDir dir;
    // Wired and compressed larger than what is in use: they are cut to it.
    zvtest::writeFile(dir.path() + "/meminfo",
                      "MemTotal: 1000 kB\nMemAvailable: 600 kB\nUnevictable: 300 kB\nZswap: 200 kB\n"
                      "SUnreclaim: 100 kB\n");
    MemInfo info(dir.path());
    auto s = info.statistics(1024);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->compressorPageCount, 200u);
    EXPECT_EQ(s->wireCount, 200u);
    EXPECT_EQ(s->activeCount, 0u);

    // Without MemAvailable there is no result; a page size of 0 or a missing directory also gives
    // none.
    zvtest::writeFile(dir.path() + "/meminfo", "MemTotal: 1000 kB\nMemFree: 600 kB\n");
    EXPECT_FALSE(info.statistics(1024));
    EXPECT_FALSE(info.statistics(0));
    EXPECT_FALSE(MemInfo(dir.path() + "/missing").statistics(4096));
}

TEST(MemoryMonitorTest, SampleAndFraction)
{
    // The monitor takes the page size and a total in bytes; 10 GiB used of 16 GiB gives 0.625.
    MemoryMonitor monitor(MemInfo(kFixture), 4096, 16 * kGiB);
    const MemoryUsage u = monitor.sample();
    EXPECT_DOUBLE_EQ(u.usedBytes, 10 * kGiB);
    EXPECT_DOUBLE_EQ(u.totalBytes, 16 * kGiB);
    EXPECT_DOUBLE_EQ(u.fraction(), 0.625);

    // No page size: 0 used; no total: fraction 0.
    EXPECT_EQ(MemoryMonitor(MemInfo(kFixture), 0, 16 * kGiB).sample().usedBytes, 0.0);
    // fraction is 0 when the total is 0, is capped at 1 when used exceeds the total, and is 0 for
    // NaN.
    EXPECT_EQ((MemoryUsage{5, 0}).fraction(), 0.0);
    EXPECT_EQ((MemoryUsage{20, 10}).fraction(), 1.0);
    EXPECT_EQ((MemoryUsage{std::nan(""), 10}).fraction(), 0.0);

    // This machine: a plausible figure.
    MemoryMonitor live;
    const MemoryUsage l = live.sample();
    EXPECT_GT(l.totalBytes, 0);
    EXPECT_GT(l.usedBytes, 0);
    EXPECT_LT(l.usedBytes, l.totalBytes);
}

class MemoryModuleTest : public ::testing::Test {
protected:
    // Red foreground on a blue background with monochrome off, so redRows can measure the bar by
    // colour.
    void SetUp() override
    {
        settings = std::make_unique<MemorySettings>(*env.defaults);
        settings->setForegroundHexOverride(QStringLiteral("#FF0000FF"));
        settings->setBackgroundHexOverride(QStringLiteral("#0000FFFF"));
        settings->setMonochromeOverride(false);
    }
    // Builds a module on the fixture counters with a chosen total and root; it uses the fake
    // sampler and clock from env and records each opened tab as an int.
    std::unique_ptr<MemoryModule> make(double total = 16 * kGiB, QString root = kFixture)
    {
        MemoryModule::Dependencies deps;
        deps.settings = settings.get();
        deps.monitor = MemoryMonitor(MemInfo(root), 4096, total);
        deps.topProcesses = env.sampler.function();
        deps.openActivityMonitor = [this](SystemApp::ActivityTab t) { env.openedTabs.push_back(int(t)); };
        deps.now = env.clock.function();
        return std::make_unique<MemoryModule>(std::move(deps));
    }
    systest::ModuleEnv env;
    std::unique_ptr<MemorySettings> settings;
};

// Counts the pixels in one column that are opaque and red with little blue, which gives the filled
// height of the bar in pixels.
int redRows(const QImage& img, int col)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QColor c = img.pixelColor(col, y);
        n += (c.alpha() > 200 && c.red() > 200 && c.blue() < 60) ? 1 : 0;
    }
    return n;
}

// A stored interval of "fast" is not taken as an override, and the key is removed when the
// settings load.
TEST_F(MemoryModuleTest, SettingsKeysAndRevert)
{
    env.defaults->set("mem.interval", QStringLiteral("fast"));
    env.defaults->set("mem.label", QStringLiteral("RAM"));
    MemorySettings s(*env.defaults);
    EXPECT_EQ(s.label(), QStringLiteral("RAM"));
    EXPECT_FALSE(s.intervalOverride());
    EXPECT_FALSE(env.defaults->contains("mem.interval"));
    s.setLabel(QString());
    EXPECT_EQ(env.defaults->string("mem.label"), QString()); // written also when empty
    s.setIntervalOverride(5.0);
    int posts = 0, token = 0;
    NotificationCenter::defaultCenter().addObserver(&token, "memorySettingsChanged", [&] { ++posts; });
    s.revertAppearanceToGlobal();
    NotificationCenter::defaultCenter().removeObservers(&token);
    // Five change notifications arrive during the revert, and afterwards the interval key is gone.
    EXPECT_EQ(posts, 5);
    EXPECT_FALSE(env.defaults->contains("mem.interval"));
}

TEST_F(MemoryModuleTest, ImageFromTheFixture)
{
    auto m = make();
    // At scale 2 the image is 8 by 24 points; column 8 is a pixel column, in the middle of the
    // 16-pixel-wide image.
    StatusImage img = m->image(Appearance::Light, 2);
    EXPECT_EQ(img.size(), QSizeF(8, 24));
    EXPECT_EQ(redRows(img.image, 8), 0); // before the first tick: an empty bar

    m->tick();
    EXPECT_DOUBLE_EQ(m->history().back(), 0.625);
    img = m->image(Appearance::Light, 2);
    // 48 pixel rows × 0.625 = 30 red rows, which is 15 points once halved, within 0.6.
    EXPECT_NEAR(redRows(img.image, 8) / 2.0, 24 * 0.625, 0.6);
    EXPECT_FALSE(img.isTemplate);

    // Labels: the image widens to the label, at most 120 points.
    settings->setLabel(QStringLiteral("MEM"));
    img = m->image(Appearance::Light, 1);
    EXPECT_GT(img.size().width(), 8);
    settings->setLabel(QString(200, QLatin1Char('W')));
    EXPECT_EQ(m->image(Appearance::Light, 1).size().width(), 120);
    settings->setLabel(QString());

    settings->setMonochromeOverride(true);
    img = m->image(Appearance::Light, 1);
    EXPECT_TRUE(img.isTemplate);
    // A monochrome image is a template image with its filled bottom dark and opaque.
    const QColor bottom = img.image.pixelColor(4, 23);
    EXPECT_LT(bottom.red(), 40);
    EXPECT_GT(bottom.alpha(), 200);

    // Total 0: fraction 0 and an empty bar.
    auto zero = make(0);
    zero->tick();
    EXPECT_EQ(zero->history().back(), 0.0);
    // Monochrome is turned off again before the red count; otherwise the count would be 0 even for
    // a filled bar.
    settings->setMonochromeOverride(false);
    EXPECT_EQ(redRows(zero->image(Appearance::Light, 1).image, 4), 0);

    // Unreadable counters: 0 used of the total.
    auto broken = make(16 * kGiB, QStringLiteral("/nonexistent"));
    broken->tick();
    EXPECT_EQ(broken->lastUsage().usedBytes, 0.0);
    EXPECT_EQ(broken->lastUsage().totalBytes, 16 * kGiB);
}

TEST_F(MemoryModuleTest, HistoryKeepsTheLastSixty)
{
    auto m = make();
    // 61 ticks leave 60 points, in both the module and the model.
    for (int i = 0; i < 61; ++i)
        m->tick();
    EXPECT_EQ(m->history().size(), 60u);
    EXPECT_EQ(m->model().history().size(), 60u);
}

TEST_F(MemoryModuleTest, PopoverTexts)
{
    auto m = make();
    m->start();
    MemoryPopover* view = m->popoverView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->width(), 280);
    view->refresh();
    // Before the first tick.
    EXPECT_EQ(view->percentageLabel()->text(), QStringLiteral("0%"));
    EXPECT_EQ(view->usedLabel()->text(), QStringLiteral("Used ") + RateFormatter::bytes(0));
    EXPECT_EQ(view->totalLabel()->text(), QStringLiteral("of ") + RateFormatter::bytes(0));
    EXPECT_FALSE(view->topAppsList()->samplingLabel()->isHidden());
    EXPECT_TRUE(view->graph()->history().empty());

    m->tick();
    view->refresh();
    EXPECT_EQ(view->percentageLabel()->text(), QStringLiteral("63%")); // 62.5 goes up
    EXPECT_EQ(view->usedLabel()->text(), QStringLiteral("Used ") + RateFormatter::bytes(10 * kGiB));
    EXPECT_EQ(view->totalLabel()->text(), QStringLiteral("of ") + RateFormatter::bytes(16 * kGiB));
    EXPECT_EQ(view->graph()->history(), std::vector<double>{0.625});

    // systest::apps builds process rows; each trailing text is the byte formatter's output, drawn
    // in the foreground colour.
    m->model().setTopApps(systest::apps({20971520, 1024}));
    view->refresh();
    auto rows = view->topAppsList()->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->trailing(), RateFormatter::bytes(20971520));
    EXPECT_EQ(rows[0]->color(), QColor(255, 0, 0));
    EXPECT_TRUE(view->topAppsList()->samplingLabel()->isHidden());

    // A new foreground recolours the percentage, the graph and the rows at once.
    settings->setForegroundHexOverride(QStringLiteral("#00FF00FF"));
    view->refresh();
    rows = view->topAppsList()->rows();
    EXPECT_EQ(rows[0]->color(), QColor(0, 255, 0));
    EXPECT_EQ(view->graph()->color().resolved(Appearance::Light), QColor(0, 255, 0));
    EXPECT_EQ(view->percentageLabel()->palette().color(QPalette::WindowText), QColor(0, 255, 0));

    // An empty list after a full one: "Sampling…" again.
    m->model().setTopApps({});
    view->refresh();
    EXPECT_TRUE(view->topAppsList()->rows().empty());
    EXPECT_FALSE(view->topAppsList()->samplingLabel()->isHidden());
    m->stop();
}

// Ticks ask for top processes only while the popover is open, with the memory metric and a limit
// of 8, and never while a request is still pending.
TEST_F(MemoryModuleTest, TopProcessesCadenceAndTheMemoryTab)
{
    auto m = make();
    m->start();
    auto& calls = env.sampler.calls;
    m->tick();
    EXPECT_TRUE(calls.empty());
    m->togglePopover();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].metric, ProcMetric::memory);
    EXPECT_EQ(calls[0].limit, 8);
    m->tick();
    EXPECT_EQ(calls.size(), 1u);
    env.sampler.complete(systest::apps({1e9}));
    env.clock.now += 1.0;
    // One second after the first request is too soon; two seconds later a second request goes out.
    m->tick();
    EXPECT_EQ(calls.size(), 1u);
    env.clock.now += 1.0;
    m->tick();
    EXPECT_EQ(calls.size(), 2u);
    env.sampler.complete(systest::apps({1e9}));

    m->popoverView()->findChild<QToolButton*>("systemAppButton")->click();
    // For memory the system app button opens activity tab 1.
    EXPECT_EQ(env.openedTabs, std::vector<int>{1});

    // The popover is closed, so even 30 seconds later no request is made.
    m->togglePopover();
    env.clock.now += 30;
    m->tick();
    EXPECT_EQ(calls.size(), 2u);
    m->stop();
}

TEST_F(MemoryModuleTest, ShellValues)
{
    auto m = make();
    m->start();
    ASSERT_NE(m->statusItem(), nullptr);
    EXPECT_EQ(m->statusItem()->autosaveName(), QStringLiteral("zorvat.memory"));
    EXPECT_EQ(m->statusItem()->toolTip(), QStringLiteral("Memory usage"));
    EXPECT_EQ(m->shell().settingsEntry, QStringLiteral("Memory Settings…"));
    // The default cadence is one second; a 0.5 s override becomes a 500 ms timer, which is waited
    // for because it is not applied at once.
    EXPECT_EQ(m->timer()->interval(), 1000);
    settings->setIntervalOverride(0.5);
    EXPECT_TRUE(zvtest::waitUntil([&] { return m->timer() && m->timer()->interval() == 500; }, 2s));
    // History filling within three seconds shows that the restarted timer is ticking.
    EXPECT_TRUE(zvtest::waitUntil([&] { return !m->history().empty(); }, 3s));
    m->stop();
}

} // namespace
