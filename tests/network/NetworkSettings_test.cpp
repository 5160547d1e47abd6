// Loading and storing the network settings, the legacy interface switch, and
// the settings pane editing the store directly.

#include "network/NetworkSettings.h"
#include "network/NetworkSettingsView.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/AppearanceOverrideSection.h"
#include "settings/ColorHex.h"
#include "settings/ColorWell.h"
#include "settings/GlobalSettings.h"
#include "settings/HexColorPicker.h"
#include "settings/OverrideIntervalRow.h"
#include "settings/ToggleSwitch.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// Each test's own settings backend. Members are built in declaration order, and that order
// matters: the scratch XDG home must exist before UserDefaults opens net.plist under it, and
// GlobalSettings wraps those defaults. notices counts networkSettingsChanged posts.
struct Store {
    zvtest::ScopedXdgHome home;
    UserDefaults defaults{home.configHome() + "/net.plist"};
    GlobalSettings global{defaults};
    int notices = 0;
    // The observer is registered with the shared default center under this Store and its lambda
    // captures this, so the destructor must remove it; otherwise a later post would run the lambda
    // against a destroyed Store.
    Store() { NotificationCenter::defaultCenter().addObserver(this, "networkSettingsChanged", [this] { ++notices; }); }
    ~Store() { NotificationCenter::defaultCenter().removeObservers(this); }
};

} // namespace

TEST(NetworkSettings, LoadingTable)
{
    // One row holds the raw keys written before load and the three values expected from the
    // loader.
    struct Case {
        const char* name;
        QVariantMap stored;
        DisplayMode mode;
        DisplayStyle style;
        InterfaceMode iface;
    } cases[] = {
        {"nothing stored", {}, DisplayMode::stacked, DisplayStyle::line, InterfaceMode::automatic},
        {"exact names", {{"net.displayMode", "mirrored"}, {"net.displayStyle", "bars"}, {"net.interfaceMode", "custom"}},
         DisplayMode::mirrored, DisplayStyle::bars,
         InterfaceMode::custom},
        {"other letter case", {{"net.displayMode", "Mirrored"}, {"net.displayStyle", "Bars"}},
         DisplayMode::stacked, DisplayStyle::line, InterfaceMode::automatic},
        {"legacy all", {{"net.includeAll", true}}, DisplayMode::stacked, DisplayStyle::line, InterfaceMode::all},
        {"legacy selection", {{"net.includeAll", false}}, DisplayMode::stacked, DisplayStyle::line, InterfaceMode::custom},
        {"legacy not a boolean", {{"net.includeAll", "true"}}, DisplayMode::stacked, DisplayStyle::line,
         InterfaceMode::automatic},
        {"unknown mode falls to legacy", {{"net.interfaceMode", "auto"}, {"net.includeAll", true}},
         DisplayMode::stacked, DisplayStyle::line, InterfaceMode::all},
        {"mode wins over legacy", {{"net.interfaceMode", "automatic"}, {"net.includeAll", true}},
         DisplayMode::stacked, DisplayStyle::line, InterfaceMode::automatic},
    };
    for (const Case& c : cases) {
        // A fresh Store per row gives a new temporary home, so no keys written by one row leak
        // into the next.
        Store st;
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
            st.defaults.set(it.key(), it.value());
        // The rows show how loading works. Names match case-sensitively, so "Mirrored" falls back
        // to the default stacked/line. net.includeAll counts only as a real boolean: true gives
        // all, false gives custom, and the text "true" is ignored. A recognised net.interfaceMode
        // beats the legacy key, while an unknown one such as "auto" lets the legacy key decide.
        NetworkSettings s(st.defaults, &st.global);
        EXPECT_EQ(s.displayMode(), c.mode) << c.name;
        EXPECT_EQ(s.displayStyle(), c.style) << c.name;
        EXPECT_EQ(s.interfaceMode(), c.iface) << c.name;
        // Deriving the mode writes nothing; the legacy key is never touched.
        EXPECT_EQ(st.defaults.contains("net.interfaceMode"), c.stored.contains("net.interfaceMode")) << c.name;
        // Both keys must be present after load exactly when the row stored them, so loading
        // neither adds nor removes them.
        EXPECT_EQ(st.defaults.contains("net.includeAll"), c.stored.contains("net.includeAll")) << c.name;
    }
}

TEST(NetworkSettings, DefaultsOverridesAndStoredForms)
{
    Store st;
    st.defaults.set("net.mono", "true"); // not a boolean: no override, key removed at load
    st.defaults.set("net.label", "");
    // The stored list holds en0 twice; it reads back as a set of two.
    st.defaults.set("net.selectedInterfaces", QVariantList{"en0", "en1", "en0"});
    NetworkSettings s(st.defaults, &st.global);
    EXPECT_FALSE(s.monochromeOverride());
    EXPECT_FALSE(st.defaults.contains("net.mono"));
    // A stored empty string reads back as a null QString.
    EXPECT_EQ(s.label(), QString());
    // No net.numbers-style key was written, so true here is the built-in default.
    EXPECT_TRUE(s.showNumbers());
    EXPECT_EQ(s.selectedInterfaces(), (QSet<QString>{"en0", "en1"}));
    // The upload colour defaults to the system blue without creating its key.
    EXPECT_EQ(s.upColorHex(), ColorHex::write(DynamicColor::system(SystemColorName::Blue)));
    EXPECT_FALSE(st.defaults.contains("net.upColor"));
    EXPECT_TRUE(s.knownInterfaces().isEmpty());

    const int before = st.notices;
    s.setDisplayMode(s.displayMode()); // unchanged still writes and posts
    EXPECT_EQ(st.defaults.string("net.displayMode"), QString("stacked"));
    EXPECT_EQ(st.notices, before + 1);
    s.setSelectedInterfaces({"wlan0", "eth0"});
    // array() returns an optional; it has a value only when the key holds a list, and this list
    // has one entry per name.
    const auto stored = st.defaults.array("net.selectedInterfaces");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 2);
    // A second NetworkSettings reading the same store proves the list round-trips into the same
    // set.
    EXPECT_EQ(NetworkSettings(st.defaults, &st.global).selectedInterfaces(), (QSet<QString>{"wlan0", "eth0"}));
    s.setUpColorHex("#C25023FF");
    EXPECT_EQ(st.defaults.string("net.upColor"), QString("#C25023FF"));
    s.setLabel(QString());
    EXPECT_EQ(st.defaults.object("net.label"), QVariant(QString())); // stored, not removed

    // Known interfaces: no key, no notice, but observers hear of it.
    int heard = 0;
    // knownInterfacesChanged is a Qt signal on the object itself, separate from the
    // NotificationCenter posts counted by notices.
    QObject::connect(&s, &NetworkSettings::knownInterfacesChanged, [&] { ++heard; });
    const int n = st.notices;
    s.setKnownInterfaces({"en0"});
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(st.notices, n);
    EXPECT_FALSE(st.defaults.contains("net.knownInterfaces"));
}

TEST(NetworkSettingsView, GraphControlsWriteTheStore)
{
    Store st;
    NetworkSettings s(st.defaults, &st.global);
    NetworkSettingsView pane(s, st.global);

    // Display mode buttons run 0 stacked, 1 mirrored and 2 opposing; the click must reach both the
    // object and the stored text.
    pane.displayModePicker()->button(2)->click();
    EXPECT_EQ(s.displayMode(), DisplayMode::opposing);
    EXPECT_EQ(st.defaults.string("net.displayMode"), QString("opposing"));
    pane.displayStylePicker()->button(1)->click();
    EXPECT_EQ(s.displayStyle(), DisplayStyle::bars);
    EXPECT_EQ(pane.displayModePicker()->button(0)->text(), "Stacked");
    // Interface mode buttons run 0 for all interfaces, 1 automatic and 2 custom; tests further
    // down rely on these indices.
    EXPECT_EQ(pane.interfaceModePicker()->button(1)->text(), "Automatic");

    // Alpha is kept: RGB 0x12 0x34 0x56 with alpha 0x78 is stored as #RRGGBBAA, giving
    // "#12345678".
    pane.upColorPicker()->pick(QColor(0x12, 0x34, 0x56, 0x78));
    EXPECT_EQ(s.upColorHex(), "#12345678");
    // An unreadable stored colour is not rejected; the well shows the resolved system blue
    // instead.
    s.setUpColorHex("garbage"); // shown as the system blue
    EXPECT_EQ(pane.upColorPicker()->colorWell()->color(), DynamicColor::system(SystemColorName::Blue).resolved());

    // The switch starts on because showNumbers defaults to true, so a single click turns it off.
    pane.numbersSwitch()->click();
    EXPECT_FALSE(s.showNumbers());

    const int before = st.notices;
    QTest::keyClicks(pane.labelField(), "abc");
    EXPECT_EQ(s.label(), "abc");
    // Three characters make three writes and three notices; the field does not batch edits.
    EXPECT_EQ(st.notices, before + 3); // one write and notice per keystroke

    // A change made elsewhere shows in the pane.
    s.setDisplayMode(DisplayMode::mirrored);
    // The pane follows the settings object, so a change made directly on it moves the checked
    // button to 1.
    EXPECT_TRUE(pane.displayModePicker()->button(1)->isChecked());

    // The appearance section has the foreground and interval rows with the standard choices.
    ASSERT_TRUE(pane.appearanceSection()->foregroundRow());
    ASSERT_TRUE(pane.appearanceSection()->intervalRow());
}

TEST(NetworkSettingsView, InterfaceSelection)
{
    Store st;
    NetworkSettings s(st.defaults, &st.global);
    NetworkSettingsView pane(s, st.global);
    EXPECT_EQ(s.interfaceMode(), InterfaceMode::automatic);
    // In automatic mode the caption explains the choice instead of showing switches.
    EXPECT_TRUE(pane.interfacesCaption()->text().startsWith("Only interfaces that currently have an address"));

    // Custom with an empty selection takes every known interface.
    s.setKnownInterfaces({"en0", "utun3"});
    // The selection is empty when custom is chosen, so it is filled with every known interface.
    pane.interfaceModePicker()->button(2)->click();
    EXPECT_EQ(s.interfaceMode(), InterfaceMode::custom);
    EXPECT_EQ(s.selectedInterfaces(), (QSet<QString>{"en0", "utun3"}));
    // There is one switch per known interface, all on, and the caption is hidden while the
    // switches are shown.
    ASSERT_EQ(pane.interfaceSwitches().size(), 2);
    EXPECT_TRUE(pane.interfaceSwitches()[0]->isChecked());
    EXPECT_TRUE(pane.interfacesCaption()->isHidden());

    // Turning one off stores the smaller set; leaving and coming back keeps it.
    pane.interfaceSwitches()[1]->click();
    EXPECT_EQ(s.selectedInterfaces(), QSet<QString>{"en0"});
    // Button 0 is all interfaces, which has its own caption.
    pane.interfaceModePicker()->button(0)->click();
    EXPECT_EQ(pane.interfacesCaption()->text(), "Every network interface is included in the graph.");
    // The stored selection is not empty now, so returning to custom keeps {en0} instead of
    // refilling it with every known interface.
    pane.interfaceModePicker()->button(2)->click();
    EXPECT_EQ(s.selectedInterfaces(), QSet<QString>{"en0"});
    EXPECT_FALSE(pane.interfaceSwitches()[1]->isChecked());

    // A stored name the module no longer knows has no switch but stays selected.
    s.setKnownInterfaces({"utun3"});
    // Switches follow the known list only; the stored en0 keeps its place in the selection without
    // a switch.
    ASSERT_EQ(pane.interfaceSwitches().size(), 1);
    EXPECT_EQ(s.selectedInterfaces(), QSet<QString>{"en0"});

    // No known interface: custom stores an empty selection and says so.
    Store st2;
    NetworkSettings empty(st2.defaults, &st2.global);
    NetworkSettingsView pane2(empty, st2.global);
    // chooseInterfaceMode(2) has the same effect as clicking the custom button.
    pane2.chooseInterfaceMode(2);
    // The key now holds a list, unlike a store where nothing was written, even though that list is
    // empty.
    EXPECT_TRUE(st2.defaults.array("net.selectedInterfaces").has_value());
    EXPECT_TRUE(empty.selectedInterfaces().isEmpty());
    EXPECT_EQ(pane2.interfacesCaption()->text(), "No active interfaces detected yet.");
    EXPECT_FALSE(pane2.interfacesCaption()->isHidden());
}
