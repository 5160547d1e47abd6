/*
 * Exercises ModuleSettingsBase through SampleSettings, which adds a string, a bool, a string list
 * and an optional colour under the prefix "sample.". On construction the base loads five optional
 * appearance overrides, removes those of the wrong type and writes the rest back, posting once per
 * write; the subclass treats its optional colour the same way through writeBack. Later assignments
 * write the key (or remove it for nullopt), then post and emit changed. The effective getters use
 * an override when it parses, otherwise the given GlobalSettings value, and that object's own
 * fallback after that.
 */
#include "PostCountingTest.h"
#include "settings/ModuleSettingsBase.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A module settings object as the modules write them: the base plus its own fields.
class SampleSettings : public ModuleSettingsBase {
public:
    // A static inline member, so its address can serve as the template argument of
    // PostCountingTest.
    static inline const char* const notificationName = "sampleSettingsChanged";
    // Members initialise after the base, so each load call already has the base's prefix and
    // defaults. A load returns the given default when the key is absent or of the wrong type.
    SampleSettings(UserDefaults& d, GlobalSettings* g)
        : ModuleSettingsBase(d, QStringLiteral("sample."), notificationName, g)
        , label_(loadString(QStringLiteral("label"), QStringLiteral("SMP")))
        , showGraph_(loadBool(QStringLiteral("showGraph"), true))
        , order_(loadStringList(QStringLiteral("order"), {QStringLiteral("a")}))
        , accentHex_(loadOptionalString(QStringLiteral("accent")))
    {
        // Stores the loaded value, or removes the key when it is nullopt, and posts once. This is
        // how a wrong-typed "sample.accent" disappears at creation.
        writeBack(QStringLiteral("accent"), accentHex_);
    }
    QString label() const { return label_; }
    // assign writes the prefixed key, then posts and emits changed.
    void setLabel(const QString& v) { assign(label_, v, QStringLiteral("label")); }
    bool showGraph() const { return showGraph_; }
    QStringList order() const { return order_; }
    std::optional<QString> accentHex() const { return accentHex_; }
    void setAccentHex(const std::optional<QString>& v) { assign(accentHex_, v, QStringLiteral("accent")); }

private:
    QString label_;
    bool showGraph_;
    QStringList order_;
    std::optional<QString> accentHex_;
};

using ModuleSettingsTest = PostCountingTest<&SampleSettings::notificationName>;
TEST_F(ModuleSettingsTest, CreationLoadsAndWritesBackOverridesDroppingWrongTypes)
{
    // Trace: the five base overrides plus "accent" are written back, giving six posts. The
    // mistyped showGraph and order only take their defaults and are not rewritten.
    defaults.setPersistentDomain({
        {"sample.fg", "#11223344"},      // kept
        {"sample.bg", 7},                // a number reads as text: kept as "7"
        {"sample.text", QByteArray("x")}, // wrong type: removed
        {"sample.mono", "true"},         // not a boolean: removed
        {"sample.interval", "2"},        // not a number: removed
        {"sample.accent", QVariantList{}}, // the module's own optional colour: removed
        {"sample.label", "CPU2"},
        {"sample.showGraph", 1},         // not a boolean: default
        {"sample.order", QVariantList{"x", 1}}, // not all strings: default
        {"other.fg", 5},                 // another prefix: untouched
    });
    // No global settings are needed here, since only stored overrides are read.
    SampleSettings s(defaults, nullptr);
    EXPECT_EQ(s.foregroundHexOverride(), QStringLiteral("#11223344"));
    EXPECT_EQ(s.backgroundHexOverride(), QStringLiteral("7"));
    EXPECT_EQ(s.textHexOverride(), std::nullopt);
    EXPECT_EQ(s.monochromeOverride(), std::nullopt);
    EXPECT_EQ(s.intervalOverride(), std::nullopt);
    EXPECT_EQ(s.accentHex(), std::nullopt);
    EXPECT_EQ(s.label(), "CPU2");
    EXPECT_TRUE(s.showGraph());
    EXPECT_EQ(s.order(), QStringList{"a"});

    const QVariantMap after = defaults.persistentDomain();
    EXPECT_EQ(after.value("sample.fg"), QVariant("#11223344"));
    EXPECT_EQ(after.value("sample.bg"), QVariant("7"));
    for (const char* gone : {"sample.text", "sample.mono", "sample.interval", "sample.accent"})
        EXPECT_FALSE(after.contains(gone)) << gone;
    // Non-optional settings are not rewritten at creation.
    EXPECT_EQ(after.value("sample.showGraph"), QVariant(qint64(1)));
    EXPECT_EQ(after.value("other.fg"), QVariant(qint64(5)));
    // One notification per optional appearance setting written back.
    EXPECT_EQ(posts, 6);
}

TEST_F(ModuleSettingsTest, ValidOverridesOfEveryTypeSurviveCreation)
{
    // An optional false survives, because it is a value rather than absence. The integer 2 is
    // accepted as an interval and rewritten as the double 2.0.
    defaults.setPersistentDomain({{"sample.mono", false}, {"sample.interval", 2}, {"sample.text", "#abc"}});
    SampleSettings s(defaults, nullptr);
    EXPECT_EQ(s.monochromeOverride(), false);
    EXPECT_EQ(s.intervalOverride(), 2.0);
    EXPECT_EQ(s.textHexOverride(), QStringLiteral("#abc"));
    EXPECT_EQ(defaults.object("sample.mono"), QVariant(false));
    EXPECT_EQ(defaults.object("sample.interval"), QVariant(2.0));
}

TEST_F(ModuleSettingsTest, AssignmentsWriteThenNotifyAndAbsentRemovesTheKey)
{
    SampleSettings s(defaults, nullptr);
    posts = 0;
    // changed is declared on SettingsObject, the common base, so the spy connects there.
    QSignalSpy changed(&s, &SettingsObject::changed);
    QVariant seen;
    // The observer reads the key during the post, proving the write comes first.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        this, SampleSettings::notificationName, [&] { seen = defaults.object("sample.interval"); });
    s.setIntervalOverride(0.5);
    EXPECT_EQ(seen, QVariant(0.5));
    NotificationCenter::defaultCenter().removeObserver(token);
    s.setMonochromeOverride(true);
    s.setLabel("NEW");
    s.setAccentHex(QStringLiteral("#FF0000FF"));
    EXPECT_EQ(defaults.object("sample.mono"), QVariant(true));
    EXPECT_EQ(defaults.object("sample.label"), QVariant("NEW"));
    EXPECT_EQ(defaults.object("sample.accent"), QVariant("#FF0000FF"));
    // nullopt removes the key rather than storing an empty value, and it still posts.
    s.setAccentHex(std::nullopt);
    s.setIntervalOverride(std::nullopt);
    EXPECT_FALSE(defaults.contains("sample.accent"));
    EXPECT_FALSE(defaults.contains("sample.interval"));
    // Six calls give six posts and six signals, removals included.
    EXPECT_EQ(posts, 6);
    EXPECT_EQ(changed.count(), 6);
}

TEST_F(ModuleSettingsTest, RevertClearsTheFiveKeysWithFiveNotifications)
{
    SampleSettings s(defaults, nullptr);
    s.setForegroundHexOverride(QStringLiteral("#010101FF"));
    s.setBackgroundHexOverride(QStringLiteral("#020202FF"));
    s.setTextHexOverride(QStringLiteral("#030303FF"));
    s.setMonochromeOverride(false);
    s.setIntervalOverride(5.0);
    s.setLabel("KEEP");
    posts = 0;
    // Revert clears only the five appearance keys, with one post each. The subclass's own label is
    // left alone.
    s.revertAppearanceToGlobal();
    EXPECT_EQ(posts, 5);
    for (const char* key : {"sample.fg", "sample.bg", "sample.text", "sample.mono", "sample.interval"})
        EXPECT_FALSE(defaults.contains(key)) << key;
    EXPECT_EQ(defaults.object("sample.label"), QVariant("KEEP"));
    EXPECT_FALSE(s.foregroundHexOverride() || s.backgroundHexOverride() || s.textHexOverride()
                 || s.monochromeOverride() || s.intervalOverride());
}

// The overrides and global values set for a case, and the effective colours, monochrome flag and
// interval expected from them.
struct EffCase {
    const char* label;
    std::optional<QString> fgOverride, bgOverride, textOverride;
    std::optional<bool> monoOverride;
    std::optional<double> intervalOverride;
    QString globalFg, globalBg, globalText;
    bool globalMono;
    DynamicColor fg, bg, text;
    bool mono;
    double interval;
};

TEST_F(ModuleSettingsTest, EffectiveValuesFallBackToTheGlobalOnes)
{
    // Green and Label are the global fallbacks for foreground and text. Alpha 0.1 gives 26 (0x1A),
    // the background fallback "#0000001A".
    const DynamicColor green = DynamicColor::system(SystemColorName::Green);
    const DynamicColor label = DynamicColor::system(SystemColorName::Label);
    QColor faintBlack(0, 0, 0);
    faintBlack.setAlphaF(0.1f);
    // "#12" is too short to parse, so an unparsable override yields the global value. In the last
    // case the global strings fail too, so each colour comes from the global's own fallback. The
    // interval is 2.0 whenever no override is set.
    const EffCase cases[] = {
        {"overrides win", "#FF0000FF", "#00FF00FF", "#0000FFFF", false, 0.25,
         "#111111FF", "#222222FF", "#333333FF", true,
         QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), false, 0.25},
        {"no overrides", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "#111111FF", "#222222FF", "#333333FF", true,
         QColor(0x11, 0x11, 0x11), QColor(0x22, 0x22, 0x22), QColor(0x33, 0x33, 0x33), true, 2.0},
        {"unparsable overrides fall to the global", "zz", "#12", "nope", std::nullopt, std::nullopt,
         "#111111FF", "#222222FF", "auto", false,
         QColor(0x11, 0x11, 0x11), QColor(0x22, 0x22, 0x22), label, false, 2.0},
        {"nothing parses", "zz", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "not a colour", "neither", "Auto", false,
         green, faintBlack, label, false, 2.0},
    };
    for (const EffCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new pair of objects over the same defaults for each case. Setting an override to
        // nullopt removes the key a previous case may have left.
        GlobalSettings g(defaults);
        g.setForegroundHex(c.globalFg);
        g.setBackgroundHex(c.globalBg);
        g.setTextHex(c.globalText);
        g.setMonochrome(c.globalMono);
        g.setUpdateInterval(2.0);
        SampleSettings s(defaults, &g);
        s.setForegroundHexOverride(c.fgOverride);
        s.setBackgroundHexOverride(c.bgOverride);
        s.setTextHexOverride(c.textOverride);
        s.setMonochromeOverride(c.monoOverride);
        s.setIntervalOverride(c.intervalOverride);
        // effAppearance must agree with the separate effective getters, as checked for the
        // foreground.
        const EffAppearance a = s.effAppearance();
        EXPECT_TRUE(s.effForeground() == c.fg) << qPrintable(s.effForeground().resolved().name(QColor::HexArgb));
        EXPECT_TRUE(a.foreground == c.fg);
        EXPECT_TRUE(a.background == c.bg) << qPrintable(a.background.resolved().name(QColor::HexArgb));
        EXPECT_TRUE(a.text == c.text) << qPrintable(a.text.resolved().name(QColor::HexArgb));
        EXPECT_EQ(a.monochrome, c.mono);
        EXPECT_DOUBLE_EQ(s.effInterval(), c.interval);
    }
}

TEST_F(ModuleSettingsTest, MonochromeOverrideFalseBeatsGlobalTrue)
{
    GlobalSettings g(defaults);
    g.setMonochrome(true);
    SampleSettings s(defaults, &g);
    // An override of false beats a global true; clearing it falls back to the global value.
    s.setMonochromeOverride(false);
    EXPECT_FALSE(s.effAppearance().monochrome);
    s.setMonochromeOverride(std::nullopt);
    EXPECT_TRUE(s.effAppearance().monochrome);
}

} // namespace
