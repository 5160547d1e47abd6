/*
 * Checks FirstRunDefaults against a UserDefaults backed by a plist in a fresh temporary directory.
 * apply seeds exactly 45 keys, each with its own value type, and never overwrites a value that is
 * already present. The built-in plist text parses to the same 45 entries. applyOnFirstLaunch seeds
 * only when "app.hasLaunched" is absent or false-like, and then marks the launch.
 */
#include "app/FirstRunDefaults.h"

#include "platform/PlistFile.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FirstRunDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // dir is declared before defaults, so it is constructed first and filePath already refers to
    // the live temporary directory.
    UserDefaults defaults{dir.filePath("d.plist")};
};

TEST_F(FirstRunDefaultsTest, SeedsExactlyTheFortyFiveKeysWithTheirTypes)
{
    FirstRunDefaults::apply(defaults);
    const QVariantMap d = defaults.persistentDomain();
    EXPECT_EQ(d.size(), 45);
    const struct {
        const char* key;
        QVariant value;
    } spotChecks[] = {
        {"anthropic.interval", 900.0},
        {"app.showDock", false},
        {"combined.enabled", QVariantList{"network", "memory", "gpu", "cpu"}},
        {"combined.order", QVariantList{"memory", "gpu", "cpu", "network"}},
        {"combined.spacing", 5.0},
        {"cpu.ecore", "#00C77B97"},
        {"cpu.interval", 0.25},
        {"cpu.label", "CPU"},
        {"cpu.showPerCoreBars", true},
        {"global.bg", "#FFFFFF18"},
        {"global.fg", "#00A4C89C"},
        {"global.labelSize", 5.0},
        {"global.mono", false},
        {"global.text", "#FFFFFFFF"},
        {"mem.interval", 5.0},
        {"module.anthropic.enabled", false},
        {"module.claude_usage.enabled", false},
        {"module.network.enabled", true},
        {"net.label", ""},
        {"net.upColor", "#C25023FF"},
        {"net.updateInterval", 1.0},
    };
    for (const auto& c : spotChecks) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(d.contains(c.key));
        EXPECT_EQ(d.value(c.key), c.value);
        // The type is compared as well, because QVariant equality alone can treat numbers of
        // different types as equal.
        EXPECT_EQ(d.value(c.key).typeId(), c.value.typeId());
    }
    // Reals stay reals even where they hold whole numbers.
    for (const char* key : {"anthropic.interval", "codex.interval", "mem.interval", "global.labelSize"})
        EXPECT_EQ(d.value(key).typeId(), QMetaType::Double) << key;
    const QStringList expectedKeys = {
        "anthropic.interval", "app.showDock", "codex.interval", "combined.enabled", "combined.order",
        "combined.spacing", "cpu.color", "cpu.ecore", "cpu.interval", "cpu.label", "cpu.showGraph",
        "cpu.showPerCore", "cpu.showPerCoreBars", "cpu.showSingle", "cpu.showSingleBar", "cpu.splitCores",
        "global.bg", "global.fg", "global.labelSize", "global.mono", "global.text", "gpu.interval", "gpu.label",
        "mem.color", "mem.fg", "mem.interval", "mem.label", "module.anthropic.enabled",
        "module.claude_usage.enabled", "module.codex.enabled", "module.combined.enabled", "module.cpu.enabled",
        "module.gpu.enabled", "module.memory.enabled", "module.network.enabled", "net.displayMode",
        "net.displayStyle", "net.downColor", "net.fg", "net.interfaceMode", "net.label", "net.monochrome",
        "net.showNumbers", "net.upColor", "net.updateInterval"};
    // A QVariantMap's keys come back sorted, so the expected list is alphabetical.
    EXPECT_EQ(d.keys(), expectedKeys);
}

TEST_F(FirstRunDefaultsTest, ExistingValuesStayEvenOfAnotherType)
{
    // Seeding never replaces a value that is already present, even one of the wrong type.
    defaults.set("cpu.interval", "fast");       // another type
    defaults.set("global.mono", true);          // same type, other value
    defaults.set("unrelated.key", qint64(3));   // not in the table
    FirstRunDefaults::apply(defaults);
    EXPECT_EQ(defaults.object("cpu.interval"), QVariant("fast"));
    EXPECT_EQ(defaults.object("global.mono"), QVariant(true));
    EXPECT_EQ(defaults.object("unrelated.key"), QVariant(qint64(3)));
    EXPECT_EQ(defaults.object("gpu.interval"), QVariant(0.25));
    // 46 is the 45 table keys plus the unrelated one; the two pre-set table keys count among the
    // 45.
    EXPECT_EQ(defaults.persistentDomain().size(), 46);
}

TEST_F(FirstRunDefaultsTest, TheBuiltInTextIsAnXmlPropertyList)
{
    const QByteArray text = FirstRunDefaults::plistText();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    const std::optional<QVariant> root = PlistFile::parse(text);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->toMap().size(), 45);
}

TEST_F(FirstRunDefaultsTest, HasLaunchedDecidesTheFirstLaunch)
{
    const struct {
        const char* label;
        QVariant stored;
        bool firstLaunch;
    } cases[] = {
        {"absent", QVariant(), true},
        {"false", false, true},
        {"true", true, false},
        {"string YES", "YES", false},
        {"integer 0", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case restarts from a single user value, which must survive whether or not seeding
        // runs.
        defaults.setPersistentDomain({{"cpu.label", "MINE"}});
        defaults.set("app.hasLaunched", c.stored);
        // The string "YES" counts as launched, while the integer 0 counts as a first launch.
        EXPECT_EQ(FirstRunDefaults::applyOnFirstLaunch(defaults), c.firstLaunch);
        EXPECT_EQ(defaults.object("cpu.label"), QVariant("MINE"));
        // "module.cpu.enabled" is present only when seeding ran.
        EXPECT_EQ(defaults.contains("module.cpu.enabled"), c.firstLaunch);
        if (c.firstLaunch)
            EXPECT_EQ(defaults.object("app.hasLaunched"), QVariant(true));
    }
}

} // namespace
