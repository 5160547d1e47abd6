// Loading and storing the audio spectrum settings: stored names, types and
// ranges, the overrides written back at creation, one notice per assignment,
// and the row captions of the popover.

#include "audio/spectrum/AudioSpectrumSettings.h"
#include "audio/spectrum/AudioSpectrumViewModel.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"
#include "settings/PostCountingTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The notification name lives at namespace scope so its address can be the fixture's template
// argument. The fixture counts that name's posts in `posts`.
const char* const notice = AudioSpectrumSettings::notificationName;
using AudioSpectrumSettingsTest = PostCountingTest<&notice>;

} // namespace

TEST_F(AudioSpectrumSettingsTest, EmptyDomainGivesTheDefaults)
{
    GlobalSettings global(defaults);
    AudioSpectrumSettings s(defaults, &global);
    EXPECT_EQ(s.bandCount(), 8);
    EXPECT_EQ(s.channelMode(), ChannelMode::stereo);
    EXPECT_FALSE(s.inputEnabled());
    EXPECT_EQ(s.style(), SpectrumStyle::leds);
    EXPECT_EQ(s.ledSteps(), 8);
    EXPECT_TRUE(s.autoGain());
    EXPECT_FALSE(s.glow());
    EXPECT_EQ(s.colorTheme(), ColorTheme::eighties);
    EXPECT_TRUE(s.peakHold());
    EXPECT_EQ(s.peakHoldMs(), 400);
    EXPECT_FALSE(s.peakColorHexOverride());
    EXPECT_EQ(s.gainDb(), 0);
    EXPECT_EQ(s.label(), QString());
    EXPECT_FALSE(s.foregroundHexOverride());
    EXPECT_FALSE(s.monochromeOverride());
    EXPECT_FALSE(s.intervalOverride());
    // Creation writes the five overrides back: five notices, nothing else stored.
    EXPECT_EQ(posts, 5);
    // The writes of unset overrides leave the stored domain empty even though each one posts.
    EXPECT_TRUE(defaults.persistentDomain().isEmpty());
}

TEST_F(AudioSpectrumSettingsTest, StoredValuesTable)
{
    // Stored values that cannot be read fall back to the defaults. Names are case-sensitive:
    // "Mono" gives stereo and "Waterfall" gives leds. Wrong types are ignored: "12" leaves 8
    // bands, true leaves 8 steps, and "YES" leaves input off. Whole reals are accepted: 16.0 gives
    // 16. Band counts are clamped: -5 gives 0 and 2^40 gives 48. Steps are clamped too: 100000
    // gives 24 and 1 gives 8. A NaN gain is kept as NaN.
    struct Case {
        const char* name;
        const char* key;
        QVariant stored;
        // Each predicate checks only the getter its key feeds.
        std::function<bool(const AudioSpectrumSettings&)> holds;
    } cases[] = {
        {"channels mono", "audio.channels", "mono", [](auto& s) { return s.channelMode() == ChannelMode::mono; }},
        {"channels Mono", "audio.channels", "Mono", [](auto& s) { return s.channelMode() == ChannelMode::stereo; }},
        {"channels number", "audio.channels", qint64(1), [](auto& s) { return s.channelMode() == ChannelMode::stereo; }},
        {"style waterfall", "audio.style", "waterfall", [](auto& s) { return s.style() == SpectrumStyle::waterfall; }},
        {"style Waterfall", "audio.style", "Waterfall", [](auto& s) { return s.style() == SpectrumStyle::leds; }},
        {"style needle", "audio.style", "needle", [](auto& s) { return s.style() == SpectrumStyle::needle; }},
        {"theme amber", "audio.theme", "amber", [](auto& s) { return s.colorTheme() == ColorTheme::amber; }},
        {"theme Eighties", "audio.theme", "Eighties", [](auto& s) { return s.colorTheme() == ColorTheme::eighties; }},
        {"theme single", "audio.theme", "single", [](auto& s) { return s.colorTheme() == ColorTheme::single; }},
        {"bands as text", "audio.bands", "12", [](auto& s) { return s.bandCount() == 8; }},
        {"bands 0", "audio.bands", qint64(0), [](auto& s) { return s.bandCount() == 0; }},
        {"bands 24", "audio.bands", qint64(24), [](auto& s) { return s.bandCount() == 24; }},
        {"bands whole real", "audio.bands", 16.0, [](auto& s) { return s.bandCount() == 16; }},
        {"bands negative", "audio.bands", qint64(-5), [](auto& s) { return s.bandCount() == 0; }},
        {"bands huge", "audio.bands", qint64(1) << 40, [](auto& s) { return s.bandCount() == 48; }},
        {"steps huge", "audio.ledSteps", qint64(100000), [](auto& s) { return s.ledSteps() == 24; }},
        {"steps 1", "audio.ledSteps", qint64(1), [](auto& s) { return s.ledSteps() == 8; }},
        {"steps 12", "audio.ledSteps", qint64(12), [](auto& s) { return s.ledSteps() == 12; }},
        {"steps boolean", "audio.ledSteps", true, [](auto& s) { return s.ledSteps() == 8; }},
        {"input on", "audio.inputEnabled", true, [](auto& s) { return s.inputEnabled(); }},
        {"input as text", "audio.inputEnabled", "YES", [](auto& s) { return !s.inputEnabled(); }},
        {"auto-gain off", "audio.autoGain", false, [](auto& s) { return !s.autoGain(); }},
        {"glow on", "audio.glow", true, [](auto& s) { return s.glow(); }},
        {"peak hold off", "audio.peakHold", false, [](auto& s) { return !s.peakHold(); }},
        {"hold as integer", "audio.peakMs", qint64(250), [](auto& s) { return s.peakHoldMs() == 250; }},
        {"hold as text", "audio.peakMs", "250", [](auto& s) { return s.peakHoldMs() == 400; }},
        {"gain", "audio.gain", -6.5, [](auto& s) { return s.gainDb() == -6.5; }},
        {"gain not a number", "audio.gain", std::nan(""), [](auto& s) { return std::isnan(s.gainDb()); }},
        {"peak colour", "audio.peakColor", "#FF000080",
         [](auto& s) { return s.peakColorHexOverride() == QStringLiteral("#FF000080"); }},
        {"label", "audio.label", "Mix", [](auto& s) { return s.label() == QStringLiteral("Mix"); }},
    };
    for (const Case& c : cases) {
        // Each case gets its own file named after it, so no stored value leaks into the next case.
        UserDefaults d(dir.filePath(QString::fromLatin1(c.name) + ".plist"));
        d.set(QString::fromLatin1(c.key), c.stored);
        GlobalSettings global(d);
        AudioSpectrumSettings s(d, &global);
        EXPECT_TRUE(c.holds(s)) << c.name;
        // Reading never rewrites a setting of the module's own.
        const QVariant after = d.object(QString::fromLatin1(c.key));
        // NaN never equals itself, so a NaN case is checked by isnan instead of QVariant equality.
        if (c.stored.typeId() == QMetaType::Double && std::isnan(c.stored.toDouble())) {
            EXPECT_TRUE(std::isnan(after.toDouble())) << c.name;
        } else {
            EXPECT_EQ(after, c.stored) << c.name;
        }
    }
}

TEST_F(AudioSpectrumSettingsTest, OverridesAreWrittenBackAtCreation)
{
    // These four keys are overrides, which creation reads and writes back in their normalised
    // form.
    defaults.set("audio.mono", "true"); // not a boolean: removed
    defaults.set("audio.fg", "#112233");
    defaults.set("audio.interval", "1"); // not a number: removed
    // A number read as text survives: 5 becomes the override "5".
    defaults.set("audio.text", qint64(5)); // a number reads as text: kept as text
    GlobalSettings global(defaults);
    AudioSpectrumSettings s(defaults, &global);
    EXPECT_FALSE(defaults.contains("audio.mono"));
    EXPECT_FALSE(defaults.contains("audio.interval"));
    // A valid text override is written back unchanged.
    EXPECT_EQ(defaults.object("audio.fg"), QVariant(QStringLiteral("#112233")));
    EXPECT_EQ(s.textHexOverride(), QStringLiteral("5"));
    // The same five posts are made as for an empty domain, whatever was stored.
    EXPECT_EQ(posts, 5);
}

TEST_F(AudioSpectrumSettingsTest, EveryAssignmentStoresAndPostsOnce)
{
    GlobalSettings global(defaults);
    AudioSpectrumSettings s(defaults, &global);
    struct Case {
        const char* key;
        std::function<void()> assign;
        QVariant expected; // invalid: the key is removed
    } cases[] = {
        {"audio.bands", [&] { s.setBandCount(24); }, qint64(24)},
        {"audio.channels", [&] { s.setChannelMode(ChannelMode::mono); }, "mono"},
        {"audio.inputEnabled", [&] { s.setInputEnabled(true); }, true},
        {"audio.style", [&] { s.setStyle(SpectrumStyle::graph); }, "graph"},
        {"audio.ledSteps", [&] { s.setLedSteps(16); }, qint64(16)},
        {"audio.autoGain", [&] { s.setAutoGain(false); }, false},
        {"audio.glow", [&] { s.setGlow(true); }, true},
        {"audio.theme", [&] { s.setColorTheme(ColorTheme::technics); }, "technics"},
        {"audio.peakHold", [&] { s.setPeakHold(false); }, false},
        {"audio.peakMs", [&] { s.setPeakHoldMs(125); }, 125.0},
        {"audio.peakColor", [&] { s.setPeakColorHexOverride(QStringLiteral("#FFFFFFFF")); }, "#FFFFFFFF"},
        {"audio.peakColor", [&] { s.setPeakColorHexOverride(std::nullopt); }, QVariant()},
        {"audio.gain", [&] { s.setGainDb(-3.5); }, -3.5},
        {"audio.label", [&] { s.setLabel(QString()); }, QString()},
        {"audio.mono", [&] { s.setMonochromeOverride(false); }, false},
        {"audio.mono", [&] { s.setMonochromeOverride(std::nullopt); }, QVariant()},
        // The same value again still writes and posts.
        {"audio.glow", [&] { s.setGlow(true); }, true},
    };
    for (const Case& c : cases) {
        const int before = posts;
        c.assign();
        // Each assignment posts exactly one notice, whether or not the value changed.
        EXPECT_EQ(posts, before + 1) << c.key;
        // The key is present exactly when the expected QVariant is valid.
        EXPECT_EQ(defaults.contains(QString::fromLatin1(c.key)), c.expected.isValid()) << c.key;
        if (c.expected.isValid()) {
            EXPECT_EQ(defaults.object(QString::fromLatin1(c.key)), c.expected) << c.key;
        }
    }
    // What was stored reads back.
    AudioSpectrumSettings again(defaults, &global);
    // A second settings object on the same store reads the stored names and numbers back.
    EXPECT_EQ(again.bandCount(), 24);
    EXPECT_EQ(again.channelMode(), ChannelMode::mono);
    EXPECT_EQ(again.style(), SpectrumStyle::graph);
    EXPECT_EQ(again.colorTheme(), ColorTheme::technics);
    EXPECT_EQ(again.peakHoldMs(), 125);
}

TEST_F(AudioSpectrumSettingsTest, RowCaptions)
{
    GlobalSettings global(defaults);
    AudioSpectrumSettings s(defaults, &global);
    struct Case {
        ChannelMode mode;
        bool input;
        int count;
        QStringList captions;
    } cases[] = {
        {ChannelMode::stereo, true, 3, {"Left", "Right", "Input"}},
        {ChannelMode::mono, true, 2, {"Output", "Input"}},
        {ChannelMode::stereo, false, 2, {"Left", "Right"}},
        {ChannelMode::mono, false, 1, {"Output"}},
        {ChannelMode::stereo, true, 1, {"Input"}},
    };
    for (const Case& c : cases) {
        // Mode and input only choose the settings. The captions come from label() given each row
        // index and the row count.
        s.setChannelMode(c.mode);
        s.setInputEnabled(c.input);
        QStringList got;
        // The last case passes one row while stereo and input are on, and that single row is
        // captioned "Input".
        for (int i = 0; i < c.count; ++i)
            got << AudioSpectrumViewModel::label(i, c.count, s);
        EXPECT_EQ(got, c.captions);
    }
    // A view model that has received nothing has no channels and reports no unavailability or
    // microphone need.
    AudioSpectrumViewModel fresh;
    EXPECT_TRUE(fresh.channels().empty());
    EXPECT_FALSE(fresh.unavailableReason());
    EXPECT_FALSE(fresh.hardUnavailable());
    EXPECT_FALSE(fresh.inputNeedsMic());
    EXPECT_TRUE(AudioSpectrumViewModel::audioListAvailable);
}
