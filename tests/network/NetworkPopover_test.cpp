// The network popover: rates, graph, peaks, totals, addresses with copy
// buttons, Tailscale state, interface and application rows, scrolling, and
// the footer's buttons.

#include "framework/RateFormatter.h"
#include "network/GraphNSView.h"
#include "network/NetworkModule.h"
#include "network/NetworkPopover.h"
#include "network/NetworkPopoverRows.h"
#include "network/NetworkSettings.h"
#include "network/NetworkViewModel.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

namespace {

// Members are built in declaration order, so the temporary home exists before the defaults file is
// opened under it, and each settings layer is built before the one that takes it. The two counters
// start at zero before the popover is constructed, and the popover's footer callbacks only
// increment them, so a test can count clicks.
struct PopoverFixture {
    zvtest::ScopedXdgHome home;
    UserDefaults defaults{home.configHome() + "/pop.plist"};
    GlobalSettings global{defaults};
    NetworkSettings settings{defaults, &global};
    NetworkViewModel model;
    int settingsOpened = 0;
    int systemAppOpened = 0;
    NetworkPopover view{model, settings, [this] { ++settingsOpened; }, [this] { ++systemAppOpened; }};
};

// Builds a row whose display name is its id, with a two-point history that repeats the current
// sample, so its graph has data without a real monitor.
InterfaceState iface(const QString& id, std::optional<QString> ip, NetSample current = {})
{
    InterfaceState s;
    s.id = id;
    s.displayName = id;
    s.lanIP = std::move(ip);
    s.current = current;
    s.history = {current, current};
    return s;
}

} // namespace

// Feeds the model fixed numbers and checks that each label shows RateFormatter's own output for
// them, so the test follows any change in formatting.
TEST(NetworkPopover, RatesPeaksAndTotals)
{
    PopoverFixture f;
    f.settings.setDisplayMode(DisplayMode::opposing);
    f.model.setCurrent({2048, 512});
    f.model.setAggregate({{0, 0}, {2048, 512}});
    f.model.setPeakDown(1 << 20);
    f.model.setPeakUp(3000);
    f.model.setSessionDown(5.0 * (1 << 30));
    f.model.setSessionUp(1536);
    // Nothing is shown until refresh copies the model into the widgets.
    f.view.refresh();
    EXPECT_EQ(f.view.downRate()->text(), RateFormatter::rate(2048));
    EXPECT_EQ(f.view.upRate()->text(), RateFormatter::rate(512));
    EXPECT_EQ(f.view.peakDownLabel()->text(), "Peak " + RateFormatter::rate(1 << 20));
    EXPECT_EQ(f.view.peakUpLabel()->text(), "Peak " + RateFormatter::rate(3000));
    // The totals line joins the session down and up totals with a slash after a summation sign,
    // here 5 GiB down and 1536 bytes up.
    EXPECT_EQ(f.view.totalsLabel()->text(), QString::fromUtf8("\u2211 ") + RateFormatter::bytes(5.0 * (1 << 30))
                                                + " / " + RateFormatter::bytes(1536));
    // The graph gets the model's aggregate history, which has two points here.
    EXPECT_EQ(f.view.graph()->samples().size(), 2u);
    EXPECT_EQ(f.view.graph()->config().mode, DisplayMode::opposing);
    EXPECT_EQ(f.view.graph()->config().lineWidth, 1.5);
    EXPECT_EQ(f.view.graph()->parentWidget()->maximumHeight(), 72); // the backdrop's fixed height
    // Equal minimum and maximum widths fix the popover at 330 pixels.
    EXPECT_EQ(f.view.maximumWidth(), 330);
    EXPECT_EQ(f.view.minimumWidth(), 330);
}

// With an empty model the WAN row shows a dash, and the Tailscale block stays hidden until a
// status is set.
TEST(NetworkPopover, AddressesAndCopyButtons)
{
    PopoverFixture f;
    f.view.refresh();
    // No public address: an em dash and no copy button.
    EXPECT_FALSE(f.view.wanRow()->dashView()->isHidden());
    EXPECT_TRUE(f.view.wanRow()->copyButton()->isHidden());
    EXPECT_TRUE(f.view.tailscaleBlock()->isHidden());
    EXPECT_EQ(f.view.wanRow()->labelView()->text(), "WAN");

    f.model.setWanIP(QString("203.0.113.7"));
    f.model.setInterfaces({iface("en0", QString("192.168.1.5")), iface("utun3", std::nullopt)});
    f.view.refresh();
    EXPECT_TRUE(f.view.wanRow()->dashView()->isHidden());
    EXPECT_EQ(f.view.wanRow()->valueView()->text(), "203.0.113.7");

    // Seeding the clipboard with other text proves that the click wrote the address rather than
    // finding it already there.
    QGuiApplication::clipboard()->setText("something else");
    CopyButton* wanCopy = f.view.wanRow()->copyButton();
    EXPECT_EQ(wanCopy->toolTip(), "Copy 203.0.113.7");
    wanCopy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "203.0.113.7");
    EXPECT_TRUE(wanCopy->copied());

    // Interface rows: one with an address line and its own copy button, one with the name only.
    const auto rows = f.view.interfaceRows();
    ASSERT_EQ(rows.size(), 2u);
    // The address line's container is what gets hidden, so the test checks the parent rather than
    // the label.
    EXPECT_FALSE(rows[0]->addressView()->parentWidget()->isHidden());
    EXPECT_TRUE(rows[1]->addressView()->parentWidget()->isHidden());
    rows[0]->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "192.168.1.5");

    // The checkmark survives the next sample (rows are kept by id) and goes after a second.
    f.model.setInterfaces({iface("en0", QString("192.168.1.5"), {10, 1}), iface("utun3", std::nullopt)});
    f.view.refresh();
    // Pointer equality shows the row widget was reused for the same id, not rebuilt.
    EXPECT_EQ(f.view.interfaceRows()[0], rows[0]);
    EXPECT_TRUE(rows[0]->copyButton()->copied());
    // The 1600 ms limit leaves room past the one-second checkmark for both buttons, the WAN one
    // clicked a little earlier.
    EXPECT_TRUE(zvtest::waitUntil([&] { return !wanCopy->copied() && !rows[0]->copyButton()->copied(); },
                                  std::chrono::milliseconds(1600)));
}

TEST(NetworkPopover, TailscaleState)
{
    // Each case pairs a state string and an online flag with the text and dot colour the popover
    // should show.
    struct Case {
        const char* state;
        bool online;
        const char* shown;
        SystemColorName dot;
    } cases[] = {
        {"Running", true, "Running", SystemColorName::Green},
        {"Running", false, "Offline", SystemColorName::Orange},
        {"Starting", true, "Starting", SystemColorName::Orange},
        {"Stopped", false, "Offline", SystemColorName::Orange},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case keeps one status from carrying over into the next.
        PopoverFixture f;
        f.model.setTailscale(TailscaleStatus{"a-rather-long-host-name.tail1234.ts.net", QString("100.64.0.5"), c.state, c.online});
        f.view.refresh();
        EXPECT_FALSE(f.view.tailscaleBlock()->isHidden());
        EXPECT_EQ(f.view.tailscaleState()->text(), c.shown) << c.state;
        // The expected colour is taken for the light appearance.
        EXPECT_EQ(f.view.tailscaleDot()->color(), SystemColors::color(c.dot, Appearance::Light)) << c.state;
        // The address row is indented by an empty slot; the WAN row starts with its symbol.
        EXPECT_EQ(f.view.tailscaleRow()->labelView()->toolTip(), "a-rather-long-host-name.tail1234.ts.net");
        ASSERT_TRUE(f.view.tailscaleRow()->leadingSlot());
        EXPECT_EQ(f.view.tailscaleRow()->valueView()->text(), "100.64.0.5");
        EXPECT_EQ(f.view.tailscaleRow()->labelView()->font().weight(), QFont::Normal);
        EXPECT_EQ(f.view.wanRow()->labelView()->font().weight(), QFont::Medium);
    }
    // A status without an IPv4 address shows the dash.
    PopoverFixture f;
    f.model.setTailscale(TailscaleStatus{"host", std::nullopt, "Running", true});
    f.view.refresh();
    EXPECT_FALSE(f.view.tailscaleRow()->dashView()->isHidden());
}

// With no interfaces and no apps, the interfaces block is hidden, while the apps title and its "No
// active network traffic" line stay visible.
TEST(NetworkPopover, SectionsAppsAndScrolling)
{
    PopoverFixture f;
    f.view.refresh();
    EXPECT_TRUE(f.view.interfacesBlock()->isHidden());
    EXPECT_EQ(f.view.interfacesTitle()->text(), "INTERFACES");
    EXPECT_EQ(f.view.appsTitle()->text(), "TOP APPS");
    EXPECT_FALSE(f.view.appsTitle()->isHidden());
    EXPECT_EQ(f.view.noTrafficLabel()->text(), "No active network traffic");
    EXPECT_FALSE(f.view.noTrafficLabel()->isHidden());

    // Two apps with traffic hide the empty-state line and give one row each, in the order given.
    f.model.setTopApps({AppUsage{42, "curl", {}, 2048, 10}, AppUsage{7, "firefox", {}, 100, 5}});
    f.view.refresh();
    EXPECT_TRUE(f.view.noTrafficLabel()->isHidden());
    ASSERT_EQ(f.view.appRows().size(), 2u);
    EXPECT_EQ(f.view.appRows()[0]->nameView()->toolTip(), "curl");
    EXPECT_EQ(f.view.appRows()[0]->iconView()->objectName(), "placeholderIcon"); // no icon: app.dashed
    EXPECT_EQ(f.view.appRows()[0]->downView()->text(), QString::fromUtf8("\u2193 ") + RateFormatter::rate(2048));

    // Few rows: no scrolling; many: the middle part stops at 460 while the rest stays.
    const int small = f.view.scrollArea()->height();
    EXPECT_LT(small, NetworkPopover::kScrollLimit);
    std::vector<InterfaceState> many;
    // Thirty interface rows are more than fit below the limit, so the scroll area must cap at
    // kScrollLimit.
    for (int i = 0; i < 30; ++i)
        many.push_back(iface(QString("veth%1").arg(i), QString("10.0.0.%1").arg(i)));
    f.model.setInterfaces(many);
    f.view.refresh();
    EXPECT_EQ(f.view.scrollArea()->height(), NetworkPopover::kScrollLimit);
    // The whole popover may exceed the scroll limit only by its fixed parts, checked with a
    // 200-pixel margin.
    EXPECT_LE(f.view.sizeHint().height(), NetworkPopover::kScrollLimit + 200);
}

TEST(NetworkPopover, FooterButtonsAndTheSystemMonitorTab)
{
    PopoverFixture f;
    // Both footer buttons exist right after construction, without a refresh.
    ASSERT_TRUE(f.view.systemAppButton() && f.view.settingsButton());
    f.view.settingsButton()->click();
    f.view.systemAppButton()->click();
    EXPECT_EQ(f.settingsOpened, 1);
    EXPECT_EQ(f.systemAppOpened, 1);

    // Through the module: the chart button opens the system monitor on tab 4.
    std::optional<SystemApp::ActivityTab> opened;
    NetworkModule::Dependencies deps;
    deps.settings = &f.settings;
    deps.openActivityMonitor = [&](SystemApp::ActivityTab tab) { opened = tab; };
    NetworkModule module(deps);
    // The popover view is asserted only after startEmbedded, and stop is called before the module
    // goes out of scope.
    module.startEmbedded();
    ASSERT_TRUE(module.popoverView());
    module.popoverView()->systemAppButton()->click();
    ASSERT_TRUE(opened);
    // The tab is compared as an integer, so the test pins the enum's numeric value 4.
    EXPECT_EQ(int(*opened), 4);
    module.stop();
}
