// The global pane: automatic text colour, the label-size stepper, the
// interval picker and the colour rows, each writing GlobalSettings at once.

#include "PaneTestSupport.h"

#include "settings/ColorHex.h"
#include "settings/ColorWell.h"
#include "settings/GlobalSettingsView.h"
#include "settings/HexColorPicker.h"
#include "settings/IntervalOptions.h"
#include "settings/IntervalPicker.h"
#include "settings/Stepper.h"
#include "settings/ToggleSwitch.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QToolButton>

namespace {

using zvtest::PostCounter;

// Fixture for the global pane: PaneTest supplies a temporary defaults file and a GlobalSettings
// over it, and this adds a counter of that settings object's notification.
class GlobalPaneTest : public zvtest::PaneTest {
protected:
    // It counts from fixture construction on, so tests take a snapshot of count before acting and
    // check only the difference.
    PostCounter posts{QString::fromLatin1(GlobalSettings::notificationName)};
};

TEST_F(GlobalPaneTest, SectionsInOrder)
{
    GlobalSettingsView pane(global);
    QStringList headers;
    for (FormSection* s : pane.findChildren<FormSection*>(Qt::FindDirectChildrenOnly))
        headers << s->header();
    // Only direct children are read, so sections nested inside rows are not counted. The order is
    // fixed, and the last section has an empty header.
    EXPECT_EQ(headers, (QStringList{"Colors", "Rendering", "Labels", "Refresh Interval", ""}));
    EXPECT_EQ(pane.footnote()->text(),
              QStringLiteral("These defaults apply to every status-strip item. Each item can override any of them on its "
                             "own settings screen; item settings take precedence."));
    EXPECT_EQ(pane.intervalPicker()->title(), QStringLiteral("Refresh every"));
}

TEST_F(GlobalPaneTest, AutomaticTextColourSwitchAndTheTextRow)
{
    // Each case gives a stored text value, whether the automatic switch should be on (which is
    // also whether the text row is hidden), and the colour the row shows when visible.
    struct Case {
        QString stored;
        bool automatic;
        QColor shown; // the text row's colour when it shows
    };
    // "neither" does not parse, so the row shows white. That is the same white written when
    // automatic is switched off further down.
    const Case cases[] = {
        {QStringLiteral("auto"), true, {}},
        {QStringLiteral("#FF0000FF"), false, QColor(255, 0, 0)},
        {QStringLiteral("neither"), false, QColor(255, 255, 255)}, // the fallback
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        global.setTextHex(c.stored);
        // A fresh pane for each case, because the pane reads the stored value when it is built.
        GlobalSettingsView pane(global);
        EXPECT_EQ(pane.automaticTextSwitch()->isChecked(), c.automatic);
        EXPECT_EQ(pane.textPicker()->isHidden(), c.automatic);
        if (!c.automatic)
            EXPECT_EQ(pane.textPicker()->colorWell()->color(), c.shown);
    }

    global.setTextHex(QStringLiteral("auto"));
    GlobalSettingsView pane(global);
    // Snapshot taken so the two clicks below must add exactly two posts, one per write.
    const int before = posts.count;
    // Switching automatic off stores a concrete opaque white in place of "auto" and reveals the
    // row showing that colour. Switching it back on stores "auto" again and hides the row.
    pane.automaticTextSwitch()->click();
    EXPECT_EQ(defaults.object("global.text"), QVariant(QStringLiteral("#FFFFFFFF")));
    EXPECT_FALSE(pane.textPicker()->isHidden());
    EXPECT_EQ(pane.textPicker()->colorWell()->color(), QColor(255, 255, 255));
    pane.automaticTextSwitch()->click();
    EXPECT_EQ(defaults.object("global.text"), QVariant(QStringLiteral("auto")));
    EXPECT_TRUE(pane.textPicker()->isHidden());
    EXPECT_EQ(posts.count - before, 2);
}

TEST_F(GlobalPaneTest, LabelSizeStepperKeepsWithinFourToNineAndWritesEveryClick)
{
    // Each case gives a starting size, how many increment and decrement clicks follow, the size
    // expected in memory and in defaults, how many posts they cause, and the label text at the
    // end.
    struct Case {
        double start;
        int ups, downs;
        double end;
        int writes;
        QString text; // at the end
    };
    // Traces: 8 with three ups reaches 9 on the first click, then the increment is disabled, so
    // the other two clicks write nothing (one post). 6.5 shows "6 pt", so the label drops the
    // fraction. 6.5 + 1 keeps the fraction at 7.5, and 8.5 + 1 stops at 9.
    const Case cases[] = {
        {7, 1, 0, 8, 1, QStringLiteral("Label Size: 8 pt")},
        {8, 3, 0, 9, 1, QStringLiteral("Label Size: 9 pt")}, // at 9 the increment does nothing
        {5, 0, 3, 4, 1, QStringLiteral("Label Size: 4 pt")},
        {6.5, 0, 0, 6.5, 0, QStringLiteral("Label Size: 6 pt")},
        {6.5, 1, 0, 7.5, 1, QStringLiteral("Label Size: 7 pt")},
        {8.5, 1, 0, 9, 1, QStringLiteral("Label Size: 9 pt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        global.setLabelSize(c.start);
        GlobalSettingsView pane(global);
        Stepper* stepper = pane.labelSizeStepper();
        // Per-case snapshot, so writes left over from building the pane are not counted.
        const int before = posts.count;
        for (int i = 0; i < c.ups; ++i)
            stepper->incrementButton()->click();
        for (int i = 0; i < c.downs; ++i)
            stepper->decrementButton()->click();
        EXPECT_DOUBLE_EQ(global.labelSize(), c.end);
        // Both the model and the defaults key must hold the final value, so every click writes
        // through.
        EXPECT_EQ(defaults.doubleObject("global.labelSize"), std::optional<double>(c.end));
        EXPECT_EQ(posts.count - before, c.writes);
        EXPECT_EQ(stepper->label()->text(), c.text);
        // The buttons disable at the bounds 4 and 9. That is why further clicks there neither
        // change the value nor post.
        EXPECT_EQ(stepper->incrementButton()->isEnabled(), c.end < 9);
        EXPECT_EQ(stepper->decrementButton()->isEnabled(), c.end > 4);
    }
}

TEST_F(GlobalPaneTest, IntervalPickerOffersTheStandardIntervals)
{
    GlobalSettingsView pane(global);
    IntervalPicker* picker = pane.intervalPicker();
    QStringList labels;
    // One segment per standard interval, labelled the way IntervalOptions labels it, in the same
    // order.
    for (QAbstractButton* b : picker->segments())
        labels << b->text();
    QStringList expected;
    for (double v : IntervalOptions::values())
        expected << IntervalOptions::label(v);
    EXPECT_EQ(labels, expected);
    // The default interval of 1.0 is the third of the values 0.25, 0.5, 1, 2 and 5.
    EXPECT_EQ(picker->selectedIndex(), 2); // 1 s

    // Segment 4 is 5 seconds. A click writes the value at once and moves the selection.
    picker->segments()[4]->click();
    EXPECT_EQ(defaults.doubleObject("global.interval"), std::optional<double>(5.0));
    EXPECT_EQ(picker->selectedIndex(), 4);
    picker->segments()[0]->click();
    EXPECT_EQ(defaults.doubleObject("global.interval"), std::optional<double>(0.25));

    // A value that is none of the segments selects none.
    global.setUpdateInterval(3);
    // A change made on the model is reflected by the picker. Because 3 matches no segment, the
    // selection becomes -1 and no segment is selected.
    EXPECT_EQ(picker->selectedIndex(), -1);
}

TEST_F(GlobalPaneTest, ColourRowsShowTheStoredColourOrTheirFallbackAndStorePicks)
{
    // "nope" does not parse, so the foreground row shows the resolved system green. The background
    // hex is read as RRGGBBAA, so #11223344 gives red 0x11, green 0x22, blue 0x33 and alpha 0x44.
    global.setForegroundHex(QStringLiteral("nope"));
    global.setBackgroundHex(QStringLiteral("#11223344"));
    GlobalSettingsView pane(global);
    EXPECT_EQ(pane.foregroundPicker()->colorWell()->color(), DynamicColor::system(SystemColorName::Green).resolved());
    EXPECT_EQ(pane.backgroundPicker()->colorWell()->color(), QColor(0x11, 0x22, 0x33, 0x44));

    ColorWell* well = pane.foregroundPicker()->colorWell();
    // Clicking the well opens a colour dialog that offers alpha. Accepting (1, 2, 3, 4) stores
    // "#01020304" in RRGGBBAA order.
    well->click();
    ASSERT_NE(well->dialog(), nullptr);
    EXPECT_TRUE(well->dialog()->testOption(QColorDialog::ShowAlphaChannel));
    well->dialog()->setCurrentColor(QColor(1, 2, 3, 4));
    well->dialog()->accept();
    EXPECT_EQ(defaults.object("global.fg"), QVariant(QStringLiteral("#01020304")));

    // Picking an invalid QColor stores opaque black, "#000000FF".
    pane.backgroundPicker()->pick(QColor());
    EXPECT_EQ(defaults.object("global.bg"), QVariant(QStringLiteral("#000000FF")));

    pane.monochromeSwitch()->click();
    EXPECT_EQ(defaults.object("global.mono"), QVariant(true));
    // Changes made elsewhere redraw the pane.
    global.setMonochrome(false);
    EXPECT_FALSE(pane.monochromeSwitch()->isChecked());
}

} // namespace
