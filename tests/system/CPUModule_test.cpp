// The processor module: settings, ticks and history, the status image read by
// pixels and widths, the popover's texts and sections, the top-process cadence
// and the system-monitor button.

#include "SystemModuleSupport.h"
#include "app/SettingsWindowController.h"
#include "framework/BarMeterNSView.h"
#include "framework/LineGraphNSView.h"
#include "platform/NotificationCenter.h"
#include "platform/Popover.h"
#include "platform/StatusItem.h"
#include "system/CPUModule.h"
#include "system/CPUPopover.h"
#include "system/CPUSettings.h"
#include "system/CPUViewModel.h"
#include "system/ProcRow.h"
#include "system/SystemPopoverParts.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr const char* kRed = "#FF0000FF";
constexpr const char* kBlue = "#0000FFFF";
constexpr const char* kGreen = "#00FF00FF";

// Every test starts from a red foreground over a blue background with monochrome off, so the pixel
// checks can tell the filled part of a bar (red) from its empty track (blue) and from transparent
// gaps.
class CPUModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<CPUSettings>(*env.defaults);
        settings->setForegroundHexOverride(QString::fromLatin1(kRed));
        settings->setBackgroundHexOverride(QString::fromLatin1(kBlue));
        settings->setMonochromeOverride(false);
    }

    // A module over a stat file of n processors in a private /proc.
    std::unique_ptr<CPUModule> make(int n, CoreLayout::Counts layout = {})
    {
        // Stored so that writeStat and advance write and step exactly as many processor lines as
        // the module was built for.
        cores = n;
        // The starting counts do not matter: the first tick only primes the monitor, and only the
        // differences between ticks become load.
        user.assign(size_t(n), 1000);
        idle.assign(size_t(n), 1000);
        writeStat();
        CPUModule::Dependencies deps;
        deps.settings = settings.get();
        // Both roots point at the private directory, so the module reads the test's stat file
        // instead of the live /proc.
        deps.counters = KernelCounters(proc.path(), proc.path());
        deps.layout = layout;
        deps.coreCount = n;
        // The fake sampler only records each request; a test finishes a request later through
        // env.sampler.complete, which lets it hold a request in flight.
        deps.topProcesses = env.sampler.function();
        // Records the tab as an int; the button test expects 0 for the processor tab.
        deps.openActivityMonitor = [this](SystemApp::ActivityTab t) { env.openedTabs.push_back(int(t)); };
        deps.now = env.clock.function();
        return std::make_unique<CPUModule>(std::move(deps));
    }
    void writeStat()
    {
        // The aggregate line is all zeros; only the numbered processor lines carry load.
        QByteArray text = "cpu  0 0 0 0 0 0 0 0 0 0\n";
        // Only the user and idle columns vary (nice and system stay 0), so a processor's load is
        // its user difference over the sum of its user and idle differences.
        for (int i = 0; i < cores; ++i)
            text += "cpu" + QByteArray::number(i) + ' ' + QByteArray::number(user[size_t(i)]) + " 0 0 " +
                    QByteArray::number(idle[size_t(i)]) + " 0 0 0 0 0 0\n";
        zvtest::writeFile(proc.path() + "/stat", text);
    }
    // Advances every processor by 100 ticks, the given fraction of them busy.
    void advance(const std::vector<double>& busy)
    {
        // Each processor gains exactly 100 ticks per step. For example, busy 0.74 + 1/16 = 0.8025
        // rounds to 80 user and 20 idle ticks, which reads back as 0.80.
        for (int i = 0; i < cores; ++i) {
            const int b = int(std::lround(busy[size_t(i)] * 100));
            user[size_t(i)] += b;
            idle[size_t(i)] += 100 - b;
        }
        writeStat();
    }
    // Ticks once to prime, then once at these loads.
    void load(CPUModule& m, const std::vector<double>& busy)
    {
        // Two ticks are needed because the monitor's first reading yields zeros; the second tick
        // measures the loads written in between.
        m.tick();
        advance(busy);
        m.tick();
    }

    systest::ModuleEnv env;
    std::unique_ptr<CPUSettings> settings;
    QTemporaryDir proc;
    int cores = 0;
    std::vector<qint64> user, idle;
};

// Converts a point position to device pixels and flips y, because image rows count from the top.
// For example, at ratio 2 with height 48, yFromBottom 20 gives row 47 - 40 = 7.
QColor px(const QImage& img, double x, double yFromBottom)
{
    const qreal r = img.devicePixelRatio();
    return img.pixelColor(int(x * r), img.height() - 1 - int(yFromBottom * r));
}

// The thresholds leave room for antialiased edges and blending. isBlue checks only red and blue.
bool isRed(const QColor& c) { return c.alpha() > 200 && c.red() > 200 && c.green() < 60 && c.blue() < 60; }
bool isBlue(const QColor& c) { return c.alpha() > 200 && c.blue() > 200 && c.red() < 60; }
bool isGreen(const QColor& c) { return c.alpha() > 200 && c.green() > 200 && c.red() < 60 && c.blue() < 60; }
bool isBlack(const QColor& c) { return c.alpha() > 200 && c.red() < 40 && c.green() < 40 && c.blue() < 40; }

// Height in points of the red ink in column x.
double redHeight(const QImage& img, double x)
{
    // Counts the red pixels down one device column and divides by the pixel ratio. At ratio 2, 24
    // red pixels give 12 points.
    int count = 0;
    const int col = int(x * img.devicePixelRatio());
    for (int y = 0; y < img.height(); ++y)
        count += isRed(img.pixelColor(col, y)) ? 1 : 0;
    return count / img.devicePixelRatio();
}

TEST_F(CPUModuleTest, SettingsDefaultsKeysAndRevert)
{
    CPUSettings fresh(*env.defaults);
    EXPECT_TRUE(fresh.showSingleBar());
    EXPECT_FALSE(fresh.showPerCoreBars());
    EXPECT_FALSE(fresh.showGraph());
    EXPECT_FALSE(fresh.splitCores());
    EXPECT_EQ(fresh.label(), QString());

    env.defaults->set("cpu.ecore", 42); // a number reads as text for a colour string
    env.defaults->set("cpu.showGraph", QStringLiteral("true")); // not a boolean: default
    env.defaults->set("cpu.mono", QStringLiteral("yes"));       // wrong type: key removed
    CPUSettings loaded(*env.defaults);
    EXPECT_FALSE(loaded.showGraph());
    EXPECT_EQ(loaded.ecoreColorHexOverride(), QStringLiteral("42"));
    EXPECT_FALSE(env.defaults->contains("cpu.mono"));

    // The setters write straight into the defaults store, as the next three checks read back.
    loaded.setEcoreColorHexOverride(QStringLiteral("#00C77B97"));
    loaded.setSplitCores(true);
    loaded.setLabel(QStringLiteral("CPU"));
    EXPECT_EQ(env.defaults->string("cpu.ecore"), QStringLiteral("#00C77B97"));
    EXPECT_EQ(env.defaults->boolObject("cpu.splitCores"), true);
    EXPECT_EQ(env.defaults->string("cpu.label"), QStringLiteral("CPU"));

    int posts = 0;
    int token = 0;
    NotificationCenter::defaultCenter().addObserver(&token, "cpuSettingsChanged", [&] { ++posts; });
    loaded.setIntervalOverride(0.25);
    // Reset after the interval override so that only the posts from the revert are counted.
    posts = 0;
    loaded.revertAppearanceToGlobal();
    NotificationCenter::defaultCenter().removeObservers(&token);
    // Six posts, matching the six appearance keys checked as removed below.
    EXPECT_EQ(posts, 6);
    for (const char* key : {"cpu.fg", "cpu.bg", "cpu.text", "cpu.mono", "cpu.interval", "cpu.ecore"})
        EXPECT_FALSE(env.defaults->contains(key)) << key;
    EXPECT_TRUE(loaded.splitCores()); // toggles and label stay
    EXPECT_EQ(loaded.label(), QStringLiteral("CPU"));
}

TEST_F(CPUModuleTest, TicksPublishAndHistoryKeepsTheLastSixty)
{
    auto m = make(2);
    EXPECT_TRUE(m->lastLoad().perCore.empty());
    m->tick();
    EXPECT_EQ(m->lastLoad().perCore, std::vector<double>(2, 0.0));
    // Sixty advances at k% busy follow the priming zero, so 61 readings in all. Keeping 60 drops
    // the zero, which leaves 0.02 at the front and 0.61 at the back.
    for (int k = 2; k <= 61; ++k) {
        advance({k / 100.0, k / 100.0});
        m->tick();
    }
    ASSERT_EQ(m->history().size(), 60u);
    EXPECT_DOUBLE_EQ(m->history().front(), 0.02); // the first reading dropped
    EXPECT_DOUBLE_EQ(m->history().back(), 0.61);
    EXPECT_EQ(m->model().history(), m->history());
    EXPECT_DOUBLE_EQ(m->model().overall(), 0.61);
    EXPECT_EQ(m->model().perCore(), (std::vector<double>{0.61, 0.61}));
    EXPECT_TRUE(env.sampler.calls.empty()); // popover closed: no process sampling
}

TEST_F(CPUModuleTest, WidthsOfTheParts)
{
    struct Case {
        const char* what;
        bool single, perCore, graph, split;
        int cores;
        CoreLayout::Counts layout;
        double wantPerCore, wantContent;
    };
    // The content widths show the parts joined by 5-point gaps. For "all three", the single bar 8
    // + 5 + per-core 26 + 5 + graph 36 gives 80; with four processors, 14 + 5 + 36. The
    // 28-processor case is labelled a limit and expects 84.
    const Case cases[] = {
        {"single bar", true, false, false, false, 8, {}, 0, 8},
        {"all three, 8 processors", true, true, true, false, 8, {}, 26, 80},
        {"split on with 4/4", false, true, false, true, 8, {4, 4}, 30, 30},
        {"split asked, machine cannot", false, true, false, true, 8, {0, 0}, 26, 26},
        {"28 processors: limit", false, true, false, false, 28, {}, 84, 84},
        {"bars and graph", false, true, true, false, 4, {}, 14, 14 + 5 + 36},
    };
    // Each case builds a fresh module, so its widths come from that case's settings, core count
    // and layout alone.
    for (const Case& c : cases) {
        settings->setShowSingleBar(c.single);
        settings->setShowPerCoreBars(c.perCore);
        settings->setShowGraph(c.graph);
        settings->setSplitCores(c.split);
        auto m = make(c.cores, c.layout);
        const CPUModule::Widths w = m->widths();
        EXPECT_EQ(w.perCore, c.wantPerCore) << c.what;
        EXPECT_EQ(w.content, c.wantContent) << c.what;
        // At scale 1 the rendered image is exactly as wide as the content width.
        EXPECT_EQ(m->image(Appearance::Light, 1).size().width(), c.wantContent) << c.what;
    }
}

TEST_F(CPUModuleTest, NothingOnDrawsTheTemplateSymbol)
{
    settings->setShowSingleBar(false);
    settings->setLabel(QStringLiteral("CPU"));
    auto m = make(4);
    const StatusImage img = m->image(Appearance::Light, 1);
    EXPECT_EQ(img.size(), QSizeF(22, 24));
    EXPECT_TRUE(img.isTemplate); // also with monochrome off
    // The symbol's ink lies within x 3…19 and y 4…20; the label is not drawn.
    double inside = 0, outside = 0;
    for (int y = 0; y < img.image.height(); ++y)
        for (int x = 0; x < img.image.width(); ++x) {
            const double a = img.image.pixelColor(x, y).alphaF();
            (x >= 3 && x < 19 && y >= 4 && y < 20 ? inside : outside) += a;
        }
    // Some ink must fall inside the symbol box, and exactly none outside it, which also proves the
    // label text was not drawn.
    EXPECT_GT(inside, 5.0);
    EXPECT_EQ(outside, 0.0);
}

TEST_F(CPUModuleTest, SingleBarFillsToTheOverallLoad)
{
    auto m = make(2);
    load(*m, {0.5, 0.5});
    StatusImage img = m->image(Appearance::Light, 2);
    EXPECT_FALSE(img.isTemplate);
    EXPECT_EQ(img.size(), QSizeF(8, 24));
    // Column 4 is the middle of the 8-point bar; a 50% load fills 12 of its 24 points.
    EXPECT_NEAR(redHeight(img.image, 4), 12.0, 0.6);
    EXPECT_TRUE(isBlue(px(img.image, 4, 20))); // the track above

    // With a label the bar stands centred above it in the remaining height.
    settings->setLabel(QStringLiteral("CPU"));
    img = m->image(Appearance::Light, 2);
    const double W = img.size().width();
    EXPECT_GT(W, 8);
    EXPECT_LE(W, 120);
    // Centring the 8-point bar in the wider image: for example, W = 30 gives x0 = 11. The expected
    // 8-point fill is half of 16 points, so the label leaves 16 of the 24 points to the bar.
    const double x0 = std::round((W - 8) / 2);
    EXPECT_NEAR(redHeight(img.image, x0 + 4), (24 - 8) / 2.0, 0.6);
    // These points lie one point outside the bar on each side, since the bar spans x0 to x0 + 8.
    EXPECT_FALSE(isRed(px(img.image, x0 - 1, 10)));
    EXPECT_FALSE(isRed(px(img.image, x0 + 9, 10)));

    // Monochrome: black and a template.
    settings->setLabel(QString());
    settings->setMonochromeOverride(true);
    img = m->image(Appearance::Light, 2);
    EXPECT_TRUE(img.isTemplate);
    // y 2 lies inside the 50% fill, where monochrome ink must be black.
    EXPECT_TRUE(isBlack(px(img.image, 4, 2)));
}

TEST_F(CPUModuleTest, PerCoreBarsWithoutSplit)
{
    settings->setShowSingleBar(false);
    settings->setShowPerCoreBars(true);
    auto m = make(28);
    std::vector<double> busy(28, 0.0);
    busy[0] = 1.0;
    busy[27] = 0.5;
    load(*m, busy);
    const StatusImage img = m->image(Appearance::Light, 1);
    EXPECT_EQ(img.size().width(), 84);
    // Bars start 3 points apart and are 2 points wide.
    EXPECT_NEAR(redHeight(img.image, 0.5), 24, 0.6);
    EXPECT_NEAR(redHeight(img.image, 1.5), 24, 0.6);
    EXPECT_EQ(px(img.image, 2.5, 12).alpha(), 0); // the gap
    EXPECT_NEAR(redHeight(img.image, 81.5), 12, 1.0); // a 2-point bar has a round top
    EXPECT_NEAR(redHeight(img.image, 3.5), 0, 0.01);
    EXPECT_TRUE(isBlue(px(img.image, 3.5, 12)));
}

TEST_F(CPUModuleTest, SplitGroupsAndTheEfficiencyColour)
{
    settings->setShowSingleBar(false);
    settings->setShowPerCoreBars(true);
    settings->setSplitCores(true);
    settings->setEcoreColorHexOverride(QString::fromLatin1(kGreen));
    auto m = make(8, {4, 4});
    load(*m, std::vector<double>(8, 1.0));
    StatusImage img = m->image(Appearance::Light, 1);
    // Four bars at a 3-point pitch make each 12-point group. The performance group is checked at
    // 0.5 to 9.5 and the efficiency group at 16.5 to 25.5; x 13 and 28.5 fall outside both groups
    // and must be transparent.
    ASSERT_EQ(img.size().width(), 30);
    // Performance group 12 points at the left, efficiency 12 points from x 16.
    for (double x : {0.5, 3.5, 6.5, 9.5})
        EXPECT_TRUE(isRed(px(img.image, x, 12))) << x;
    EXPECT_EQ(px(img.image, 13, 12).alpha(), 0);
    for (double x : {16.5, 19.5, 22.5, 25.5})
        EXPECT_TRUE(isGreen(px(img.image, x, 12))) << x;
    EXPECT_EQ(px(img.image, 28.5, 12).alpha(), 0);

    // Monochrome: the efficiency bars are black like the rest.
    settings->setMonochromeOverride(true);
    img = m->image(Appearance::Light, 1);
    EXPECT_TRUE(isBlack(px(img.image, 16.5, 12)));
    EXPECT_TRUE(isBlack(px(img.image, 0.5, 12)));

    // An efficiency colour that does not parse: the foreground.
    settings->setMonochromeOverride(false);
    // A colour string that does not parse falls back to the foreground, so the efficiency bars
    // turn red again.
    settings->setEcoreColorHexOverride(QStringLiteral("nonsense"));
    img = m->image(Appearance::Light, 1);
    EXPECT_TRUE(isRed(px(img.image, 16.5, 12)));

    // splitCores without per-core bars: no bars and no split in the image.
    settings->setShowPerCoreBars(false);
    settings->setShowSingleBar(true);
    // Without per-core bars the split is not applied, and only the 8-point single bar remains.
    EXPECT_FALSE(m->widths().split);
    EXPECT_EQ(m->image(Appearance::Light, 1).size().width(), 8);
}

TEST_F(CPUModuleTest, HistoryGraph)
{
    settings->setShowSingleBar(false);
    settings->setShowGraph(true);
    auto m = make(1);
    StatusImage img = m->image(Appearance::Light, 1);
    // The graph alone is 36 points wide.
    EXPECT_EQ(img.size().width(), 36);
    // Before the first tick: only the background.
    EXPECT_TRUE(isBlue(px(img.image, 18, 4)));
    EXPECT_EQ(redHeight(img.image, 18), 0);
    // Prime, then ten full-load ticks: the history holds one 0.0 followed by ten 1.0 readings.
    m->tick();
    for (int k = 0; k < 10; ++k) {
        advance({1.0});
        m->tick();
    }
    img = m->image(Appearance::Light, 1);
    // A full load fills the graph; the first (zero) reading dips at the left edge.
    // The area under the line: red at alpha 0.3 over the blue background.
    const QColor under = px(img.image, 30, 4);
    // 0.3 × 255 ≈ 77 red and 0.7 × 255 ≈ 178 blue, with 12 levels of tolerance for blending.
    EXPECT_NEAR(under.red(), 0.3 * 255, 12);
    EXPECT_NEAR(under.blue(), 0.7 * 255, 12);
    // Near the left edge, the zero first reading keeps the graph's top blue.
    EXPECT_TRUE(isBlue(px(img.image, 0.5, 20)));
}

TEST_F(CPUModuleTest, PopoverTextsAndSections)
{
    auto m = make(8, {4, 4});
    m->start();
    CPUPopover* view = m->popoverView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->width(), 300);

    // The percentage is rounded: 42.5 is expected to show as 43%, and 0.4 as 0%.
    struct { double overall; const char* want; } pct[] = {{0.425, "43%"}, {0.004, "0%"}, {1.0, "100%"}, {0.0, "0%"}};
    for (const auto& c : pct) {
        // The model is set directly and refresh only reads it, so these checks need no ticks.
        m->model().setOverall(c.overall);
        view->refresh();
        EXPECT_EQ(view->percentageLabel()->text(), QString::fromLatin1(c.want));
    }

    // Before any list: "TOP APPS" then "Sampling…".
    EXPECT_EQ(view->findChild<QLabel*>("topAppsCaption")->text(), QStringLiteral("TOP APPS"));
    EXPECT_FALSE(view->topAppsList()->samplingLabel()->isHidden());
    EXPECT_EQ(view->topAppsList()->samplingLabel()->text(), QStringLiteral("Sampling\u2026"));
    EXPECT_TRUE(view->topAppsList()->rows().empty());

    // With split off, all eight values go to the one per-core group, and the performance group
    // stays hidden.
    m->model().setPerCore({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8});
    view->refresh();
    EXPECT_FALSE(view->perCoreGroup().box->isHidden());
    EXPECT_TRUE(view->performanceGroup().box->isHidden());
    EXPECT_EQ(view->perCoreGroup().title->text(), QStringLiteral("PER CORE (8)"));
    EXPECT_EQ(view->perCoreGroup().bars->values().size(), 8u);

    // Split on: performance over the last four, efficiency over the first
    // four, in the efficiency colour even when monochrome (the image's matter).
    settings->setSplitCores(true);
    settings->setShowPerCoreBars(false);
    settings->setEcoreColorHexOverride(QStringLiteral("#FF0000FF"));
    settings->setForegroundHexOverride(QStringLiteral("#00FF00FF"));
    settings->setMonochromeOverride(true);
    view->refresh();
    EXPECT_TRUE(view->perCoreGroup().box->isHidden());
    EXPECT_EQ(view->performanceGroup().title->text(), QStringLiteral("PERFORMANCE (4)"));
    EXPECT_EQ(view->efficiencyGroup().title->text(), QStringLiteral("EFFICIENCY (4)"));
    EXPECT_EQ(view->performanceGroup().bars->values(), (std::vector<double>{0.5, 0.6, 0.7, 0.8}));
    EXPECT_EQ(view->efficiencyGroup().bars->values(), (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(view->efficiencyGroup().bars->color().resolved(Appearance::Light), QColor(255, 0, 0));
    EXPECT_EQ(view->performanceGroup().bars->color().resolved(Appearance::Light), QColor(0, 255, 0));

    // The process rows: percent rounded half away from zero.
    m->model().setTopApps(systest::apps({250.2, 12.5, 3, 2, 1, 1, 0.4, 0}));
    view->refresh();
    const auto rows = view->topAppsList()->rows();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_TRUE(view->topAppsList()->samplingLabel()->isHidden());
    // Half away from zero: 250.2 shows as 250%, 12.5 as 13%, and 0 as 0%.
    EXPECT_EQ(rows[0]->trailing(), QStringLiteral("250%"));
    EXPECT_EQ(rows[1]->trailing(), QStringLiteral("13%"));
    EXPECT_EQ(rows[7]->trailing(), QStringLiteral("0%"));
    // Process rows use the foreground (green here), even though monochrome is on.
    EXPECT_EQ(rows[0]->color(), QColor(0, 255, 0));
    // An empty list brings back the "Sampling…" label and removes every row.
    m->model().setTopApps({});
    view->refresh();
    EXPECT_TRUE(view->topAppsList()->rows().empty());
    EXPECT_FALSE(view->topAppsList()->samplingLabel()->isHidden());

    // The graph shows the history in the foreground colour.
    m->model().setHistory({0.1, 0.2, 0.3});
    view->refresh();
    EXPECT_EQ(view->graph()->history(), (std::vector<double>{0.1, 0.2, 0.3}));
    // The popover's graph is expected to draw a smoothed line.
    EXPECT_TRUE(view->graph()->smooth());
    m->stop();
}

TEST_F(CPUModuleTest, SingleGroupWhenTheMachineHasNoEfficiencyCores)
{
    settings->setSplitCores(true);
    // A split layout of zero and zero behaves as if split were off: one "PER CORE (8)" group.
    auto m = make(8, {0, 0});
    m->start();
    load(*m, std::vector<double>(8, 0.25));
    m->popoverView()->refresh();
    EXPECT_EQ(m->popoverView()->perCoreGroup().title->text(), QStringLiteral("PER CORE (8)"));
    EXPECT_TRUE(m->popoverView()->efficiencyGroup().box->isHidden());
    // Eight processors each at 25% busy give a mean of 25%.
    EXPECT_EQ(m->popoverView()->percentageLabel()->text(), QStringLiteral("25%"));
    m->stop();
}

TEST_F(CPUModuleTest, TopProcessesOnlyWhileShownEveryTwoSecondsOneInFlight)
{
    auto m = make(2);
    m->start();
    auto& calls = env.sampler.calls;
    // With the popover closed, a tick starts no sampling.
    m->tick();
    EXPECT_TRUE(calls.empty());

    // Opening: one tick, then one forced request.
    m->togglePopover();
    ASSERT_TRUE(m->detailPopover()->isShown());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].metric, ProcMetric::cpu);
    // Requests ask for processor usage, limited to eight rows.
    EXPECT_EQ(calls[0].limit, 8);
    EXPECT_TRUE(m->topAppsInFlight());

    // Five seconds have passed, but the first request is unfinished, so no second one starts.
    env.clock.now += 5;
    m->tick();
    EXPECT_EQ(calls.size(), 1u) << "one request in flight";
    env.sampler.complete(systest::apps({50, 10}));
    EXPECT_FALSE(m->topAppsInFlight());
    EXPECT_EQ(m->model().topApps().size(), 2u);

    m->tick(); // 5 s since the last start
    EXPECT_EQ(calls.size(), 2u);
    env.sampler.complete(systest::apps({40}));
    // Requests are spaced by the start of the last one: 1.9 s is too early, and exactly 2.0 s
    // starts the next.
    env.clock.now += 1.9;
    m->tick();
    EXPECT_EQ(calls.size(), 2u) << "within 2 s";
    env.clock.now += 0.1;
    m->tick();
    EXPECT_EQ(calls.size(), 3u) << "at 2 s";
    env.sampler.complete(systest::apps({30}));

    // Closed: no sampling however long.
    m->togglePopover();
    ASSERT_FALSE(m->detailPopover()->isShown());
    env.clock.now += 60;
    m->tick();
    EXPECT_EQ(calls.size(), 3u);
    // Closing keeps the last list, so it shows at once when the popover reopens.
    EXPECT_EQ(m->model().topApps().size(), 1u); // the last list is kept

    // Reopened within 2 s of a request: still forced, unless one is in flight.
    m->togglePopover();
    // Reopening forces a request even though the last one was not long before.
    EXPECT_EQ(calls.size(), 4u);
    // Close, then reopen 0.5 s later while request 4 is still unfinished; the in-flight rule wins
    // over the forced request.
    m->togglePopover();
    env.clock.now += 0.5;
    m->togglePopover();
    EXPECT_EQ(calls.size(), 4u) << "the first request is still running";
    env.sampler.complete({});
    EXPECT_TRUE(m->model().topApps().empty()); // a failed sampler empties the list
    m->togglePopover();

    // A completion after the module is gone is dropped.
    m->togglePopover();
    ASSERT_EQ(calls.size(), 5u);
    // The completion is copied out before the module is destroyed, so it can be called once the
    // module is gone.
    ProcessSampler::Completion late = calls.back().completion;
    m->stop();
    m.reset();
    // The test expects this call to return without touching the destroyed module.
    late(systest::apps({1}));
}

TEST_F(CPUModuleTest, ButtonsOpenTheSystemMonitorOnTheProcessorTabAndTheSettings)
{
    auto m = make(2);
    m->start();
    m->togglePopover();
    auto* chart = m->popoverView()->findChild<QToolButton*>("systemAppButton");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->toolTip(), QStringLiteral("Open in System Monitor"));
    chart->click();
    // The system-monitor button asks for tab 0, the processor tab.
    EXPECT_EQ(env.openedTabs, std::vector<int>{0});

    auto* gear = m->popoverView()->findChild<QToolButton*>("settingsButton");
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->toolTip(), QStringLiteral("Settings"));
    gear->click();
    // The gear closes the popover and asks the shared settings window for the "cpu" panel.
    EXPECT_FALSE(m->detailPopover()->isShown());
    EXPECT_EQ(SettingsWindowController::shared().requestedPanel(), QStringLiteral("cpu"));
    // The shared window is closed so that it does not stay open after this test.
    if (QWidget* w = SettingsWindowController::shared().window())
        w->close();
    m->stop();
}

TEST_F(CPUModuleTest, ShellValuesAndTimer)
{
    settings->setIntervalOverride(0.25);
    auto m = make(2);
    m->start();
    ASSERT_NE(m->statusItem(), nullptr);
    EXPECT_EQ(m->statusItem()->autosaveName(), QStringLiteral("zorvat.cpu"));
    EXPECT_EQ(m->statusItem()->toolTip(), QStringLiteral("CPU usage"));
    EXPECT_EQ(m->shell().settingsEntry, QStringLiteral("CPU Settings…"));
    ASSERT_NE(m->timer(), nullptr);
    // An interval override of 0.25 s becomes a 250 ms timer.
    EXPECT_EQ(m->timer()->interval(), 250);
    // The timer ticks the module: the live image follows the counters.
    advance({1.0, 1.0});
    // Here the real timer drives the ticks, so the test waits on the event loop until history
    // appears.
    EXPECT_TRUE(zvtest::waitUntil([&] { return !m->history().empty(); }, 3s));
    settings->setIntervalOverride(2.0);
    // Changing the interval setting is expected to rebuild the timer at 2000 ms.
    EXPECT_TRUE(zvtest::waitUntil([&] { return m->timer() && m->timer()->interval() == 2000; }, 2s));
    m->stop();
    // stop tears down both the status item and the timer.
    EXPECT_EQ(m->statusItem(), nullptr);
    EXPECT_EQ(m->timer(), nullptr);
}

TEST_F(CPUModuleTest, TicksThatChangeNoPixelDrawNothing)
{
    settings->setShowSingleBar(true);
    settings->setShowPerCoreBars(true);
    settings->setLabel(QStringLiteral("CPU"));
    auto m = make(4);
    m->start();
    ASSERT_NE(m->statusItem(), nullptr);
    load(*m, {0.5, 0.25, 0.75, 1.0});
    const int builds = m->imageBuilds();
    // The image's cache key changes only when a new image is handed to the status item.
    const qint64 shown = m->statusItem()->image().cacheKey();
    struct Step {
        const char* what;
        std::vector<double> busy;
        bool redraw;
    } steps[] = {
        {"the same load", {0.5, 0.25, 0.75, 1.0}, false},
        {"a change under half a pixel", {0.51, 0.26, 0.74, 1.0}, false},
        {"one core a pixel higher", {0.51, 0.26, 0.74 + 1.0 / 16, 1.0}, true},
        {"and the same again", {0.51, 0.26, 0.74 + 1.0 / 16, 1.0}, false},
    };
    int expected = builds;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        advance(step.busy);
        m->tick();
        expected += step.redraw ? 1 : 0;
        EXPECT_EQ(m->imageBuilds(), expected);
        // The shown image differs from the first one only once some rebuild has happened.
        EXPECT_EQ(m->statusItem()->image().cacheKey() != shown, expected != builds);
    }
    // A setting that reaches the image draws it again.
    settings->setEcoreColorHexOverride(QString::fromLatin1(kGreen));
    settings->setSplitCores(true);
    m->render();
    EXPECT_EQ(m->imageBuilds(), expected); // no efficiency cores on this machine: nothing visible changed
    // A new foreground changes visible ink, so exactly one more build follows.
    settings->setForegroundHexOverride(QString::fromLatin1(kGreen));
    m->render();
    EXPECT_EQ(m->imageBuilds(), expected + 1);
    m->stop();
}

TEST_F(CPUModuleTest, EmbeddedDrawsThroughTheCallback)
{
    auto m = make(2);
    int images = 0;
    m->setOnImageChanged([&] { ++images; });
    // Embedded mode creates no status item and reports through the callback, once on start and
    // once per tick.
    m->startEmbedded();
    EXPECT_EQ(m->statusItem(), nullptr);
    EXPECT_EQ(images, 1);
    m->tick();
    EXPECT_EQ(images, 2);
    // The menu bar image is also available for the dark appearance.
    EXPECT_TRUE(m->menubarImage(Appearance::Dark).has_value());
    m->stopEmbedded();
}

} // namespace
