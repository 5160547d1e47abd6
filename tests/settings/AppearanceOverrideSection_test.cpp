// The override block of the module panes: its rows, what each control stores,
// the texts that follow the global settings, and the revert confirmation.

#include "PaneTestSupport.h"

#include "settings/AppearanceOverrideSection.h"
#include "settings/ColorHex.h"
#include "settings/ColorWell.h"
#include "settings/IntervalOptions.h"
#include "settings/OverrideColorRow.h"
#include "settings/OverrideIntervalRow.h"
#include "settings/OverrideToggleRow.h"
#include "settings/ToggleSwitch.h"
#include "system/CPUSettings.h"
#include "system/MemorySettings.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

using zvtest::PostCounter;
using zvtest::rowTitles;

// Builds every section over a MemorySettings bound to the fixture's defaults and global settings.
// Tests can therefore read the stored overrides straight from defaults under their "mem." keys,
// and change the inherited values through global.
class OverrideSectionTest : public zvtest::PaneTest {
protected:
    MemorySettings settings{defaults, &global};

    // fg and interval decide whether the foreground row and the refresh-interval row exist. extra,
    // when given, becomes an extra row placed right after the foreground row, or first when there
    // is no foreground row.
    std::unique_ptr<AppearanceOverrideSection> section(bool fg = true, bool interval = true, QWidget* extra = nullptr)
    {
        return std::make_unique<AppearanceOverrideSection>(settings, global, fg, interval, IntervalOptions::values(),
                                                           extra);
    }
    // Qt emits activated only for user interaction, not for setCurrentIndex, so the signal is
    // emitted by hand to reproduce a user's choice, which is what the section reacts to.
    static void choose(QComboBox* menu, int index)
    {
        menu->setCurrentIndex(index);
        emit menu->activated(index);
    }
    // The confirmation's button with the given text.
    static QAbstractButton* button(QMessageBox* box, const QString& text)
    {
        // Linear search over the box's buttons by their visible text. It returns null when no
        // button matches, which is why callers assert before clicking.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    }
};

TEST_F(OverrideSectionTest, WithoutOverridesEveryRowNamesTheGlobalValueAndFollowsIt)
{
    auto s = section();
    EXPECT_EQ(s->overridesSection()->header(), QStringLiteral("Appearance (Overrides Global)"));
    EXPECT_EQ(rowTitles(s->overridesSection()),
              (QStringList{"Foreground Color", "Background Color", "Text Color", "Monochrome", "Refresh Interval"}));
    // With no override stored, every colour row has its switch off, its colour well hidden and its
    // off label reading "Global".
    for (OverrideColorRow* row : {s->foregroundRow(), s->backgroundRow(), s->textRow()}) {
        SCOPED_TRACE(row->title().toStdString());
        EXPECT_FALSE(row->toggle()->isChecked());
        EXPECT_TRUE(row->colorWell()->isHidden());
        EXPECT_FALSE(row->offLabel()->isHidden());
        EXPECT_EQ(row->offLabel()->text(), QStringLiteral("Global"));
    }
    QComboBox* mono = s->monochromeRow()->menu();
    // Entry 0 is the global entry, showing the current global value in parentheses; the explicit
    // choices follow from index 1.
    EXPECT_EQ(mono->currentText(), QStringLiteral("Global (Off)"));
    EXPECT_EQ(mono->itemText(1), QStringLiteral("On"));
    EXPECT_EQ(mono->itemText(2), QStringLiteral("Off"));
    QComboBox* interval = s->intervalRow()->menu();
    EXPECT_EQ(interval->currentText(), QStringLiteral("Global (1s)"));
    QStringList choices;
    // Starts at 1 to skip the global entry, leaving only the interval choices in menu order.
    for (int i = 1; i < interval->count(); ++i)
        choices << interval->itemText(i);
    EXPECT_EQ(choices, (QStringList{"\u00BCs", "\u00BDs", "1s", "2s", "5s"}));

    // The global texts are those of the moment.
    global.setMonochrome(true);
    // The global entry's text is rebuilt as soon as the global setting changes, with no new
    // section. 0.25 is shown as "¼s" and 900 seconds as "15m".
    global.setUpdateInterval(0.25);
    EXPECT_EQ(mono->currentText(), QStringLiteral("Global (On)"));
    EXPECT_EQ(interval->currentText(), QStringLiteral("Global (\u00BCs)"));
    global.setUpdateInterval(900);
    EXPECT_EQ(interval->currentText(), QStringLiteral("Global (15m)"));
}

TEST_F(OverrideSectionTest, ColorSwitchStoresTheGlobalColourAndClearsTheOverride)
{
    global.setForegroundHex(QStringLiteral("#00FF00FF"));
    global.setTextHex(QStringLiteral("#FF0000FF"));
    global.setBackgroundHex(QStringLiteral("not a colour"));
    auto s = section();
    // Counts the notifications posted under MemorySettings' notification name while the switches
    // are used.
    PostCounter posts(QString::fromLatin1(MemorySettings::notificationName));

    struct Case {
        OverrideColorRow* row;
        const char* key;
        QString stored; // the colour string the switch stores
    };
    QColor faintBlack(0, 0, 0);
    faintBlack.setAlphaF(0.1f);
    const Case cases[] = {
        {s->foregroundRow(), "mem.fg", QStringLiteral("#00FF00FF")},
        {s->textRow(), "mem.text", QStringLiteral("#FF0000FF")},
        // An unparsable global background gives black at alpha 0.1.
        {s->backgroundRow(), "mem.bg", ColorHex::write(faintBlack)},
    };
    // Switching on copies the inherited colour into the override key as its colour string and
    // shows the well. Switching off removes the key again and brings back the "Global" label.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        c.row->toggle()->click();
        EXPECT_EQ(defaults.object(c.key), QVariant(c.stored));
        EXPECT_TRUE(c.row->toggle()->isChecked());
        EXPECT_FALSE(c.row->colorWell()->isHidden());
        EXPECT_TRUE(c.row->offLabel()->isHidden());
        EXPECT_EQ(c.row->colorWell()->color(), *ColorHex::parse(c.stored));
        c.row->toggle()->click();
        EXPECT_FALSE(defaults.contains(c.key));
        EXPECT_TRUE(c.row->colorWell()->isHidden());
        EXPECT_EQ(c.row->offLabel()->text(), QStringLiteral("Global"));
    }
    // Three rows, each switched on and then off, give 6, so each store and each removal posts
    // exactly one notification.
    EXPECT_EQ(posts.count, 6);
}

TEST_F(OverrideSectionTest, UnparsableOverrideShowsTheFallbackWithTheSwitchOn)
{
    // Both stored strings fail to parse. The background falls back to opaque black and the
    // foreground to the resolved system green.
    defaults.set(QStringLiteral("mem.bg"), QStringLiteral("#xyz"));
    defaults.set(QStringLiteral("mem.fg"), QStringLiteral("green-ish"));
    MemorySettings stored(defaults, &global);
    AppearanceOverrideSection s(stored, global, true, true, IntervalOptions::values());
    // The switch is on because the key exists, even though its value cannot be read as a colour.
    EXPECT_TRUE(s.backgroundRow()->toggle()->isChecked());
    EXPECT_EQ(s.backgroundRow()->colorWell()->color(), QColor(0, 0, 0));
    EXPECT_EQ(s.foregroundRow()->colorWell()->color(),
              DynamicColor::system(SystemColorName::Green).resolved());
    // The stored text stays until the user picks a colour.
    EXPECT_EQ(defaults.object("mem.bg"), QVariant(QStringLiteral("#xyz")));
}

TEST_F(OverrideSectionTest, PickingInTheColourChooserStoresTheColourStringWithItsOpacity)
{
    settings.setForegroundHexOverride(QStringLiteral("#112233FF"));
    auto s = section();
    ColorWell* well = s->foregroundRow()->colorWell();
    // Clicking the well opens its colour dialog with the alpha channel shown, starting from the
    // stored override.
    well->click();
    QColorDialog* dialog = well->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(dialog->currentColor(), QColor(0x11, 0x22, 0x33));
    // 10, 20, 30 and 128 in hex are 0A, 14, 1E and 80, which gives the stored "#0A141E80".
    dialog->setCurrentColor(QColor(10, 20, 30, 128));
    dialog->accept();
    EXPECT_EQ(defaults.object("mem.fg"), QVariant(QStringLiteral("#0A141E80")));
    EXPECT_EQ(well->color(), QColor(10, 20, 30, 128));

    // A colour that cannot be converted stores the fallback's string.
    s->backgroundRow()->toggle()->click();
    // The stored "#000000FF" is the background's black fallback, not ColorHex::write's own result
    // for an invalid colour ("#00C853FF"), so the row substitutes its fallback before writing.
    s->backgroundRow()->pick(QColor());
    EXPECT_EQ(defaults.object("mem.bg"), QVariant(QStringLiteral("#000000FF")));
}

TEST_F(OverrideSectionTest, MenusStoreTheirChoiceAndTheGlobalEntryRemovesIt)
{
    auto s = section();
    QComboBox* mono = s->monochromeRow()->menu();
    // Index 1 stores true and index 2 stores false; index 0, the global entry, removes the key.
    choose(mono, 1);
    EXPECT_EQ(defaults.object("mem.mono"), QVariant(true));
    choose(mono, 2);
    EXPECT_EQ(defaults.object("mem.mono"), QVariant(false));
    EXPECT_EQ(mono->currentText(), QStringLiteral("Off"));
    choose(mono, 0);
    EXPECT_FALSE(defaults.contains("mem.mono"));

    QComboBox* interval = s->intervalRow()->menu();
    // The interval is stored as the double 2.0, not as the menu text.
    choose(interval, interval->findText(QStringLiteral("2s")));
    EXPECT_EQ(defaults.object("mem.interval"), QVariant(2.0));
    EXPECT_EQ(interval->currentText(), QStringLiteral("2s"));
    choose(interval, 0);
    EXPECT_FALSE(defaults.contains("mem.interval"));
    EXPECT_EQ(interval->currentText(), QStringLiteral("Global (1s)"));

    // A stored interval that is none of the choices selects no entry.
    settings.setIntervalOverride(3.0);
    // Setting the override through the settings object updates the menu as well; 3.0 matches no
    // entry.
    EXPECT_EQ(interval->currentIndex(), -1);
    settings.setIntervalOverride(0.5);
    EXPECT_EQ(interval->currentText(), QStringLiteral("\u00BDs"));
}

TEST_F(OverrideSectionTest, IncludedRowsAndExtraRowsTakeTheirPlaces)
{
    struct Case {
        bool fg, interval, extra;
        QStringList rows;
    };
    // The extra row follows the foreground row when there is one, and comes first when there is
    // not. Omitted rows simply drop out, and the rest keep their order.
    const Case cases[] = {
        {true, true, true, {"Foreground Color", "Extra", "Background Color", "Text Color", "Monochrome", "Refresh Interval"}},
        {false, true, true, {"Extra", "Background Color", "Text Color", "Monochrome", "Refresh Interval"}},
        {false, false, false, {"Background Color", "Text Color", "Monochrome"}},
        {true, false, false, {"Foreground Color", "Background Color", "Text Color", "Monochrome"}},
    };
    for (const Case& c : cases) {
        auto s = section(c.fg, c.interval, c.extra ? new QLabel(QStringLiteral("Extra")) : nullptr);
        EXPECT_EQ(rowTitles(s->overridesSection()), c.rows);
        // The row accessors return null for rows that were not included.
        EXPECT_EQ(s->foregroundRow() != nullptr, c.fg);
        EXPECT_EQ(s->intervalRow() != nullptr, c.interval);
    }
}

TEST_F(OverrideSectionTest, RevertAsksFirstAndRemovesExactlyTheFiveOverrides)
{
    // The label is not an appearance override, so it must survive the revert.
    settings.setLabel(QStringLiteral("RAM"));
    auto setAll = [this] {
        settings.setForegroundHexOverride(QStringLiteral("#FF0000FF"));
        settings.setBackgroundHexOverride(QStringLiteral("#00FF00FF"));
        settings.setTextHexOverride(QStringLiteral("#0000FFFF"));
        settings.setMonochromeOverride(true);
        settings.setIntervalOverride(2.0);
    };
    const QStringList keys{"mem.fg", "mem.bg", "mem.text", "mem.mono", "mem.interval"};
    setAll();
    auto s = section();
    EXPECT_EQ(s->revertButton()->text(), QStringLiteral("Revert to Global Settings"));
    // showRevert reports whether the confirmation is open; it stays false until the revert button
    // is clicked.
    EXPECT_FALSE(s->showRevert());

    s->revertButton()->click();
    QMessageBox* box = s->revertConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(s->showRevert());
    EXPECT_EQ(box->text(), QStringLiteral("Revert this item's appearance to the global settings? This can't be undone."));
    ASSERT_NE(button(box, QStringLiteral("Revert")), nullptr);
    // The Revert button carries the destructive role.
    EXPECT_EQ(box->buttonRole(button(box, QStringLiteral("Revert"))), QMessageBox::DestructiveRole);
    ASSERT_NE(button(box, QStringLiteral("Cancel")), nullptr);
    // Cancelling closes the confirmation and leaves all five override keys in place.
    button(box, QStringLiteral("Cancel"))->click();
    EXPECT_FALSE(s->showRevert());
    for (const QString& k : keys)
        EXPECT_TRUE(defaults.contains(k)) << k.toStdString();

    // Pending events from closing the first confirmation are delivered before a second one is
    // opened.
    QApplication::processEvents();
    s->revertButton()->click();
    box = s->revertConfirmation();
    ASSERT_NE(box, nullptr);
    // Confirming removes exactly the five appearance keys, keeps "mem.label", and returns the rows
    // to their global state.
    button(box, QStringLiteral("Revert"))->click();
    EXPECT_FALSE(s->showRevert());
    for (const QString& k : keys)
        EXPECT_FALSE(defaults.contains(k)) << k.toStdString();
    EXPECT_EQ(defaults.object("mem.label"), QVariant(QStringLiteral("RAM")));
    EXPECT_FALSE(s->foregroundRow()->toggle()->isChecked());
    EXPECT_EQ(s->monochromeRow()->menu()->currentIndex(), 0);
}

// CPUSettings adds an efficiency-core colour override stored under "cpu.ecore". Reverting through
// the same section removes it along with the common overrides, while the label survives.
TEST_F(OverrideSectionTest, ProcessorRevertAlsoClearsTheEfficiencyColour)
{
    CPUSettings cpu(defaults, &global);
    cpu.setEcoreColorHexOverride(QStringLiteral("#123456FF"));
    cpu.setForegroundHexOverride(QStringLiteral("#FF0000FF"));
    cpu.setLabel(QStringLiteral("C"));
    AppearanceOverrideSection s(cpu, global, true, true, IntervalOptions::values());
    s.revertButton()->click();
    ASSERT_NE(s.revertConfirmation(), nullptr);
    button(s.revertConfirmation(), QStringLiteral("Revert"))->click();
    EXPECT_FALSE(defaults.contains("cpu.ecore"));
    EXPECT_FALSE(defaults.contains("cpu.fg"));
    EXPECT_EQ(defaults.object("cpu.label"), QVariant(QStringLiteral("C")));
}

} // namespace
