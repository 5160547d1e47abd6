/*
 * Checks GlobalSettings over a temporary defaults file, counting posts of its notification through
 * PostCountingTest. Absent keys yield built-in defaults, and stored values are read with per-type
 * fallbacks; loading neither writes nor posts. Each setter shown writes its key before posting
 * once, even when the value is unchanged, and the label size is clamped to 4–9 on assignment. The
 * text colour resolves to the dynamic Label colour unless its string parses, and shared() is built
 * over the standard defaults domain.
 */
#include "PostCountingTest.h"
#include "settings/GlobalSettings.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/ColorHex.h"

#include "TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using GlobalSettingsTest = PostCountingTest<&GlobalSettings::notificationName>;
TEST_F(GlobalSettingsTest, AbsentKeysGiveTheDefaults)
{
    // Appearance is pinned to Light so that the default green has a fixed expected hex.
    SystemColors::setEffectiveAppearance(Appearance::Light);
    GlobalSettings g(defaults);
    EXPECT_EQ(g.foregroundHex(), ColorHex::write(DynamicColor::system(SystemColorName::Green)));
    EXPECT_EQ(g.foregroundHex(), "#34C759FF");
    EXPECT_EQ(g.backgroundHex(), "#0000001A");
    EXPECT_EQ(g.textHex(), "auto");
    EXPECT_FALSE(g.monochrome());
    EXPECT_DOUBLE_EQ(g.updateInterval(), 1.0);
    EXPECT_DOUBLE_EQ(g.labelSize(), 7.0);
    EXPECT_EQ(posts, 0);
    // The defaults come from code, not from stored keys, so the domain stays empty after loading.
    EXPECT_TRUE(defaults.persistentDomain().isEmpty()) << "loading writes nothing";
}

// A stored domain together with what each getter should return from it.
struct LoadCase {
    const char* label;
    QVariantMap stored;
    QString fg, bg, text;
    bool mono;
    double interval, labelSize;
};

TEST_F(GlobalSettingsTest, LoadsStoredValuesAndFallsBackOnUnusableTypes)
{
    // Second case: the number 12 is read as the text "12"; colour strings are kept as stored, even
    // unparsable ones or "Auto"; the string "true" is not a boolean, so mono is false; the integer
    // 2 is a valid interval; and 12 is not clamped on load. Third case: every wrong type falls
    // back to its default.
    const LoadCase cases[] = {
        {"stored as such",
         {{"global.fg", "#11223344"}, {"global.bg", "#55667788"}, {"global.text", "#FFFFFFFF"},
          {"global.mono", true}, {"global.interval", 0.25}, {"global.labelSize", 5.0}},
         "#11223344", "#55667788", "#FFFFFFFF", true, 0.25, 5.0},
        {"numbers as text, integer interval, string mono, no clamping",
         {{"global.fg", 12}, {"global.bg", "not a colour"}, {"global.text", "Auto"},
          {"global.mono", "true"}, {"global.interval", 2}, {"global.labelSize", 12}},
         "12", "not a colour", "Auto", false, 2.0, 12.0},
        {"wrong types",
         {{"global.fg", QByteArray("x")}, {"global.bg", QVariantList{}}, {"global.text", QVariantMap{}},
          {"global.mono", 1}, {"global.interval", "2"}, {"global.labelSize", true}},
         "#34C759FF", "#0000001A", "auto", false, 1.0, 7.0},
    };
    SystemColors::setEffectiveAppearance(Appearance::Light);
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The whole domain is replaced, so keys from the previous case cannot leak into this one.
        defaults.setPersistentDomain(c.stored);
        GlobalSettings g(defaults);
        EXPECT_EQ(g.foregroundHex(), c.fg);
        EXPECT_EQ(g.backgroundHex(), c.bg);
        EXPECT_EQ(g.textHex(), c.text);
        EXPECT_EQ(g.monochrome(), c.mono);
        EXPECT_DOUBLE_EQ(g.updateInterval(), c.interval);
        EXPECT_DOUBLE_EQ(g.labelSize(), c.labelSize);
        // Global settings never rewrite what they loaded.
        EXPECT_EQ(defaults.persistentDomain().size(), c.stored.size());
    }
    EXPECT_EQ(posts, 0);
}

TEST_F(GlobalSettingsTest, EveryAssignmentWritesThroughThenPostsOnce)
{
    GlobalSettings g(defaults);
    // The Qt changed signal is counted alongside the notification posts; both must reach 6.
    QSignalSpy changed(&g, &GlobalSettings::changed);
    // Observers see the new value in the defaults when they are called.
    QVariant seen;
    // The observer reads the defaults while the post is being delivered. This proves the value is
    // written before observers are told.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        this, GlobalSettings::notificationName, [&] { seen = defaults.object("global.fg"); });

    g.setForegroundHex("#010203FF");
    EXPECT_EQ(seen, QVariant("#010203FF"));
    // There is no equality check, so repeating a value still writes and posts. That is why six
    // calls give six posts.
    g.setForegroundHex("#010203FF"); // unchanged: still written and announced
    g.setBackgroundHex("#00000000");
    g.setTextHex("auto");
    g.setMonochrome(true);
    g.setUpdateInterval(0.5);
    // Removed before the locals captured by reference go out of scope.
    NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(posts, 6);
    EXPECT_EQ(changed.count(), 6);
    EXPECT_EQ(defaults.object("global.fg"), QVariant("#010203FF"));
    EXPECT_EQ(defaults.object("global.bg"), QVariant("#00000000"));
    EXPECT_EQ(defaults.object("global.text"), QVariant("auto"));
    EXPECT_EQ(defaults.object("global.mono"), QVariant(true));
    EXPECT_EQ(defaults.object("global.interval"), QVariant(0.5));
    EXPECT_EQ(g.foregroundHex(), "#010203FF");
    EXPECT_TRUE(g.monochrome());
    EXPECT_DOUBLE_EQ(g.updateInterval(), 0.5);
}

TEST_F(GlobalSettingsTest, LabelSizeIsClampedToFourToNineWithOneWriteAndOneNotification)
{
    // Assigned value and the value that ends up stored. Out-of-range and infinite values clamp to
    // the nearer bound, NaN stores 4, and in-range or boundary values pass unchanged.
    const struct {
        double assigned, stored;
    } cases[] = {{12, 9}, {2, 4}, {6, 6}, {4, 4}, {9, 9}, {-1e300, 4}, {std::numeric_limits<double>::infinity(), 9},
                 {std::nan(""), 4}};
    GlobalSettings g(defaults);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assigned);
        // Reset per case, so each assignment must post exactly once, even when nothing is clamped.
        posts = 0;
        g.setLabelSize(c.assigned);
        EXPECT_EQ(posts, 1);
        EXPECT_DOUBLE_EQ(g.labelSize(), c.stored);
        EXPECT_EQ(defaults.object("global.labelSize"), QVariant(c.stored));
    }
}

TEST_F(GlobalSettingsTest, TextColourIsTheLabelColourForAutoOrAnUnparsableString)
{
    GlobalSettings g(defaults);
    const DynamicColor label = DynamicColor::system(SystemColorName::Label);
    // Anything that does not parse, including "Auto", "", "#12" and non-hex digits, resolves to
    // the dynamic Label colour.
    for (const char* text : {"auto", "Auto", "#12", "", "#GGGGGG"}) {
        g.setTextHex(text);
        EXPECT_TRUE(g.text() == label) << text;
    }
    // A parsed hex gives a fixed colour: "#FF000080" is red with alpha 0x80.
    g.setTextHex("#FF000080");
    EXPECT_FALSE(g.text().isDynamic());
    EXPECT_EQ(g.text().resolved().rgba(), qRgba(255, 0, 0, 0x80));
}

TEST_F(GlobalSettingsTest, SharedInstanceReadsTheStandardDomain)
{
    // A private XDG home isolates the standard domain. Both singletons are reset so shared() is
    // rebuilt over it.
    zvtest::ScopedXdgHome home;
    UserDefaults::resetStandardForTesting();
    GlobalSettings::resetSharedForTesting();
    // Written before the first shared() call, so the new instance must read it from the standard
    // domain.
    UserDefaults::standard().set("global.labelSize", 8.5);
    EXPECT_DOUBLE_EQ(GlobalSettings::shared().labelSize(), 8.5);
    EXPECT_EQ(&GlobalSettings::shared(), &GlobalSettings::shared());
    EXPECT_EQ(&GlobalSettings::shared().defaults(), &UserDefaults::standard());
    // Both are reset again so later tests do not inherit this instance or domain.
    GlobalSettings::resetSharedForTesting();
    UserDefaults::resetStandardForTesting();
}

} // namespace
