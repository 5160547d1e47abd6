// The combined item's settings: reading and reconciling the stored keys, and
// persisting all three keys with one notice on every write.

#include "TestSupport.h"
#include "combined/CombinedSettings.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

// The catalog's ids in catalog order; order and enabled fall back to this list whenever the stored
// value is absent or malformed.
const QStringList catalogOrder{"network", "cpu", "gpu", "memory", "audio", "levels", "musician", "hum"};

// Wraps each id as a QString variant, the list shape the settings accept when reading and produce
// when writing.
QVariantList strings(const QStringList& l)
{
    QVariantList out;
    for (const QString& s : l)
        out << s;
    return out;
}

class CombinedSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::resetStandardForTesting(); }
    UserDefaults& d() { return UserDefaults::standard(); }
    zvtest::ScopedXdgHome home;
};

TEST_F(CombinedSettingsTest, ReadsAndReconcilesStoredValues)
{
    struct Case {
        const char* name;
        QVariant order, enabled, spacing;
        QStringList wantOrder;
        QStringList wantEnabled; // as orderedEnabledIDs
        double wantSpacing;
    };
    // An invalid QVariant, used where a case has no stored value.
    const QVariant none;
    // Stored ids keep their place, missing catalog ids are appended in catalog order, and unknown
    // or repeated ids are dropped, a repeat keeping its first place. A list with any non-string
    // element, or a value of the wrong type, falls back to the default as a whole, including
    // spacing stored as the string "7". An integer spacing such as 12 reads as 12.0, and
    // orderedEnabledIDs lists enabled ids in the order's order.
    const Case cases[] = {
        {"absent", none, none, none, catalogOrder, catalogOrder, 6.0},
        {"first-run", strings({"memory", "gpu", "cpu", "network"}), strings({"network", "memory", "gpu", "cpu"}), 5.0,
         {"memory", "gpu", "cpu", "network", "audio", "levels", "musician", "hum"},
         {"memory", "gpu", "cpu", "network"}, 5.0},
        {"missing ids appended, unknown dropped", strings({"hum", "bogus", "cpu"}), strings({"cpu", "bogus"}), 0.0,
         {"hum", "cpu", "network", "gpu", "memory", "audio", "levels", "musician"}, {"cpu"}, 0.0},
        {"repeats kept once", strings({"cpu", "cpu", "network"}), strings({"cpu"}), none,
         {"cpu", "network", "gpu", "memory", "audio", "levels", "musician", "hum"}, {"cpu"}, 6.0},
        {"non-string element", QVariantList{QString("cpu"), qint64(3)}, QVariantList{true}, QString("7"),
         catalogOrder, catalogOrder, 6.0},
        {"wrong types", QString("cpu"), qint64(1), true, catalogOrder, catalogOrder, 6.0},
        {"empty enabled draws nothing", none, QVariantList{}, qint64(12), catalogOrder, {}, 12.0},
        {"fractional spacing", none, none, 6.9, catalogOrder, catalogOrder, 6.9},
    };
    // All three keys are overwritten for every case, so no value carries over from the previous
    // case.
    for (const Case& c : cases) {
        d().set("combined.order", c.order);
        d().set("combined.enabled", c.enabled);
        d().set("combined.spacing", c.spacing);
        CombinedSettings s(d());
        EXPECT_EQ(s.order(), c.wantOrder) << c.name;
        EXPECT_EQ(s.orderedEnabledIDs(), c.wantEnabled) << c.name;
        EXPECT_EQ(s.spacing(), c.wantSpacing) << c.name;
    }
}

// Reconciling happens in memory only: the stored "bogus" order stays as written and no spacing key
// appears.
TEST_F(CombinedSettingsTest, ReadingWritesNothing)
{
    d().set("combined.order", strings({"bogus"}));
    const quint64 before = d().persistentDomain().size();
    CombinedSettings s(d());
    EXPECT_EQ(d().persistentDomain().size(), before);
    EXPECT_EQ(d().object("combined.order"), QVariant(strings({"bogus"})));
    EXPECT_FALSE(d().contains("combined.spacing"));
}

// Every setter writes all three keys and gives one notice plus one changed signal, so the first
// setSpacing also stores the default order and enabled set.
TEST_F(CombinedSettingsTest, EveryWritePersistsAllThreeKeysAndPostsOnce)
{
    CombinedSettings s(d());
    int notices = 0, emitted = 0;
    NotificationCenter::defaultCenter().addObserver(this, "combinedSettingsChanged", [&] { ++notices; });
    QObject::connect(&s, &CombinedSettings::changed, [&] { ++emitted; });

    s.setSpacing(9);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(d().object("combined.spacing"), QVariant(9.0));
    EXPECT_EQ(d().object("combined.order"), QVariant(strings(catalogOrder)));
    EXPECT_EQ(d().object("combined.enabled"), QVariant(strings(catalogOrder)));

    s.setEnabled({});
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(d().object("combined.enabled"), QVariant(QVariantList{}));
    EXPECT_EQ(d().object("combined.spacing"), QVariant(9.0));

    // Two setters, so two more notices (2 to 4); hum comes before cpu because enabled ids follow
    // the new order.
    s.setOrder({"hum", "musician", "levels", "audio", "memory", "gpu", "cpu", "network"});
    s.setEnabled({"cpu", "hum"});
    EXPECT_EQ(notices, 4);
    EXPECT_EQ(s.orderedEnabledIDs(), (QStringList{"hum", "cpu"}));

    // What was written reads back the same.
    CombinedSettings again(d());
    EXPECT_EQ(again.order(), s.order());
    EXPECT_EQ(again.enabled(), s.enabled());
    EXPECT_EQ(again.spacing(), 9.0);
    // The observer's lambda holds references to this test's locals, and the default center
    // outlives the test.
    NotificationCenter::defaultCenter().removeObservers(this);
}

// Catalog ids map to their titles, while an unknown or empty id comes back unchanged; available()
// lists exactly the eight ids in catalog order.
TEST(CombinedSettingsTitles, CatalogTitlesAndUnknownIdsUnchanged)
{
    const std::pair<const char*, const char*> cases[] = {
        {"network", "Network Graph"}, {"cpu", "CPU Graph"}, {"gpu", "GPU Bar"},     {"memory", "Memory Bar"},
        {"audio", "Audio Spectrum"},  {"levels", "Levels"}, {"musician", "Musician"}, {"hum", "Hum Hunter"},
        {"anthropic", "anthropic"},   {"", ""},
    };
    for (const auto& [id, title] : cases)
        EXPECT_EQ(CombinedSettings::title(id), QString(title)) << id;
    ASSERT_EQ(CombinedSettings::available().size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(CombinedSettings::available()[i].id, catalogOrder[i]);
}

} // namespace
