/*
 * Checks how HumSettings reads its stored values and how its setters write them back. Numbers
 * stored under other types are accepted. A value of the wrong type either falls back to its
 * default and stays stored, or is removed. Every assignment writes to the store and posts the
 * settings notification, which the fixture counts in posts.
 */
#include "settings/PostCountingTest.h"

#include "audio/hum/HumSettings.h"

#include <gtest/gtest.h>

namespace {

using HumSettingsTest = PostCountingTest<&HumSettings::notificationName>;

TEST_F(HumSettingsTest, DefaultsAndStoredValues)
{
    {
        HumSettings s(defaults);
        EXPECT_EQ(s.minProminence(), 5.0);
        EXPECT_EQ(s.antiLevel(), 0.3);
        EXPECT_EQ(s.label(), "");
        EXPECT_EQ(s.monochromeOverride(), std::nullopt);
        EXPECT_TRUE(defaults.persistentDomain().isEmpty());
        EXPECT_EQ(posts, 5);
    }
    defaults.setPersistentDomain({
        {"hum.minProminence", qint64(3)},
        {"hum.antiLevel", "loud"},      // not a number: default, and left alone
        {"hum.label", "HUM"},
        {"hum.mono", true},
        {"hum.interval", "2"},          // wrong type: removed
    });
    HumSettings s(defaults);
    // The integer 3 is read as the number 3.0.
    EXPECT_EQ(s.minProminence(), 3.0);
    // "loud" is not a number, so the getter answers the default 0.3, yet the stored string is
    // kept.
    EXPECT_EQ(s.antiLevel(), 0.3);
    EXPECT_EQ(s.label(), "HUM");
    EXPECT_EQ(s.monochromeOverride(), true);
    // A string under hum.interval reads as no override and is deleted from the store.
    EXPECT_EQ(s.intervalOverride(), std::nullopt);
    const QVariantMap after = defaults.persistentDomain();
    EXPECT_EQ(after.value("hum.mono"), QVariant(true));
    EXPECT_FALSE(after.contains("hum.interval"));
    EXPECT_EQ(after.value("hum.antiLevel"), QVariant("loud"));
}

TEST_F(HumSettingsTest, EveryAssignmentWritesAndPosts)
{
    HumSettings s(defaults);
    // Construction already posted, so the count is reset to count only the five setter calls
    // below.
    posts = 0;
    s.setAntiLevel(0.5);
    // Assigning the value already held still writes and posts, which is why five calls give five
    // posts.
    s.setAntiLevel(0.5);
    s.setMinProminence(2.0);
    // An empty label is stored as a key holding an empty string, while clearing the text colour
    // override removes its key.
    s.setLabel("");
    s.setTextHexOverride(std::nullopt);
    EXPECT_EQ(posts, 5);
    EXPECT_EQ(defaults.object("hum.antiLevel"), QVariant(0.5));
    EXPECT_EQ(defaults.object("hum.minProminence"), QVariant(2.0));
    EXPECT_EQ(defaults.object("hum.label"), QVariant(""));
    EXPECT_FALSE(defaults.persistentDomain().contains("hum.text"));
}

} // namespace
