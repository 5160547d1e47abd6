// The processor and memory panes: their rows, the split toggle that only a
// machine with both kinds of cores gets, the label field and the efficiency
// colour.

#include "PaneTestSupport.h"

#include "settings/AppearanceOverrideSection.h"
#include "settings/ColorHex.h"
#include "settings/ColorWell.h"
#include "settings/OverrideColorRow.h"
#include "settings/ToggleSwitch.h"
#include "system/CPUSettings.h"
#include "system/CPUSettingsView.h"
#include "system/MemorySettings.h"
#include "system/MemorySettingsView.h"

#include <QLineEdit>
#include <QTest>

namespace {

using zvtest::PostCounter;
using zvtest::rowTitles;

class CPUPaneTest : public zvtest::PaneTest {
protected:
    CPUSettings settings{defaults, &global};
};

TEST_F(CPUPaneTest, SplitToggleAndEfficiencyRowOnlyWithBothKindsOfCores)
{
    struct Case {
        int performance, efficiency;
        bool split;
    };
    const Case cases[] = {{0, 0, false}, {8, 0, false}, {0, 4, false}, {4, 4, true}, {1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.performance << "P " << c.efficiency << "E");
        CPUSettingsView pane(settings, CoreLayout::Counts{c.performance, c.efficiency}, global);
        QStringList menuBar{"Single Bar", "Per-Core Bars", "CPU Graph", "Label (Optional)"};
        QStringList appearance{"Foreground Color", "Background Color", "Text Color", "Monochrome", "Refresh Interval"};
        if (c.split) {
            menuBar.insert(2, "Split Performance / Efficiency Cores");
            appearance.insert(1, "Efficiency Core Color");
        }
        EXPECT_EQ(pane.menuBarSection()->header(), QStringLiteral("Status Strip"));
        EXPECT_EQ(rowTitles(pane.menuBarSection()), menuBar);
        EXPECT_EQ(rowTitles(pane.appearanceSection()->overridesSection()), appearance);
        EXPECT_EQ(pane.splitSwitch() != nullptr, c.split);
        EXPECT_EQ(pane.efficiencyColorRow() != nullptr, c.split);
    }
}

TEST_F(CPUPaneTest, TogglesWriteTheirKeysAndSplitNeedsPerCoreBars)
{
    settings.setShowPerCoreBars(false);
    settings.setSplitCores(true);
    CPUSettingsView pane(settings, CoreLayout::Counts{6, 4}, global);
    EXPECT_TRUE(pane.splitSwitch()->isChecked());
    EXPECT_FALSE(pane.splitSwitch()->isEnabled());

    pane.perCoreSwitch()->click();
    EXPECT_EQ(defaults.object("cpu.showPerCoreBars"), QVariant(true));
    EXPECT_TRUE(pane.splitSwitch()->isEnabled());
    EXPECT_TRUE(pane.splitSwitch()->isChecked());
    pane.splitSwitch()->click();
    EXPECT_EQ(defaults.object("cpu.splitCores"), QVariant(false));

    struct Case {
        ToggleSwitch* toggle;
        const char* key;
    };
    for (const Case& c : {Case{pane.singleBarSwitch(), "cpu.showSingleBar"}, Case{pane.graphSwitch(), "cpu.showGraph"}}) {
        const bool was = c.toggle->isChecked();
        c.toggle->click();
        EXPECT_EQ(defaults.object(c.key), QVariant(!was)) << c.key;
    }
}

TEST_F(CPUPaneTest, LabelIsStoredOnEveryKeystrokeAndAnEmptyTextIsKept)
{
    CPUSettingsView pane(settings, CoreLayout::Counts{}, global);
    PostCounter posts(QString::fromLatin1(CPUSettings::notificationName));
    pane.labelField()->clear();
    QTest::keyClicks(pane.labelField(), QStringLiteral("CPU"));
    EXPECT_EQ(posts.count, 3);
    EXPECT_EQ(defaults.object("cpu.label"), QVariant(QStringLiteral("CPU")));
    pane.labelField()->selectAll();
    QTest::keyClick(pane.labelField(), Qt::Key_Backspace);
    EXPECT_EQ(defaults.object("cpu.label"), QVariant(QString()));
    // A label set elsewhere shows in the field.
    settings.setLabel(QStringLiteral("Proc"));
    EXPECT_EQ(pane.labelField()->text(), QStringLiteral("Proc"));
}

TEST_F(CPUPaneTest, EfficiencyColourRowFollowsTheForegroundUntilSwitchedOn)
{
    global.setForegroundHex(QStringLiteral("#336699FF"));
    CPUSettingsView pane(settings, CoreLayout::Counts{4, 4}, global);
    OverrideColorRow* row = pane.efficiencyColorRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title(), QStringLiteral("Efficiency Core Color"));
    EXPECT_EQ(row->offLabel()->text(), QStringLiteral("Foreground"));
    EXPECT_FALSE(row->toggle()->isChecked());

    // The foreground of the moment is what the switch stores.
    settings.setForegroundHexOverride(QStringLiteral("#AA0000FF"));
    row->toggle()->click();
    EXPECT_EQ(defaults.object("cpu.ecore"), QVariant(QStringLiteral("#AA0000FF")));
    row->pick(QColor(0, 255, 0, 128));
    EXPECT_EQ(defaults.object("cpu.ecore"), QVariant(QStringLiteral("#00FF0080")));
    EXPECT_EQ(row->colorWell()->color(), QColor(0, 255, 0, 128));
    row->toggle()->click();
    EXPECT_FALSE(defaults.contains("cpu.ecore"));
}

TEST(MemoryPaneTest, LabelFieldAndAppearanceSection)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.plist"));
    GlobalSettings global(defaults);
    MemorySettings settings(defaults, &global);
    MemorySettingsView pane(settings, global);
    EXPECT_EQ(pane.menuBarSection()->header(), QStringLiteral("Status Strip"));
    EXPECT_EQ(rowTitles(pane.menuBarSection()), QStringList{"Label (Optional)"});
    EXPECT_EQ(rowTitles(pane.appearanceSection()->overridesSection()),
              (QStringList{"Foreground Color", "Background Color", "Text Color", "Monochrome", "Refresh Interval"}));

    PostCounter posts(QString::fromLatin1(MemorySettings::notificationName));
    pane.labelField()->clear();
    QTest::keyClicks(pane.labelField(), QStringLiteral("RAM"));
    EXPECT_EQ(posts.count, 3);
    EXPECT_EQ(defaults.object("mem.label"), QVariant(QStringLiteral("RAM")));

    pane.appearanceSection()->foregroundRow()->toggle()->click();
    EXPECT_TRUE(defaults.contains("mem.fg"));
}

} // namespace
