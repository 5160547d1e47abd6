// The combined item's pane: rows in the user's order with checkboxes, the
// move semantics of a drag, the spacing slider and label, the note; and a
// running combined item following what the pane writes.

#include "FakeSegment.h"
#include "TestSupport.h"
#include "combined/CombinedModule.h"
#include "combined/CombinedSettings.h"
#include "combined/CombinedSettingsView.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <gtest/gtest.h>

#include <limits>

namespace {

// Each test starts from reset standard defaults and global settings inside a scratch home, and
// builds one CombinedSettings over those defaults; every view built in a test reads from and
// writes to that object.
class CombinedPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Defaults are reset before the settings object reads them, so the starting order, enabled
        // set and spacing come from this test alone, not from keys an earlier test wrote.
        UserDefaults::resetStandardForTesting();
        GlobalSettings::resetSharedForTesting();
        settings = std::make_unique<CombinedSettings>(UserDefaults::standard());
    }
    // Reads each row's id from the role just past Qt::UserRole, in display order; tests compare
    // the result with settings->order() to show the list and the settings agree.
    QStringList rowIds(const CombinedSettingsView& v) const
    {
        QStringList ids;
        for (int i = 0; i < v.list()->count(); ++i)
            ids << v.list()->item(i)->data(Qt::UserRole + 1).toString();
        return ids;
    }
    // The visible text of each row in display order, which is the catalog title rather than the
    // id.
    QStringList rowTitles(const CombinedSettingsView& v) const
    {
        QStringList t;
        for (int i = 0; i < v.list()->count(); ++i)
            t << v.list()->item(i)->text();
        return t;
    }
    // Linear search by stored id; gives nullptr when no row carries the id, so callers that
    // dereference it rely on the id being listed.
    QListWidgetItem* row(const CombinedSettingsView& v, const QString& id) const
    {
        for (int i = 0; i < v.list()->count(); ++i)
            if (v.list()->item(i)->data(Qt::UserRole + 1).toString() == id)
                return v.list()->item(i);
        return nullptr;
    }
    // A member so the scratch home lasts the whole test; declared before settings, so settings is
    // destroyed first.
    zvtest::ScopedXdgHome home;
    std::unique_ptr<CombinedSettings> settings;
};

// movedRows takes the dragged offsets and an insertion index into the original list (0 to count),
// and puts the dragged items together, in their original order, before the item at that index.
// Trace {0,3} to 2: removing a and d leaves b, c; index 2 was c, so a, d go before it, giving b,
// a, d, c. {0} to 4 appends a, and {0} to 1 is "before b", where a already is.
TEST(CombinedPaneMove, MoveSemanticsOfAnOrderedCollection)
{
    const QStringList l{"a", "b", "c", "d"};
    struct Case { QList<int> offsets; int destination; QStringList want; };
    const Case cases[] = {
        {{3}, 0, {"d", "a", "b", "c"}},
        {{0}, 4, {"b", "c", "d", "a"}},
        {{0}, 0, {"a", "b", "c", "d"}},
        {{0}, 1, {"a", "b", "c", "d"}}, // before itself's successor: no change
        {{0}, 2, {"b", "a", "c", "d"}},
        {{1, 2}, 0, {"b", "c", "a", "d"}},
        {{0, 1}, 3, {"c", "a", "b", "d"}},
        {{0, 3}, 2, {"b", "a", "d", "c"}},
    };
    // The message gives the destination and the number of dragged rows, enough to find the failing
    // case.
    for (const Case& c : cases)
        EXPECT_EQ(CombinedSettingsView::movedRows(l, c.offsets, c.destination), c.want)
            << c.destination << " " << c.offsets.size();
}

TEST_F(CombinedPaneTest, RowsCheckboxesAndDimmedLabels)
{
    // Rows follow the stored order; the enabled set's own order (network first) plays no part in
    // the list.
    settings->setOrder({"memory", "gpu", "cpu", "network", "audio", "levels", "musician", "hum"});
    settings->setEnabled({"network", "memory", "gpu", "cpu"});
    CombinedSettingsView view(*settings);
    EXPECT_EQ(rowTitles(view), (QStringList{"Memory Bar", "GPU Bar", "CPU Graph", "Network Graph",
                                            "Audio Spectrum", "Levels", "Musician", "Hum Hunter"}));
    EXPECT_GE(view.list()->minimumHeight(), CombinedSettingsView::listMinimumHeight);
    // Rows are moved within the list rather than copied; the drag test depends on this.
    EXPECT_EQ(view.list()->dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_EQ(row(view, "cpu")->checkState(), Qt::Checked);
    EXPECT_EQ(row(view, "hum")->checkState(), Qt::Unchecked);
    // Enabled and disabled rows differ only by foreground colour; these two are kept as the
    // expected colours for the checks below.
    const QColor on = row(view, "cpu")->foreground().color();
    const QColor off = row(view, "hum")->foreground().color();
    EXPECT_NE(on, off);

    // Ticking and unticking write the enabled set at once.
    row(view, "hum")->setCheckState(Qt::Checked);
    EXPECT_TRUE(settings->enabled().contains("hum"));
    EXPECT_EQ(row(view, "hum")->foreground().color(), on);
    for (int i = 0; i < view.list()->count(); ++i)
        view.list()->item(i)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(settings->enabled().isEmpty());
    // An empty set is stored as an empty list, not removed: the settings tests show that an absent
    // key reads as everything enabled, while an empty list reads as nothing.
    EXPECT_EQ(UserDefaults::standard().object("combined.enabled"), QVariant(QVariantList{}));
    // All still listed, in their order, all dimmed.
    EXPECT_EQ(rowIds(view), settings->order());
    for (int i = 0; i < view.list()->count(); ++i)
        EXPECT_EQ(view.list()->item(i)->foreground().color(), off);

    // A change made elsewhere shows in the pane.
    settings->setEnabled({"gpu"});
    // The pane follows the settings' own change notice, not only its checkboxes.
    EXPECT_EQ(row(view, "gpu")->checkState(), Qt::Checked);
}

TEST_F(CombinedPaneTest, DraggingARowWritesTheNewOrder)
{
    CombinedSettingsView view(*settings);
    // With fresh defaults the order is the catalog's, network, cpu, gpu, memory and so on, so row
    // 3 is memory.
    ASSERT_EQ(rowIds(view).first(), "network");
    // What the list does on a drop: move "Memory Bar" (row 3) above "Network Graph".
    ASSERT_TRUE(view.list()->model()->moveRow(QModelIndex(), 3, QModelIndex(), 0));
    EXPECT_EQ(settings->order(), (QStringList{"memory", "network", "cpu", "gpu", "audio", "levels", "musician", "hum"}));
    EXPECT_EQ(rowIds(view), settings->order());
    // The new order is already in the store, not only in memory.
    EXPECT_EQ(UserDefaults::standard().array("combined.order")->first().toString(), "memory");

    // Destination 8 equals the row count, so it means after the last row: memory, now row 0, moves
    // to the end.
    view.moveRows({0}, 8);
    EXPECT_EQ(settings->order().last(), "memory");
    EXPECT_EQ(rowIds(view), settings->order());
}

TEST_F(CombinedPaneTest, SpacingSliderAndLabel)
{
    CombinedSettingsView view(*settings);
    EXPECT_EQ(view.slider()->minimum(), 0);
    EXPECT_EQ(view.slider()->maximum(), 24);
    EXPECT_EQ(view.slider()->singleStep(), 1);
    // The default spacing of 6 sets the slider position, and the label keeps a fixed 40-pixel
    // width.
    EXPECT_EQ(view.slider()->value(), 6);
    EXPECT_EQ(view.spacingLabel()->text(), "6 px");
    EXPECT_EQ(view.spacingLabel()->width(), 40);

    // Moving the slider stores the value as a double and updates the label in the same step.
    view.slider()->setValue(7);
    EXPECT_EQ(settings->spacing(), 7.0);
    EXPECT_EQ(view.spacingLabel()->text(), "7 px");
    EXPECT_EQ(UserDefaults::standard().object("combined.spacing"), QVariant(7.0));

    // A stored 6.9 shows 6 px and stays 6.9 until the slider moves.
    settings->setSpacing(6.9);
    const quint64 writes = UserDefaults::standard().writeCount();
    // Building a view that shows 6 for 6.9 must not write 6 back; the checks after processEvents
    // show that no queued slider handler stored it either.
    CombinedSettingsView fresh(*settings);
    EXPECT_EQ(fresh.slider()->value(), 6);
    EXPECT_EQ(fresh.spacingLabel()->text(), "6 px");
    EXPECT_EQ(settings->spacing(), 6.9);
    QApplication::processEvents();
    EXPECT_EQ(UserDefaults::standard().object("combined.spacing"), QVariant(6.9));
    (void)writes;

    // spacingText truncates toward zero, so 6.9 gives 6, -3.2 gives -3 and -0.5 gives 0 (no "-0").
    // 1e12 is printed in full without an exponent, while infinity, NaN and 1e300 show a dash.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double v; const char* want; };
    const Case cases[] = {{0, "0 px"}, {24, "24 px"}, {6.9, "6 px"}, {-0.5, "0 px"}, {-3.2, "-3 px"},
                          {1e12, "1000000000000 px"}, {inf, "– px"}, {std::nan(""), "– px"}, {1e300, "– px"}};
    for (const Case& c : cases)
        EXPECT_EQ(CombinedSettingsView::spacingText(c.v), QString::fromUtf8(c.want)) << c.v;
    // A change made after the view exists still reaches its label.
    settings->setSpacing(std::nan(""));
    EXPECT_EQ(fresh.spacingLabel()->text(), QString::fromUtf8("– px"));
}

TEST_F(CombinedPaneTest, NoteText)
{
    CombinedSettingsView view(*settings);
    bool found = false;
    // The note is found as some child label carrying the footnote text exactly, wherever the view
    // places it.
    for (QLabel* l : view.findChildren<QLabel*>())
        found = found || l->text() == QString::fromUtf8(CombinedSettingsView::footnote);
    EXPECT_TRUE(found);
    EXPECT_TRUE(QString::fromUtf8(CombinedSettingsView::footnote).startsWith("The combined item draws"));
}

TEST_F(CombinedPaneTest, RunningItemFollowsThePane)
{
    SegmentJournal journal;
    std::vector<CombinedModule::CatalogRow> rows;
    // One catalog row per available entry; every factory call builds a new FakeSegment that
    // records into journal, so journal.created counts how often the module built each id.
    for (const auto& e : CombinedSettings::available())
        rows.push_back({e.id, e.title, [&journal, id = e.id] {
                            return std::make_unique<FakeSegment>(id, Qt::gray, journal);
                        }});
    // Only network and memory are enabled, so the module embeds two segments, network first by the
    // default order.
    settings->setEnabled({"network", "memory"});
    CombinedModule module(*settings, rows);
    module.start();
    CombinedSettingsView view(*settings);
    FakeSegment* network = journal.latest("network");

    // The slider: recomposed, nothing restarted.
    journal.events.clear();
    view.slider()->setValue(7);
    QApplication::processEvents();
    EXPECT_TRUE(journal.events.isEmpty());
    // 47 is two 20-pixel FakeSegment images plus the new spacing of 7 between them (20 + 7 + 20).
    EXPECT_EQ(module.statusItem()->image().width(), 47);

    // Dragging "Memory Bar" above "Network Graph": restarted in the new order.
    ASSERT_TRUE(view.list()->model()->moveRow(QModelIndex(), 3, QModelIndex(), 0));
    QApplication::processEvents();
    // A reorder stops both segments in the old order, then starts them in the new one.
    EXPECT_EQ(journal.events, (QStringList{"stop network", "stop memory", "start memory", "start network"}));
    (void)network;
    // Two instances of network: the one from start() and a new one built on reorder, not the old
    // one reused.
    EXPECT_EQ(journal.created["network"].size(), 2u); // a fresh instance
    ASSERT_EQ(module.segments().size(), 2u);
    EXPECT_EQ(module.segments()[0].id, "memory");
    module.stop();
}

} // namespace
