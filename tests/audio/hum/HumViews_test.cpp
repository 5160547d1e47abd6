// The hum popover's states, buttons and level row, and the hum pane, shown for real.

#include "audio/FakeMicAccess.h"
#include "TestSupport.h"
#include "audio/hum/HumPopover.h"
#include "audio/hum/HumSettings.h"
#include "audio/hum/HumSettingsView.h"
#include "audio/hum/HumViewModel.h"
#include "settings/AppearanceOverrideSection.h"
#include "settings/PaneTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

// Fixture with a hum model and settings drawn from the pane fixture's defaults and global store. A
// fake microphone access is installed for the test's length, and three counters record the
// popover's callbacks.
class HumViewsTest : public zvtest::PaneTest {
protected:
    // This foreground override is the colour the frequency reading takes while a hum is present,
    // checked as pure red.
    void SetUp() override { settings.setForegroundHexOverride(QStringLiteral("#FF0000FF")); }
    HumSettings settings{defaults, &global};
    HumViewModel model;
    FakeMicAccess access;
    ScopedMicAccess scoped{&access};
    // tones and masks count the tone and mask toggles, and opened counts the third callback.
    int tones = 0, masks = 0, opened = 0;
    std::unique_ptr<HumPopover> make()
    {
        auto view = std::make_unique<HumPopover>(
            model, settings, [this] { ++tones; }, [this] { ++masks; }, [this] { ++opened; });
        // Shown so that sizes, layouts and visibility are those of a real window.
        view->show();
        return view;
    }
};

// The popover picks its state by precedence: missing permission, then hard unavailability, then
// readings.
TEST_F(HumViewsTest, PopoverStatesInOrderOfPrecedence)
{
    auto view = make();
    EXPECT_EQ(view->width(), 300);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Hum Hunter"));
    EXPECT_EQ(view->sourceLabel()->text(), QStringLiteral("Microphone"));

    // A fresh model: listening, both buttons in their play form, the tone one off.
    EXPECT_EQ(view->state(), AudioPopover::State::readings);
    // With no hum the reading is a placeholder in the secondary label colour.
    EXPECT_EQ(view->frequencyLabel()->text(), QStringLiteral("Listening\u2026"));
    EXPECT_EQ(view->frequencyLabel()->palette().color(QPalette::WindowText),
              AudioPopover::systemColor(SystemColorName::SecondaryLabel, view.get()));
    EXPECT_TRUE(view->noteLabel()->isHidden());
    EXPECT_EQ(view->toneButton()->text(), QStringLiteral("Play Matching Tone"));
    EXPECT_FALSE(view->toneButton()->isEnabled());
    EXPECT_EQ(view->maskButton()->text(), QStringLiteral("Mask (Pink Noise)"));
    EXPECT_TRUE(view->maskButton()->isEnabled());
    EXPECT_TRUE(view->levelRow()->isHidden());
    EXPECT_EQ(view->explanationLabel()->text(), HumPopover::hintText());

    // The no-audio reason alone is not shown; capture failure is, and permission wins over it.
    model.setUnavailableReason(QStringLiteral("No microphone"));
    // A reason alone leaves the readings in place, and only hard unavailability switches to the
    // reason view.
    EXPECT_EQ(view->state(), AudioPopover::State::readings);
    model.setHardUnavailable(true);
    EXPECT_EQ(view->state(), AudioPopover::State::unavailable);
    EXPECT_EQ(view->reasonLabel()->text(), QStringLiteral("No microphone"));
    EXPECT_EQ(view->unavailableState()->height(), 110);
    model.setNeedsMicPermission(true);
    EXPECT_EQ(view->state(), AudioPopover::State::permission);
    EXPECT_EQ(view->permissionState()->height(), 110);
    EXPECT_EQ(view->micButton()->text(), QStringLiteral("Grant Microphone Access"));
    // The click goes to the fake access, so one request is counted.
    view->micButton()->click();
    EXPECT_EQ(access.requests, 1);
    access.status = MicAccess::Status::denied;
    // Once access is denied, a refresh turns the button into a link to the system settings.
    view->refresh();
    EXPECT_EQ(view->micButton()->text(), QStringLiteral("Open Microphone Settings\u2026"));
    // The width stays 300 in every state.
    EXPECT_EQ(view->width(), 300);
}

TEST_F(HumViewsTest, HumButtonsAndLevelRow)
{
    auto view = make();
    model.setHasHum(true);
    // 59.96 is shown rounded to one decimal, as 60.0 Hz.
    model.setHz(59.96);
    model.setNote(QStringLiteral("B\u266D1"));
    model.setSource(QStringLiteral("AC mains hum \u2014 likely a ground loop or power supply (60 Hz and its harmonics)"));
    EXPECT_EQ(view->frequencyLabel()->text(), QStringLiteral("60.0 Hz"));
    EXPECT_EQ(view->frequencyLabel()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_FALSE(view->noteLabel()->isHidden());
    EXPECT_EQ(view->noteLabel()->text(), QStringLiteral("B\u266D1"));
    EXPECT_TRUE(view->toneButton()->isEnabled());
    // With a hum, the explanation shows the source sentence in place of the hint.
    EXPECT_EQ(view->explanationLabel()->text(), model.source());

    // The buttons run the module's toggles; their forms follow the model.
    view->toneButton()->click();
    view->maskButton()->click();
    // The clicks only run the callbacks, and the model is set by hand below to drive the buttons'
    // forms.
    EXPECT_EQ(tones, 1);
    EXPECT_EQ(masks, 1);
    // Each row sets hum, tone and mask, then gives each button's title, symbol and enabled state,
    // and whether the level row shows. The tone button stays enabled while a tone plays even with
    // no hum. The level row shows whenever the tone or the mask plays.
    struct Case {
        bool hum, tone, mask;
        const char* toneTitle;
        const char* toneSymbol;
        bool toneEnabled;
        const char* maskTitle;
        const char* maskSymbol;
        bool level;
    };
    const Case cases[] = {
        {true, true, false, "Stop Tone", "stop.fill", true, "Mask (Pink Noise)", "speaker.wave.2", true},
        // The hum is lost while the tone plays: it can still be stopped.
        {false, true, false, "Stop Tone", "stop.fill", true, "Mask (Pink Noise)", "speaker.wave.2", true},
        {false, false, true, "Play Matching Tone", "waveform", false, "Stop Mask", "stop.fill", true},
        {true, false, false, "Play Matching Tone", "waveform", true, "Mask (Pink Noise)", "speaker.wave.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.toneTitle) + " / " + c.maskTitle + (c.hum ? " with hum" : ""));
        model.setHasHum(c.hum);
        model.setPlayingTone(c.tone);
        model.setPlayingMask(c.mask);
        EXPECT_EQ(view->toneButton()->text(), QString::fromUtf8(c.toneTitle));
        EXPECT_EQ(view->toneButton()->property("symbol").toString(), QString::fromLatin1(c.toneSymbol));
        // Every symbol yields a real icon.
        EXPECT_FALSE(view->toneButton()->icon().isNull());
        EXPECT_EQ(view->toneButton()->isEnabled(), c.toneEnabled);
        EXPECT_EQ(view->maskButton()->text(), QString::fromUtf8(c.maskTitle));
        EXPECT_EQ(view->maskButton()->property("symbol").toString(), QString::fromLatin1(c.maskSymbol));
        EXPECT_FALSE(view->maskButton()->icon().isNull());
        EXPECT_EQ(view->levelRow()->isHidden(), !c.level);
    }

    // The slider writes the anti level; the percentage is its integer part.
    model.setPlayingTone(true);
    // The slider works in units of levelScale, so three tenths of it stores 0.3.
    view->levelSlider()->setValue(HumPopover::levelScale * 3 / 10);
    EXPECT_DOUBLE_EQ(settings.antiLevel(), 0.3);
    EXPECT_EQ(view->levelLabel()->text(), QStringLiteral("30%"));
    settings.setAntiLevel(0.295);
    // 0.295 is 29.5 percent, and only the integer part is shown, so the label reads 29%.
    EXPECT_EQ(view->levelLabel()->text(), QStringLiteral("29%"));
    EXPECT_EQ(view->levelSlider()->value(), 295);
    const double inf = std::numeric_limits<double>::infinity();
    // Levels that are not finite read as 0%.
    for (auto [level, text] : {std::pair{1.0, "100%"}, {0.0, "0%"}, {std::nan(""), "0%"}, {inf, "0%"}, {-inf, "0%"}})
        EXPECT_EQ(HumPopover::percentText(level), QString::fromLatin1(text)) << level;

    // A long sentence wraps and makes the popover taller, never wider.
    model.setHasHum(true);
    // Sized as the popover window sizes its content.
    const auto layOut = [&] {
        // The layouts learn of new text one nesting level per pass, so events are pumped several
        // times.
        for (int i = 0; i < 4; ++i) // the layouts hear of the new text, level by level
            QCoreApplication::processEvents();
        view->resize(view->sizeHint().expandedTo(view->minimumSizeHint()));
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        return view->height();
    };
    const int before = layOut();
    // The sentence repeated four times forces several wrapped lines.
    model.setSource(QString(model.source() + QLatin1Char(' ')).repeated(4));
    const int after = layOut();

    QLabel* text = view->explanationLabel();
    // The popover must grow by more than three lines while its width stays 300.
    EXPECT_GT(after, before + 3 * text->fontMetrics().lineSpacing()) << before << " " << after;
    // The label gets at least the height its text needs at its width.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_EQ(view->width(), 300);
}

TEST_F(HumViewsTest, PaneEditsSensitivityAndLabel)
{
    // With false the microphone section is shown, and a pane built with true starts with it
    // hidden.
    HumSettingsView pane(settings, false, global);
    pane.show();
    EXPECT_FALSE(pane.micSection()->isHidden());
    EXPECT_EQ(pane.micButton()->text(), QStringLiteral("Grant Microphone Access"));
    EXPECT_EQ(pane.sensitivityLabel()->text(), QStringLiteral("5.0\u00D7"));
    // The menu bar section holds only the label row.
    EXPECT_EQ(zvtest::rowTitles(pane.menuBarSection()), QStringList{QStringLiteral("Label (Optional)")});

    // 2…15 in steps of 0.5: the lower end stores 2.0, each step half a unit.
    pane.sensitivitySlider()->setValue(pane.sensitivitySlider()->minimum());
    EXPECT_EQ(defaults.doubleObject(QStringLiteral("hum.minProminence")).value_or(-1), 2.0);
    EXPECT_EQ(pane.sensitivityLabel()->text(), QStringLiteral("2.0\u00D7"));
    // Three steps above the lower end: 2.0 + 3 × 0.5 = 3.5.
    pane.sensitivitySlider()->setValue(pane.sensitivitySlider()->minimum() + 3);
    EXPECT_DOUBLE_EQ(settings.minProminence(), 3.5);
    pane.sensitivitySlider()->setValue(pane.sensitivitySlider()->maximum());
    EXPECT_DOUBLE_EQ(settings.minProminence(), 15.0);
    // A stored value out of range or not a number leaves the slider at an end.
    settings.setMinProminence(std::nan(""));
    // A stored NaN puts the slider at 0.
    EXPECT_EQ(pane.sensitivitySlider()->value(), 0);
    settings.setMinProminence(40);
    EXPECT_EQ(pane.sensitivitySlider()->value(), pane.sensitivitySlider()->maximum());
    // 40 is above the slider's range, so the slider sits at its top, but the label shows the
    // stored value.
    EXPECT_EQ(pane.sensitivityLabel()->text(), QStringLiteral("40.0\u00D7"));

    // Each keystroke writes the label.
    QTest::keyClicks(pane.labelField(), QStringLiteral("Hum"));
    EXPECT_EQ(settings.label(), QStringLiteral("Hum"));
    QTest::keyClick(pane.labelField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(pane.labelField(), Qt::Key_Backspace);
    EXPECT_EQ(defaults.string(QStringLiteral("hum.label")).value_or(QStringLiteral("absent")), QString());
    // Clearing the field stores an empty string rather than removing the key.
    EXPECT_TRUE(defaults.contains(QStringLiteral("hum.label")));
    // This pane has no interval row.
    EXPECT_EQ(pane.appearanceSection()->intervalRow(), nullptr);

    // Access granted elsewhere hides the microphone section while the pane is open.
    access.status = MicAccess::Status::authorized;
    NotificationCenter::defaultCenter().post(QStringLiteral("micPermissionChanged"));
    // The pane hears the notification and hides the section on its own, so the test waits for it.
    ASSERT_TRUE(zvtest::waitUntil([&] { return pane.micSection()->isHidden(); }, 2s));
    HumSettingsView granted(settings, true, global);
    granted.show();
    EXPECT_TRUE(granted.micSection()->isHidden());
}

} // namespace
