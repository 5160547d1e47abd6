// The levels popover's three states and the levels pane, shown for real.

#include "audio/MeasureTestSupport.h"
#include "audio/FakeMicAccess.h"
#include "audio/levels/LevelsPopover.h"
#include "audio/levels/LevelsSettings.h"
#include "audio/levels/LevelsSettingsView.h"
#include "audio/levels/LevelsViewModel.h"
#include "settings/AppearanceOverrideSection.h"
#include "settings/PaneTestSupport.h"
#include "settings/ToggleSwitch.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class LevelsViewsTest : public zvtest::PaneTest {
protected:
    // The settings are built on the pane fixture's defaults, so the pane test below can read what
    // a control stored straight from that store under its key.
    LevelsSettings settings{defaults, &global};
    LevelsViewModel model;
    FakeMicAccess access;
    // Declared after access, so it is built after the fake it points at and destroyed before it.
    ScopedMicAccess scoped{&access};
};

TEST_F(LevelsViewsTest, PopoverStatesInOrderOfPrecedence)
{
    int opened = 0;
    // The callback counts clicks on the settings button, checked at the end of the test.
    LevelsPopover view(model, settings, [&] { ++opened; });
    view.show();
    EXPECT_EQ(view.width(), 280);
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Levels"));
    EXPECT_EQ(view.sourceLabel()->text(), QStringLiteral("System Output"));

    // A fresh model: the reading state with 0.0, no unit, an empty bar, no rows.
    EXPECT_EQ(view.state(), AudioPopover::State::readings);
    // The primary reading shows one decimal: 0 reads "0.0", and -23.44 below reads "-23.4".
    EXPECT_EQ(view.primaryLabel()->text(), QStringLiteral("0.0"));
    EXPECT_TRUE(view.rows().empty());
    EXPECT_EQ(view.levelBar()->fillWidth(), 0);
    EXPECT_TRUE(view.captionLabel()->isHidden());

    model.setPrimary(-23.44);
    model.setPrimaryUnit(QStringLiteral("LUFS  (momentary)"));
    model.setFraction(0.5);
    model.setSecondary({{QStringLiteral("Sample peak"), QStringLiteral("-20.0 dBFS")}});
    EXPECT_EQ(view.primaryLabel()->text(), QStringLiteral("-23.4"));
    EXPECT_EQ(view.unitLabel()->text(), QStringLiteral("LUFS  (momentary)"));
    // A fraction of 0.5 fills half the bar's width, give or take half a pixel.
    EXPECT_NEAR(view.levelBar()->fillWidth(), view.levelBar()->width() / 2.0, 0.5);
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows()[0].second->text(), QStringLiteral("-20.0 dBFS"));
    // A negative or NaN fraction leaves the fill empty rather than drawing outside the bar.
    for (double f : {-0.2, std::nan("")}) {
        model.setFraction(f);
        EXPECT_EQ(view.levelBar()->fillWidth(), 0);
    }
    model.setFraction(1);
    EXPECT_EQ(view.levelBar()->fillWidth(), view.levelBar()->width());

    // The no-audio sentence alone: readings stay, the sentence under them.
    model.setUnavailableReason(QStringLiteral("No <b>audio</b>"));
    EXPECT_EQ(view.state(), AudioPopover::State::readings);
    EXPECT_FALSE(view.captionLabel()->isHidden());
    EXPECT_EQ(view.captionLabel()->textFormat(), Qt::PlainText);

    // The states rank permission, then unavailable, then readings: each flag set here replaces the
    // state below it.
    model.setHardUnavailable(true);
    EXPECT_EQ(view.state(), AudioPopover::State::unavailable);
    EXPECT_EQ(view.reasonLabel()->text(), QStringLiteral("No <b>audio</b>"));
    EXPECT_EQ(view.unavailableState()->height(), 84);
    EXPECT_TRUE(view.readings()->isHidden());

    // Permission comes first; the button follows the access status.
    model.setNeedsMicPermission(true);
    EXPECT_EQ(view.state(), AudioPopover::State::permission);
    EXPECT_EQ(view.micButton()->text(), QStringLiteral("Grant Microphone Access"));
    EXPECT_EQ(view.permissionState()->height(), 84);
    EXPECT_EQ(view.width(), 280);
    // A new access status only shows after refresh(); once access is denied, the button's click
    // opens the settings and bumps the fake's counter.
    access.status = MicAccess::Status::denied;
    view.refresh();
    EXPECT_EQ(view.micButton()->text(), QStringLiteral("Open Microphone Settings\u2026"));
    view.micButton()->click();
    EXPECT_EQ(access.settingsOpened, 1);

    // The header follows the mode at once, whatever the state.
    settings.setMode(LevelsMode::spl);
    EXPECT_EQ(view.sourceLabel()->text(), QStringLiteral("Microphone"));

    // The settings button is found by its object name, since the view exposes no getter for it.
    QTest::mouseClick(view.findChild<QWidget*>(QStringLiteral("settingsButton")), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

TEST_F(LevelsViewsTest, PaneShowsCalibrationAndMicrophoneRowOnlyForRoomLevel)
{
    LevelsSettingsView pane(settings, false, global);
    pane.show();
    EXPECT_EQ(zvtest::rowTitles(pane.menuBarSection()),
              (QStringList{QStringLiteral("Show Numeric Value"), QStringLiteral("Label (Optional)")}));
    EXPECT_TRUE(pane.calibrationSection()->isHidden());
    EXPECT_TRUE(pane.micRow()->isHidden());
    EXPECT_TRUE(pane.explanation()->text().startsWith(QLatin1String("Broadcast-standard loudness")));

    // Button 1 of the mode picker is the room level, and button 0 the loudness.
    pane.modePicker()->group()->button(1)->click();
    EXPECT_EQ(settings.mode(), LevelsMode::spl);
    EXPECT_FALSE(pane.calibrationSection()->isHidden());
    EXPECT_FALSE(pane.micRow()->isHidden());
    EXPECT_EQ(pane.micButton()->text(), QStringLiteral("Grant Microphone Access"));
    EXPECT_TRUE(pane.explanation()->text().startsWith(QLatin1String("Approximate room sound level")));

    // Access granted elsewhere: the notice hides the row.
    access.status = MicAccess::Status::authorized;
    NotificationCenter::defaultCenter().post(QStringLiteral("micPermissionChanged"));
    // The wait lets the notice be handled after post() returns.
    ASSERT_TRUE(zvtest::waitUntil([&] { return pane.micRow()->isHidden(); }, 2s));

    // The offset: cut to a whole number; the slider stays within 70…130.
    settings.setSplOffsetDb(99.6);
    // The label cuts the offset to a whole number, so 99.6 reads "99 dB"; 150 shows as stored
    // while the slider stops at its top, 130.
    EXPECT_EQ(pane.offsetLabel()->text(), QStringLiteral("99 dB"));
    settings.setSplOffsetDb(150);
    EXPECT_EQ(pane.offsetLabel()->text(), QStringLiteral("150 dB"));
    EXPECT_EQ(pane.offsetSlider()->value(), 130 * LevelsSettingsView::sliderScale);
    // A slider position between whole decibels is stored as a fractional offset.
    pane.offsetSlider()->setValue(80 * LevelsSettingsView::sliderScale + 25);
    EXPECT_DOUBLE_EQ(settings.splOffsetDb(), 80.25);

    // The switch starts on and one click turns showValue off.
    pane.showValueSwitch()->click();
    EXPECT_FALSE(settings.showValue());
    // Each typed key writes through, so the label matches the field without any confirm step.
    QTest::keyClicks(pane.labelField(), QStringLiteral("dB"));
    EXPECT_EQ(settings.label(), QStringLiteral("dB"));
    pane.labelField()->selectAll();
    QTest::keyClick(pane.labelField(), Qt::Key_Backspace);
    // Clearing the field leaves no text under the label key.
    EXPECT_EQ(defaults.string("levels.label"), QString());

    // Back to loudness: both hidden again. No refresh-interval row.
    pane.modePicker()->group()->button(0)->click();
    EXPECT_TRUE(pane.calibrationSection()->isHidden());
    EXPECT_EQ(pane.appearanceSection()->intervalRow(), nullptr);
    EXPECT_NE(pane.appearanceSection()->foregroundRow(), nullptr);
}

TEST_F(LevelsViewsTest, PaneRowWithAccessDeniedOpensTheSettings)
{
    // The status is set before the pane is built, so the row starts with the settings button; it
    // stays shown after the click because access is still denied.
    access.status = MicAccess::Status::denied;
    settings.setMode(LevelsMode::spl);
    LevelsSettingsView pane(settings, false, global);
    pane.show();
    EXPECT_FALSE(pane.micRow()->isHidden());
    EXPECT_EQ(pane.micButton()->text(), QStringLiteral("Open Microphone Settings\u2026"));
    pane.micButton()->click();
    EXPECT_EQ(access.settingsOpened, 1);
    EXPECT_FALSE(pane.micRow()->isHidden());
}

} // namespace
