// The audio spectrum pane: which rows each style and switch shows, the value
// texts, what the controls store, and the microphone row with its button.

#include "audio/spectrum/AudioSpectrumSettings.h"
#include "TestSupport.h"
#include "audio/FakeMicAccess.h"
#include "audio/MicPermission.h"
#include "audio/spectrum/AudioSpectrumSettingsView.h"
#include "platform/NotificationCenter.h"
#include "settings/AppearanceOverrideSection.h"
#include "settings/OverrideColorRow.h"
#include "settings/PaneTestSupport.h"
#include "settings/ToggleSwitch.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <cmath>

namespace {

using zvtest::visibleRowTitles;

QStringList captions(const SegmentedPicker* picker)
{
    QStringList out;
    for (QAbstractButton* b : picker->group()->buttons())
        out << b->text();
    return out;
}

QStringList captions(const QComboBox* menu)
{
    QStringList out;
    for (int i = 0; i < menu->count(); ++i)
        out << menu->itemText(i);
    return out;
}

class SpectrumPaneTest : public zvtest::PaneTest {
protected:
    FakeMicAccess mic;
    ScopedMicAccess scope{&mic};
    AudioSpectrumSettings settings{defaults, &global};

    std::unique_ptr<AudioSpectrumSettingsView> pane(bool micAuthorized = false)
    {
        return std::make_unique<AudioSpectrumSettingsView>(settings, micAuthorized, global);
    }
};

} // namespace

// One view is kept while the style changes, so the visible rows must follow each
// setChannelMode-style assignment live, not only at construction.
TEST_F(SpectrumPaneTest, RowsPerStyle)
{
    auto p = pane();
    // Each expected list is these four, then the style's own rows, then the three closing rows.
    // For leds that is ten rows with "dB Steps", "Color Theme" and "Glow" in between; bars and
    // waterfall add only "Color Theme".
    const QStringList always{"Channels", "Show Input Spectrum (Mono Mic)", "Bands", "Style"};
    struct Case {
        SpectrumStyle style;
        QStringList middle; // between "Style" and "Auto-Gain"
    } cases[] = {
        {SpectrumStyle::leds, {"dB Steps", "Color Theme", "Glow"}},
        {SpectrumStyle::bars, {"Color Theme"}},
        {SpectrumStyle::waterfall, {"Color Theme"}},
        {SpectrumStyle::graph, {"Color Theme", "Glow"}},
        {SpectrumStyle::needle, {"Color Theme", "Glow"}},
    };
    for (const Case& c : cases) {
        settings.setStyle(c.style);
        const QStringList expected = always + c.middle + QStringList{"Auto-Gain", "Gain", "Label (Optional)"};
        EXPECT_EQ(visibleRowTitles(p->spectrumSection()), expected)
            << SpectrumOptions::rawValue(c.style).toStdString();
        // The picker's index is the enum's integer value. With the captions checked below, button
        // 4 is therefore Waterfall, which ControlsStoreTheirSettings relies on when it clicks
        // button(4).
        EXPECT_EQ(p->stylePicker()->current(), int(c.style));
    }
    EXPECT_EQ(captions(p->stylePicker()), (QStringList{"Bars", "LED", "Analyzer", "VU", "Waterfall"}));
    EXPECT_EQ(captions(p->bandsMenu()), (QStringList{"1", "4", "8", "12", "16", "24", "48"}));
    EXPECT_EQ(captions(p->stepsMenu()), (QStringList{"8", "10", "12", "16", "20", "24"}));
    EXPECT_EQ(captions(p->themeMenu()), (QStringList{"Foreground Color", "1980s", "Pioneer", "Technics", "Amber"}));
    EXPECT_EQ(captions(p->channelsPicker()), (QStringList{"Mono", "Stereo"}));

    // Peak hold off hides its time and colour.
    EXPECT_EQ(visibleRowTitles(p->peakSection()), (QStringList{"Peak Hold", "Hold Time", "Peak Color"}));
    // Switching peak hold off leaves only its own switch in the peak section.
    settings.setPeakHold(false);
    EXPECT_EQ(visibleRowTitles(p->peakSection()), (QStringList{"Peak Hold"}));
    EXPECT_EQ(p->peakColorRow()->offLabel()->text(), QStringLiteral("Auto"));

    // The module ticks at a fixed rate: no interval control anywhere.
    EXPECT_EQ(p->appearanceSection()->intervalRow(), nullptr);
    EXPECT_NE(p->appearanceSection()->foregroundRow(), nullptr);
}

TEST_F(SpectrumPaneTest, ValueTexts)
{
    // The gain text truncates toward zero and takes its sign from the stored value, not the
    // truncated one: 23.9 gives "+23 dB", 6.7 gives "+6 dB", 0 gives "+0 dB", but -0.5 gives "0
    // dB". NaN, infinity and 1e300 all give "—". Auto-gain shows "Auto" whatever the gain.
    struct Case {
        bool autoGain;
        double gain;
        const char* text;
    } gains[] = {
        {true, 5, "Auto"},     {false, 0, "+0 dB"},    {false, -0.5, "0 dB"},      {false, 23.9, "+23 dB"},
        {false, -12, "-12 dB"}, {false, 6.7, "+6 dB"}, {false, std::nan(""), "—"}, {false, INFINITY, "—"},
        {false, 1e300, "—"},
    };
    auto p = pane();
    for (const Case& c : gains) {
        settings.setAutoGain(c.autoGain);
        settings.setGainDb(c.gain);
        EXPECT_EQ(p->gainValue()->text(), QString::fromUtf8(c.text)) << c.gain;
        // The gain row is disabled exactly while auto-gain is on.
        EXPECT_EQ(p->gainRow()->isEnabled(), !c.autoGain);
    }
    // Hold times truncate too (37.9 gives "37 ms"), and NaN shows "—".
    const std::pair<double, const char*> holds[] = {{400, "400 ms"}, {0, "0 ms"}, {37.9, "37 ms"}, {std::nan(""), "—"}};
    for (const auto& [ms, text] : holds) {
        settings.setPeakHoldMs(ms);
        EXPECT_EQ(p->holdValue()->text(), QString::fromUtf8(text)) << ms;
    }
}

TEST_F(SpectrumPaneTest, ControlsStoreTheirSettings)
{
    auto p = pane();
    // The counter counts every post of the settings' notification from here on, including ones
    // caused by direct settings calls.
    zvtest::PostCounter posts(QString::fromLatin1(AudioSpectrumSettings::notificationName));
    p->stylePicker()->group()->button(4)->click();
    EXPECT_EQ(settings.style(), SpectrumStyle::waterfall);
    p->channelsPicker()->group()->button(0)->click();
    EXPECT_EQ(settings.channelMode(), ChannelMode::mono);
    // Emitting activated stands in for a user pick. Index 5 of "1,4,8,12,16,24,48" is 24, and the
    // menu's current text then comes from the pane refreshing from the stored value.
    emit p->bandsMenu()->activated(5);
    EXPECT_EQ(settings.bandCount(), 24);
    EXPECT_EQ(p->bandsMenu()->currentText(), QStringLiteral("24"));
    // Index 3 of the theme captions is Technics.
    emit p->themeMenu()->activated(3);
    EXPECT_EQ(settings.colorTheme(), ColorTheme::technics);
    // This direct assignment also posts and counts toward the total below.
    settings.setStyle(SpectrumStyle::leds);
    // Index 2 of "8,10,12,16,20,24" is 12.
    emit p->stepsMenu()->activated(2);
    EXPECT_EQ(settings.ledSteps(), 12);
    p->glowSwitch()->click();
    EXPECT_TRUE(settings.glow());
    p->autoGainSwitch()->click();
    EXPECT_FALSE(settings.autoGain());
    // The gain slider works in hundredths of a dB: -650 stores -6.5, shown truncated as "-6 dB".
    p->gainSlider()->setValue(-650);
    EXPECT_DOUBLE_EQ(settings.gainDb(), -6.5);
    EXPECT_EQ(p->gainValue()->text(), QStringLiteral("-6 dB"));
    // Slider value 5 stores 125 ms.
    p->holdSlider()->setValue(5);
    EXPECT_EQ(settings.peakHoldMs(), 125);
    QTest::keyClicks(p->labelField(), "Mix");
    EXPECT_EQ(settings.label(), QStringLiteral("Mix"));
    // The 13 posts are style, channels, bands, theme, the direct setStyle, steps, glow, auto-gain,
    // gain and hold (ten), plus one for each of the three keystrokes of "Mix".
    EXPECT_EQ(posts.count, 13); // one per change, the label one per keystroke

    // A stored band count the pane does not offer selects nothing.
    settings.setBandCount(0);
    // Zero is not among the menu's captions, so the menu clears its selection to -1 instead of
    // keeping 24.
    EXPECT_EQ(p->bandsMenu()->currentIndex(), -1);
}

TEST_F(SpectrumPaneTest, MicrophoneRow)
{
    auto p = pane(false);
    QWidget* row = p->micRow();
    // Input defaults to off, so the row starts hidden.
    EXPECT_TRUE(row->isHidden()); // the input row is off

    // The fake's status is set before the switch, so showing the row reads "not determined" and
    // offers to grant access.
    mic.status = MicAccess::Status::notDetermined;
    p->inputSwitch()->click();
    ASSERT_TRUE(settings.inputEnabled());
    EXPECT_FALSE(row->isHidden());
    EXPECT_EQ(p->micButton()->text(), QStringLiteral("Grant Microphone Access"));

    // The button asks; the answer (granted) arrives on the main thread and hides the row.
    p->micButton()->click();
    // The click went to the fake as exactly one access request.
    EXPECT_EQ(mic.requests, 1);
    mic.status = MicAccess::Status::authorized;
    // The answer is delivered asynchronously, hence the polling with a two-second limit.
    mic.answer(true);
    EXPECT_TRUE(zvtest::waitUntil([&] { return row->isHidden(); }, std::chrono::seconds(2)));
    EXPECT_TRUE(p->micAuthorized());

    // Access withdrawn: "micPermissionChanged" brings the row back, now leading to the settings.
    mic.status = MicAccess::Status::denied;
    // Only this notice makes the pane re-read the fake's status, which is now denied.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(micPermissionChanged));
    EXPECT_TRUE(zvtest::waitUntil([&] { return !row->isHidden(); }, std::chrono::seconds(2)));
    EXPECT_EQ(p->micButton()->text(), QStringLiteral("Open Microphone Settings…"));
    p->micButton()->click();
    EXPECT_EQ(mic.settingsOpened, 1);
    // In the denied state the button opens the settings and makes no further request.
    EXPECT_EQ(mic.requests, 1);

    // Switching the input row off hides it whatever the access.
    p->inputSwitch()->click();
    EXPECT_TRUE(row->isHidden());

    // A pane built while access is granted shows no row with the input on.
    mic.status = MicAccess::Status::authorized;
    // Input is switched on before the second pane is built, so only the granted flag keeps its row
    // hidden.
    settings.setInputEnabled(true);
    auto granted = pane(true);
    EXPECT_TRUE(granted->micRow()->isHidden());
    // Showing the pane reads the access again.
    mic.status = MicAccess::Status::notDetermined;
    // Showing the pane re-reads the status, so the row returns even though the pane was built as
    // granted.
    granted->show();
    EXPECT_FALSE(granted->micRow()->isHidden());
    EXPECT_EQ(granted->micButton()->text(), QStringLiteral("Grant Microphone Access"));
}
