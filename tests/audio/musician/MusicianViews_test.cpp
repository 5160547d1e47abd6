// The musician popover's four states, its cents scale drawn to the pixel, and
// the musician pane, shown for real.

#include "audio/MeasureTestSupport.h"
#include "audio/FakeMicAccess.h"
#include "audio/musician/MusicianPopover.h"
#include "audio/musician/MusicianSettings.h"
#include "audio/musician/MusicianSettingsView.h"
#include "audio/musician/MusicianViewModel.h"
#include "settings/AppearanceOverrideSection.h"
#include "settings/PaneTestSupport.h"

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

// PaneTest supplies defaults and global. The red foreground is the colour expected for an
// out-of-tune dot and for a note with no pitch.
class MusicianViewsTest : public zvtest::PaneTest {
protected:
    void SetUp() override { settings.setForegroundHexOverride(QStringLiteral("#FF0000FF")); }
    MusicianSettings settings{defaults, &global};
    MusicianViewModel model;
    FakeMicAccess access;
    ScopedMicAccess scoped{&access};
};

TEST_F(MusicianViewsTest, PopoverStatesInOrderOfPrecedence)
{
    MusicianPopover view(model, settings, [] {});
    view.show();
    // The width stays 280 through every state change; this is checked again at the end.
    EXPECT_EQ(view.width(), 280);
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Tuner"));
    EXPECT_EQ(view.sourceLabel()->text(), QStringLiteral("Microphone"));

    // A fresh model in tuner mode: the waiting form.
    EXPECT_EQ(view.state(), AudioPopover::State::readings);
    EXPECT_FALSE(view.tunerView()->isHidden());
    EXPECT_TRUE(view.keyView()->isHidden());
    EXPECT_EQ(view.noteLabel()->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(view.centsLabel()->text(), QStringLiteral("Play a note"));
    EXPECT_TRUE(view.frequencyLabel()->isHidden());
    EXPECT_FALSE(view.scale()->dotCentre());

    // Key mode: header and content follow at once; "—" with 0% and an empty bar.
    settings.setMode(MusicianMode::key);
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Key Detector"));
    EXPECT_EQ(view.sourceLabel()->text(), QStringLiteral("System Output"));
    EXPECT_TRUE(view.tunerView()->isHidden());
    EXPECT_FALSE(view.keyView()->isHidden());
    EXPECT_EQ(view.keyLabel()->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(view.confidenceLabel()->text(), QStringLiteral("0%"));
    EXPECT_EQ(view.confidenceBar()->fillWidth(), 0);
    model.setKeyName(QStringLiteral("C\u266F minor"));
    model.setKeyConfidence(0.734);
    EXPECT_EQ(view.keyLabel()->text(), QStringLiteral("C\u266F minor"));
    // 0.734 is shown truncated or rounded to 73%, and the bar fills the same fraction of its
    // width.
    EXPECT_EQ(view.confidenceLabel()->text(), QStringLiteral("73%"));
    EXPECT_NEAR(view.confidenceBar()->fillWidth(), 0.734 * view.confidenceBar()->width(), 0.5);
    EXPECT_GE(view.keyView()->height(), 96);

    // Unavailable, then permission first.
    model.setUnavailableReason(QStringLiteral("Capture refused"));
    // Only hardUnavailable switches the state. Permission outranks unavailable, which outranks
    // readings.
    EXPECT_EQ(view.state(), AudioPopover::State::readings); // the reason alone is not shown
    model.setHardUnavailable(true);
    EXPECT_EQ(view.state(), AudioPopover::State::unavailable);
    EXPECT_EQ(view.reasonLabel()->text(), QStringLiteral("Capture refused"));
    EXPECT_EQ(view.unavailableState()->height(), 96);
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Key Detector"));
    model.setNeedsMicPermission(true);
    EXPECT_EQ(view.state(), AudioPopover::State::permission);
    EXPECT_EQ(view.permissionState()->height(), 96);
    EXPECT_EQ(view.micButton()->text(), QStringLiteral("Grant Microphone Access"));
    access.status = MicAccess::Status::authorized;
    view.micButton()->click(); // already granted: the notice only; read again at the next redraw
    view.refresh();
    // The button text is derived from access.status when the view redraws.
    EXPECT_EQ(view.micButton()->text(), QStringLiteral("Open Microphone Settings\u2026"));
    EXPECT_EQ(view.width(), 280);

    EXPECT_EQ(MusicianPopover::percentText(1.0), QStringLiteral("100%"));
    // NaN confidence reads as 0%.
    EXPECT_EQ(MusicianPopover::percentText(std::nan("")), QStringLiteral("0%"));
}

TEST_F(MusicianViewsTest, TunerReadingAndItsCentsScale)
{
    MusicianPopover view(model, settings, [] {});
    view.show();
    model.setHasPitch(true);
    model.setNote(QStringLiteral("A4"));
    model.setCents(3.4);
    model.setFreqHz(440.87);
    model.setInTune(true);
    const QColor green = AudioPopover::systemColor(SystemColorName::Green, &view);
    EXPECT_EQ(view.noteLabel()->text(), QStringLiteral("A4"));
    EXPECT_EQ(view.noteLabel()->palette().color(QPalette::WindowText), green);
    // 3.4 cents is shown as a signed whole number, and 440.87 Hz with one decimal.
    EXPECT_EQ(view.centsLabel()->text(), QStringLiteral("+3 cents"));
    EXPECT_EQ(view.frequencyLabel()->text(), QStringLiteral("440.9 Hz"));
    EXPECT_EQ(view.scale()->width(), 252);

    // The strip as drawn: track, tick and an 11-point dot where the cents put it.
    struct Case {
        double cents;
        bool inTune;
        double dotX; // centre, in points from the strip's left edge
    };
    const double h = 126;
    // The dot centre is h + cents / 50 × (h - 6), so ±50 cents lands 6 points from an edge. For
    // example, -12 gives 126 - 0.24 × 120 = 97.2. Values past ±50 are held at 6 and 246.
    for (const Case& c : {Case{3.4, true, h + 3.4 / 50 * (h - 6)}, Case{-12, false, h - 12.0 / 50 * (h - 6)},
                          Case{0, false, h}, Case{75, false, 252 - 6}, Case{-200, false, 6}}) {
        SCOPED_TRACE(c.cents);
        model.setCents(c.cents);
        model.setInTune(c.inTune);
        // The strip is rendered at twice the size, so a pixel coordinate is twice the point
        // coordinate: row 32 is y 16.
        QImage strip(view.scale()->size() * 2, QImage::Format_ARGB32_Premultiplied);
        strip.setDevicePixelRatio(2);
        strip.fill(Qt::white);
        view.scale()->render(&strip);
        const QColor dot = c.inTune ? green : QColor(255, 0, 0);
        int first = -1, last = -1;
        for (int x = 0; x < strip.width(); ++x)
            if (strip.pixelColor(x, 32) == dot) { // y 16: the dot's centre line
                first = first < 0 ? x : first;
                last = x;
            }
        ASSERT_GE(first, 0);
        // Dividing by 2 gives the pixel midpoint, and by 2 again turns pixels into points.
        EXPECT_NEAR((first + last + 1) / 4.0, c.dotX, 0.5);
        EXPECT_NEAR((last - first + 1) / 2.0, 11, 1.0);
        // The pixel at point (50, 2) lies above the track and is taken as the background.
        const QColor empty = strip.pixelColor(100, 4);
        // Pixel 40 is y 20, inside the track; pixel 34 is y 17, above it.
        EXPECT_NE(strip.pixelColor(100, 40), empty); // the track, y 19 to 21
        EXPECT_EQ(strip.pixelColor(100, 34), empty);
        // Pixel 16 is y 8, below where the tick starts at y 7; pixel 12 is y 6, above it.
        EXPECT_NE(strip.pixelColor(int(h * 2), 16), empty); // the tick from y 7
        EXPECT_EQ(strip.pixelColor(int(h * 2), 12), empty);
    }
    // The label shows the unclamped -200, even though the dot is held at the edge.
    EXPECT_EQ(view.centsLabel()->text(), QStringLiteral("-200 cents"));

    // No pitch while cents still hold a value: no dot, "Play a note", "—".
    model.setHasPitch(false);
    EXPECT_FALSE(view.scale()->dotCentre());
    EXPECT_EQ(view.centsLabel()->text(), QStringLiteral("Play a note"));
    EXPECT_EQ(view.noteLabel()->text(), QStringLiteral("\u2014"));
    // With no pitch, the note is drawn in the foreground red, not green.
    EXPECT_EQ(view.noteLabel()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

TEST_F(MusicianViewsTest, PaneShowsTheTunerSectionOnlyForTheTuner)
{
    MusicianSettingsView pane(settings, false, global);
    pane.show();
    EXPECT_FALSE(pane.tunerSection()->isHidden());
    EXPECT_FALSE(pane.micRow()->isHidden());
    EXPECT_EQ(pane.micButton()->text(), QStringLiteral("Grant Microphone Access"));
    EXPECT_EQ(pane.toleranceLabel()->text(), QStringLiteral("\u00B1 5\u00A2"));
    EXPECT_EQ(pane.toleranceSlider()->minimum(), 1);
    EXPECT_EQ(pane.toleranceSlider()->maximum(), 15);
    // The menu bar section has a single row.
    EXPECT_EQ(zvtest::rowTitles(pane.menuBarSection()), QStringList{QStringLiteral("Label (Optional)")});

    pane.toleranceSlider()->setValue(9);
    EXPECT_EQ(settings.inTuneCents(), 9);
    EXPECT_EQ(pane.toleranceLabel()->text(), QStringLiteral("\u00B1 9\u00A2"));
    pane.stabilitySlider()->setValue(MusicianSettingsView::stabilityScale / 4);
    // A quarter of stabilityScale maps to stability 0.25.
    EXPECT_DOUBLE_EQ(settings.stability(), 0.25);

    // Access granted from elsewhere hides the row without reopening the pane.
    access.status = MicAccess::Status::authorized;
    // The pane re-reads access when this notice arrives.
    NotificationCenter::defaultCenter().post(QStringLiteral("micPermissionChanged"));
    ASSERT_TRUE(zvtest::waitUntil([&] { return pane.micRow()->isHidden(); }, 2s));

    // Key detector: neither the tuner section nor the row, whatever the access.
    access.status = MicAccess::Status::denied;
    // Button 1 of the picker is the key detector; the next line confirms the mode.
    pane.modePicker()->group()->button(1)->click();
    EXPECT_EQ(settings.mode(), MusicianMode::key);
    EXPECT_TRUE(pane.tunerSection()->isHidden());
    EXPECT_TRUE(pane.micRow()->isHidden());
    EXPECT_TRUE(pane.explanation()->text().startsWith(QLatin1String("Detects the musical key")));

    QTest::keyClicks(pane.labelField(), QStringLiteral("Gtr"));
    EXPECT_EQ(settings.label(), QStringLiteral("Gtr"));
    // The pane's appearance section has no interval row.
    EXPECT_EQ(pane.appearanceSection()->intervalRow(), nullptr);
}

} // namespace
