/*
 * Tests how SoundRecognitionSettings reads stored values and writes assignments, and how a fresh
 * SoundRecognitionViewModel starts and caps its event log. The settings tests use a fixture
 * parameterised by the settings' notification name. It supplies the `defaults` store the settings
 * read and write, and the `posts` counter checked after reads and writes. Each settings object is
 * constructed over that store, so a second object built on the same store shows what the first one
 * persisted.
 */
#include "settings/PostCountingTest.h"

#include "audio/soundrec/SoundRecognitionSettings.h"
#include "audio/soundrec/SoundRecognitionViewModel.h"

#include <gtest/gtest.h>

namespace {

using SoundRecognitionSettingsTest = PostCountingTest<&SoundRecognitionSettings::notificationName>;

TEST_F(SoundRecognitionSettingsTest, DefaultsWithoutKeysWriteOnlyTheOverrides)
{
    SoundRecognitionSettings s(defaults);
    EXPECT_TRUE(s.watch().isEmpty());
    EXPECT_EQ(s.threshold(), 0.7);
    EXPECT_TRUE(s.notify());
    EXPECT_FALSE(s.playSound());
    EXPECT_EQ(s.command(), "");
    EXPECT_FALSE(s.showLive());
    EXPECT_EQ(s.label(), "");
    EXPECT_EQ(s.foregroundHexOverride(), std::nullopt);
    EXPECT_EQ(s.monochromeOverride(), std::nullopt);
    EXPECT_EQ(s.intervalOverride(), std::nullopt);
    EXPECT_TRUE(defaults.persistentDomain().isEmpty());
    // Construction alone produces five posts, while the persistent domain stays empty.
    EXPECT_EQ(posts, 5);
}

TEST_F(SoundRecognitionSettingsTest, StoredValuesOfTheRightAndWrongTypes)
{
    struct Case {
        const char* what;
        QVariantMap stored;
        std::function<void(const SoundRecognitionSettings&)> check;
    };
    // Each case replaces the whole persistent domain before constructing, so no stored key leaks
    // from one case into the next.
    const Case cases[] = {
        {"integer threshold reads as a real", {{"soundrec.threshold", qint64(1)}},
         [](const auto& s) { EXPECT_EQ(s.threshold(), 1.0); }},
        {"text threshold gives the default", {{"soundrec.threshold", "0.2"}},
         [](const auto& s) { EXPECT_EQ(s.threshold(), 0.7); }},
        {"watch list of texts, duplicates collapse",
         {{"soundrec.watch", QVariantList{"speech", "clapping", "speech"}}},
         [](const auto& s) { EXPECT_EQ(s.watch(), (QSet<QString>{"speech", "clapping"})); }},
        {"a number among texts empties the set", {{"soundrec.watch", QVariantList{"speech", 3}}},
         [](const auto& s) { EXPECT_TRUE(s.watch().isEmpty()); }},
        {"watch that is no list", {{"soundrec.watch", "speech"}}, [](const auto& s) { EXPECT_TRUE(s.watch().isEmpty()); }},
        {"booleans must be booleans",
         {{"soundrec.notify", false}, {"soundrec.playSound", qint64(1)}, {"soundrec.showLive", true}},
         [](const auto& s) {
             EXPECT_FALSE(s.notify());
             // An integer 1 is not a boolean, so playSound falls back to its default of false.
             EXPECT_FALSE(s.playSound());
             EXPECT_TRUE(s.showLive());
         }},
        {"a stored number is read as text", {{"soundrec.command", qint64(42)}, {"soundrec.label", "Ear"}},
         [](const auto& s) {
             // Unlike booleans and the threshold, the command accepts a stored integer and
             // converts it, so 42 reads as "42".
             EXPECT_EQ(s.command(), "42");
             EXPECT_EQ(s.label(), "Ear");
         }},
        {"mono holding a text is removed", {{"soundrec.mono", "yes"}, {"soundrec.fg", "#11223344"}},
         [](const auto& s) {
             // A text in the mono key yields no override and, as checked after the loop, deletes
             // the key from the store.
             EXPECT_EQ(s.monochromeOverride(), std::nullopt);
             EXPECT_EQ(s.foregroundHexOverride(), QStringLiteral("#11223344"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        defaults.setPersistentDomain(c.stored);
        SoundRecognitionSettings s(defaults);
        c.check(s);
    }
    // After the loop the domain still holds the last case, so this shows its reader removed the
    // bad mono entry but kept fg.
    EXPECT_FALSE(defaults.persistentDomain().contains("soundrec.mono"));
    EXPECT_EQ(defaults.persistentDomain().value("soundrec.fg"), QVariant("#11223344"));
}

TEST_F(SoundRecognitionSettingsTest, EveryAssignmentWritesAndPosts)
{
    SoundRecognitionSettings s(defaults);
    posts = 0;
    s.setNotify(true); // unchanged still writes
    EXPECT_EQ(defaults.object("soundrec.notify"), QVariant(true));
    s.setThreshold(0.5);
    s.setWatch({"speech", "beep"});
    s.setCommand("say {sound}");
    s.setTextHexOverride(QStringLiteral("#FFFFFFFF"));
    s.setTextHexOverride(std::nullopt);
    // Six setter calls give six posts, including both setTextHexOverride calls.
    EXPECT_EQ(posts, 6);
    EXPECT_EQ(defaults.object("soundrec.threshold"), QVariant(0.5));
    // The watch set is stored as a list, here beep before speech.
    EXPECT_EQ(defaults.object("soundrec.watch"), QVariant(QVariantList{"beep", "speech"}));
    EXPECT_EQ(defaults.object("soundrec.command"), QVariant("say {sound}"));
    // Assigning nullopt removes the key rather than storing an empty value.
    EXPECT_FALSE(defaults.persistentDomain().contains("soundrec.text"));
    // What was written reads back the same.
    SoundRecognitionSettings again(defaults);
    EXPECT_EQ(again.watch(), (QSet<QString>{"speech", "beep"}));
    EXPECT_EQ(again.threshold(), 0.5);
}

TEST(SoundRecognitionViewModel, FreshAndLogCapacity)
{
    SoundRecognitionViewModel m;
    EXPECT_EQ(m.nowLabel(), QString::fromUtf8("\u2014"));
    EXPECT_EQ(m.nowConfidence(), 0);
    EXPECT_TRUE(m.events().empty());
    EXPECT_EQ(m.unavailableReason(), std::nullopt);
    EXPECT_FALSE(m.hardUnavailable());
    EXPECT_FALSE(m.needsMicPermission());
    // Twenty-one events into a twenty-entry log: newest at the front, so L21 leads, L1 is dropped
    // and L2 is last.
    for (int i = 1; i <= 21; ++i)
        m.addEvent({QString::number(i), QStringLiteral("L%1").arg(i)});
    ASSERT_EQ(m.events().size(), 20u);
    EXPECT_EQ(m.events().front().label, "L21");
    EXPECT_EQ(m.events().back().label, "L2");
}

} // namespace
