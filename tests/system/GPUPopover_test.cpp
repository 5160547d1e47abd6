// The graphics popover and settings pane.

#include "framework/LineGraphNSView.h"
#include "app/SettingsWindowController.h"
#include "framework/RateFormatter.h"
#include "platform/Popover.h"
#include "platform/UserDefaults.h"
#include "settings/AppearanceOverrideSection.h"
#include "settings/GlobalSettings.h"
#include "settings/OverrideIntervalRow.h"
#include "system/GPUModule.h"
#include "system/GPUPopover.h"
#include "system/GPUSettings.h"
#include "system/GPUSettingsView.h"
#include "system/GPUViewModel.h"
#include "system/ProcRow.h"
#include "system/SystemPopoverParts.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class GPUViewsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The defaults file lives in the per-test temporary directory, so values written here do not
    // outlive the test; members are built in declaration order, so dir must come before defaults
    // and global before settings.
    UserDefaults defaults{dir.filePath("d.plist")};
    GlobalSettings global{defaults};
    GPUSettings settings{defaults, &global};
    GPUViewModel model;
};

// Collects the ProcRow children of w that would be visible if w were shown, so rows hidden under
// the view are not counted and an empty result means no row is showing.
std::vector<ProcRow*> rowsOf(QWidget* w)
{
    std::vector<ProcRow*> rows;
    // ProcRow has no meta-object of its own, so findChildren<ProcRow*> would match every widget.
    for (QWidget* c : w->findChildren<QWidget*>())
        if (auto* r = dynamic_cast<ProcRow*>(c); r && r->isVisibleTo(w))
            rows.push_back(r);
    return rows;
}

} // namespace

// The device label takes the name callback's text as is, and each figure is a fraction times 100
// rounded to a whole percent, as the cases below trace.
TEST_F(GPUViewsTest, PopoverFiguresAndDeviceName)
{
    GPUPopover view(model, settings, [] { return QStringLiteral("Intel Corporation Arc"); }, {}, {});
    view.show();
    EXPECT_EQ(view.width(), GPUPopover::kWidth);
    EXPECT_EQ(view.deviceLabel()->text(), QStringLiteral("Intel Corporation Arc"));
    // Worked cases: 0.996 is 99.6 and gives "100%", 0.424 gives "42%", 0.425 is 42.5 and gives
    // "43%", and 0.004 and 0 both give "0%".
    struct Case {
        double utilization;
        const char* text;
    } cases[] = {{0.996, "100%"}, {0.004, "0%"}, {0.424, "42%"}, {0.425, "43%"}, {0, "0%"}};
    for (const Case& c : cases) {
        GPUStats s;
        s.utilization = c.utilization;
        // The renderer gets the same fraction as utilization so both labels share one expected
        // text; the tiler stays at 0.125, which is 12.5 and rounds to "13%".
        s.renderer = c.utilization;
        s.tiler = 0.125;
        // 3.5 GiB in bytes; the label is compared against the shared byte formatter rather than a
        // literal.
        s.inUseBytes = 3.5 * 1024 * 1024 * 1024;
        // The labels are checked right after setStats with no event processing, so the view has to
        // update from the model synchronously.
        model.setStats(s);
        EXPECT_EQ(view.percentageLabel()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(view.rendererLabel()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(view.tilerLabel()->text(), QStringLiteral("13%"));
        EXPECT_EQ(view.inUseLabel()->text(), RateFormatter::bytes(s.inUseBytes));
    }
    model.setHistory({0.1, 0.5, 0.9});
    // The model's history reaches the graph unchanged and in the same order.
    EXPECT_EQ(view.graph()->history(), (std::vector<double>{0.1, 0.5, 0.9}));
    // The percentage and the graph take the effective foreground colour.
    settings.setForegroundHexOverride(QStringLiteral("#FF8000FF"));
    // The override carries an alpha byte of FF, so the expected colour is fully opaque orange.
    EXPECT_EQ(view.percentageLabel()->palette().color(QPalette::WindowText), QColor(255, 128, 0));
}

// With no name callback the device label reads "GPU", and with no apps the "No GPU activity" label
// shows in place of rows.
TEST_F(GPUViewsTest, TopAppsRowsInOrderOrNoActivity)
{
    GPUPopover view(model, settings, {}, {}, {});
    view.show();
    QLabel* empty = view.topAppsList()->samplingLabel();
    EXPECT_EQ(empty->text(), QStringLiteral("No GPU activity"));
    EXPECT_TRUE(empty->isVisibleTo(&view));
    EXPECT_TRUE(rowsOf(&view).empty());
    EXPECT_EQ(view.deviceLabel()->text(), QStringLiteral("GPU"));

    std::vector<ProcStat> apps;
    for (int i = 0; i < 8; ++i)
        apps.push_back(ProcStat{100 + i, QStringLiteral("app%1").arg(i), QIcon(), 100.5 - i * 12.5});
    model.setTopApps(apps);
    QCoreApplication::processEvents(); // rows added to a shown layout appear on the next turn
    const auto rows = rowsOf(&view);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_FALSE(empty->isVisibleTo(&view));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rows[i]->stat().id, 100 + i);
        // Every row is drawn at full opacity.
        EXPECT_EQ(rows[i]->opacity(), 1.0);
    }
    EXPECT_EQ(rows[0]->trailing(), QStringLiteral("101 ms/s")); // halves away from zero
    EXPECT_EQ(rows[7]->trailing(), QStringLiteral("13 ms/s"));  // 12.5
    // 0.4 rounds down, so the rate text is "0 ms/s".
    EXPECT_EQ(GPUPopover::rateText(0.4), QStringLiteral("0 ms/s"));
    // Clearing the list removes every row and brings back the empty-state label.
    model.setTopApps({});
    EXPECT_TRUE(rowsOf(&view).empty());
    EXPECT_TRUE(empty->isVisibleTo(&view));
}

// The module is started embedded, and the sample runs only when the popover is about to show; the
// tests count that single call.
TEST_F(GPUViewsTest, OpenedAfterStartShowsTheTickRunOnOpening)
{
    GPUModule::Dependencies d;
    d.settings = &settings;
    int samples = 0;
    d.sample = [&](double) {
        ++samples;
        GPUSample s;
        s.stats.utilization = 0.25;
        // This client has usage, but runningApplication below returns nothing for every client,
        // and the test expects the sampling label to stay visible.
        s.apps[7] = GPUClientUsage{1e9, "game", "game"};
        return std::optional<GPUSample>(s);
    };
    d.deviceName = [] { return QStringLiteral("Fixture GPU"); };
    d.runningApplication = [](std::int64_t, const GPUClientUsage&) { return std::optional<GPUModule::RunningApplication>(); };
    int monitors = 0;
    d.openActivityMonitor = [&] { ++monitors; };
    double now = 1;
    // A clock fixed at 1 second, read through d.now.
    d.now = [&] { return now; };
    GPUModule m(d);
    m.startEmbedded();
    ASSERT_NE(m.popoverView(), nullptr);
    m.detailPopoverWillShow();
    m.detailPopover()->show(QRect(100, 0, 20, 24));
    // Opening the popover ran exactly one sample, and its 0.25 utilization appears as "25%" with
    // one history point.
    EXPECT_EQ(samples, 1);
    GPUPopover* view = m.popoverView();
    EXPECT_EQ(view->percentageLabel()->text(), QStringLiteral("25%"));
    EXPECT_EQ(view->graph()->history().size(), 1u);
    EXPECT_TRUE(view->topAppsList()->samplingLabel()->isVisibleTo(view));
    EXPECT_EQ(view->deviceLabel()->text(), QStringLiteral("Fixture GPU"));

    // The system app button goes straight to openActivityMonitor.
    view->findChild<QToolButton*>(QStringLiteral("systemAppButton"))->click();
    EXPECT_EQ(monitors, 1);
    // The gear closes the popover and opens the settings on the graphics panel.
    view->findChild<QToolButton*>(QStringLiteral("settingsButton"))->click();
    EXPECT_FALSE(m.detailPopover()->isShown());
    EXPECT_EQ(SettingsWindowController::shared().requestedPanel(), std::optional<QString>(QStringLiteral("gpu")));
    // Closes the shared settings window if the click created one.
    if (QWidget* w = SettingsWindowController::shared().window())
        w->close();
    m.stop();
}

// Here sample returns nothing, so the module has no figures and only the label changes its image.
TEST_F(GPUViewsTest, PaneEditsTheLabelAndOverrides)
{
    GPUModule::Dependencies d;
    d.settings = &settings;
    d.sample = [](double) { return std::optional<GPUSample>(); };
    d.deviceName = [] { return QStringLiteral("GPU"); };
    GPUModule m(d);
    int images = 0;
    // Counts the image-changed callbacks, so a redraw can be detected.
    m.setOnImageChanged([&] { ++images; });
    m.startEmbedded();

    GPUSettingsView pane(settings, global);
    EXPECT_EQ(pane.menuBarSection()->header(), QStringLiteral("Status Strip"));
    EXPECT_EQ(pane.labelField()->placeholderText(), QStringLiteral("Label (Optional)"));
    ASSERT_NE(pane.appearanceSection()->foregroundRow(), nullptr);
    ASSERT_NE(pane.appearanceSection()->intervalRow(), nullptr);
    EXPECT_FALSE(pane.appearanceSection()->showRevert());

    // Typing a label stores it at once and redraws the running module's image.
    const double before = m.image(Appearance::Light, 1).size().width();
    const int imagesBefore = images;
    pane.labelField()->setFocus();
    // Each keystroke is stored at once; the checks after it see the full "GFX" in both the
    // settings and the key "gpu.label" in defaults.
    QTest::keyClicks(pane.labelField(), "GFX");
    EXPECT_EQ(settings.label(), QStringLiteral("GFX"));
    EXPECT_EQ(defaults.string("gpu.label"), std::optional<QString>(QStringLiteral("GFX")));
    // The image callback is waited for, up to two seconds, rather than checked at once.
    EXPECT_TRUE(zvtest::waitUntil([&] { return images > imagesBefore; }, std::chrono::seconds(2)));
    EXPECT_GT(m.image(Appearance::Light, 1).size().width(), before);

    // A label set elsewhere shows in the field.
    settings.setLabel(QStringLiteral("G"));
    EXPECT_EQ(pane.labelField()->text(), QStringLiteral("G"));
    m.stop();
}
