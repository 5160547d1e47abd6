// The combined item on fake segments: composition, ranges, the redraw rules,
// restarts, click routing, the placeholder and the context menu.

#include "FakeSegment.h"
#include "TestSupport.h"
#include "app/SettingsWindowController.h"
#include "audio/hum/HumModule.h"
#include "audio/levels/LevelsModule.h"
#include "audio/musician/MusicianModule.h"
#include "audio/spectrum/AudioSpectrumModule.h"
#include "combined/CombinedModule.h"
#include "combined/CombinedSettings.h"
#include "framework/ModuleManager.h"
#include "network/NetworkModule.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusBar.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"
#include "system/CPUModule.h"
#include "system/GPUModule.h"
#include "system/MemoryModule.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <tuple>

using namespace std::chrono_literals;

namespace {

// Each fake segment gets a distinct opaque colour so pixel checks can tell which segment painted a
// pixel. Any other id gets grey.
QColor colourOf(const QString& id)
{
    if (id == "network") return QColor(255, 0, 0);
    if (id == "cpu") return QColor(0, 255, 0);
    if (id == "gpu") return QColor(0, 0, 255);
    if (id == "memory") return QColor(255, 255, 0);
    return QColor(128, 128, 128);
}

class CombinedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fresh standard defaults and global settings for every test, so settings written by one
        // test do not reach the next.
        UserDefaults::resetStandardForTesting();
        GlobalSettings::resetSharedForTesting();
        settings = std::make_unique<CombinedSettings>(UserDefaults::standard());
    }
    void TearDown() override
    {
        // The module is destroyed first. Then any leftover visible menus, popovers and the
        // settings window are closed, and their events run, so the next test starts with none
        // showing.
        module.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && (qobject_cast<QMenu*>(w) || qobject_cast<Popover*>(w)))
                w->close();
        if (QWidget* w = SettingsWindowController::shared().window())
            w->close();
        QApplication::processEvents();
    }

    // One row for each id CombinedSettings offers, each making a FakeSegment that records into the
    // fixture's journal. The rows capture this, so they are only usable while the fixture lives.
    std::vector<CombinedModule::CatalogRow> fakeCatalog()
    {
        std::vector<CombinedModule::CatalogRow> rows;
        for (const CombinedSettings::Entry& e : CombinedSettings::available())
            rows.push_back({e.id, e.title, [this, id = e.id] {
                                return std::make_unique<FakeSegment>(id, colourOf(id), journal);
                            }});
        return rows;
    }

    // Enables ids in this order, with spacing, and starts the item.
    void startWith(const QStringList& ids, double spacing)
    {
        // The given ids come first and the remaining ids follow in catalog order. For example,
        // {"cpu", "memory"} gives cpu, memory, network, gpu, and so on.
        QStringList order = ids;
        for (const auto& e : CombinedSettings::available())
            if (!order.contains(e.id))
                order << e.id;
        settings->setOrder(order);
        settings->setEnabled(QSet<QString>(ids.begin(), ids.end()));
        settings->setSpacing(spacing);
        // Pending settings notifications are delivered before the module exists, so the new module
        // does not see them as changes after start.
        QApplication::processEvents();
        module = std::make_unique<CombinedModule>(*settings, fakeCatalog());
        module->start();
        QApplication::processEvents();
    }

    QPoint pointAt(double x) const
    {
        // The composed image is centred in the cell (4 points of padding each side).
        QWidget* cell = module->statusItem()->button();
        const QImage img = module->statusItem()->image();
        // The gap between cell and image, split evenly. A 63-wide cell and a 55-wide image give an
        // offset of 4.
        const int offset = int(std::round((cell->width() - img.deviceIndependentSize().width()) / 2.0));
        // x is floored, so a fractional position maps to the pixel containing it, at the cell's
        // vertical middle.
        return cell->mapToGlobal(QPoint(0, cell->height() / 2)) + QPoint(offset + int(std::floor(x)), 0);
    }

    void click(double x, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Calls the module's click routing directly with a global point, without a real pointer
        // event.
        module->handleClickAt(button, mods, pointAt(x));
    }

    // The newest instance for the id, since restarts create fresh instances.
    FakeSegment* seg(const QString& id) const { return journal.latest(id); }

    zvtest::ScopedXdgHome home;
    SegmentJournal journal;
    std::unique_ptr<CombinedSettings> settings;
    std::unique_ptr<CombinedModule> module;
};

TEST_F(CombinedTest, ComposesLeftToRightWithSpacingAndRanges)
{
    // 30 + 5 + 20 = 55 points wide, so memory covers 35 to 55.
    journal.widths = {{"cpu", 30}, {"memory", 20}};
    startWith({"cpu", "memory"}, 5);
    StatusItem* item = module->statusItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->autosaveName(), QStringLiteral("zorvat.combined"));
    EXPECT_EQ(item->toolTip(), QStringLiteral("Combined monitors"));

    const QImage img = item->image();
    EXPECT_EQ(img.deviceIndependentSize(), QSizeF(55, StatusBar::thickness()));
    ASSERT_EQ(module->ranges().size(), 2u);
    EXPECT_EQ(module->ranges()[0].id, "cpu");
    EXPECT_EQ(module->ranges()[0].minX, 0);
    EXPECT_EQ(module->ranges()[0].maxX, 30);
    EXPECT_EQ(module->ranges()[1].id, "memory");
    EXPECT_EQ(module->ranges()[1].minX, 35);
    EXPECT_EQ(module->ranges()[1].maxX, 55);
    // Pixels: the first segment, the transparent gap, the second segment.
    EXPECT_EQ(img.pixelColor(0, 12), colourOf("cpu"));
    EXPECT_EQ(img.pixelColor(29, 12), colourOf("cpu"));
    // Pixel 32 lies in the 30 to 35 gap, which must stay transparent.
    EXPECT_EQ(img.pixelColor(32, 12).alpha(), 0);
    EXPECT_EQ(img.pixelColor(35, 12), colourOf("memory"));
    EXPECT_EQ(img.pixelColor(54, 12), colourOf("memory"));
    // With no template flags set in the journal, the composed item is not a template.
    EXPECT_FALSE(item->isTemplate());
}

TEST_F(CombinedTest, FractionalSpacingDrawsAtRoundedXAndKeepsUnroundedRanges)
{
    journal.widths = {{"network", 10}, {"cpu", 10}, {"gpu", 10}};
    // Ranges accumulate unrounded: network 0 to 10, cpu 12.5 to 22.5, gpu 25 to 35, so the image
    // is 35 wide.
    startWith({"network", "cpu", "gpu"}, 2.5);
    ASSERT_EQ(module->ranges().size(), 3u);
    EXPECT_DOUBLE_EQ(module->ranges()[1].minX, 12.5);
    EXPECT_DOUBLE_EQ(module->ranges()[2].minX, 25.0);
    const QImage img = module->statusItem()->image();
    EXPECT_EQ(img.width(), 35);
    // 12.5 rounds half away from zero: the cpu segment starts at pixel 13.
    EXPECT_EQ(img.pixelColor(12, 5).alpha(), 0);
    EXPECT_EQ(img.pixelColor(13, 5), colourOf("cpu"));
    EXPECT_EQ(img.pixelColor(22, 5), colourOf("cpu"));
    EXPECT_EQ(img.pixelColor(25, 5), colourOf("gpu"));
}

TEST_F(CombinedTest, TemplateOnlyWhenEveryPartIsATemplate)
{
    struct Case { bool a, b, want; };
    // The item is a template only for the all-true case. Each case resets the module so the next
    // one starts fresh.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, false, false}};
    for (const Case& c : cases) {
        journal.templates = {{"cpu", c.a}, {"memory", c.b}};
        startWith({"cpu", "memory"}, 5);
        EXPECT_EQ(module->statusItem()->isTemplate(), c.want) << c.a << c.b;
        module.reset();
        QApplication::processEvents();
    }
}

TEST_F(CombinedTest, SegmentWithoutImageIsLeftOutAndNoneGivesThePlaceholder)
{
    journal.widths = {{"cpu", 30}, {"memory", 20}, {"gpu", 10}};
    // With cpu giving no image, memory starts at 0 and gpu at 20 + 5 = 25, for a total width of
    // 35.
    journal.noImage = {{"cpu", true}};
    startWith({"cpu", "memory", "gpu"}, 5);
    ASSERT_EQ(module->ranges().size(), 2u);
    EXPECT_EQ(module->ranges()[0].id, "memory");
    EXPECT_EQ(module->ranges()[0].minX, 0);
    EXPECT_EQ(module->ranges()[1].minX, 25);
    EXPECT_EQ(module->statusItem()->image().width(), 35);
    EXPECT_FALSE(module->cachedIds().contains("cpu"));

    // Every segment without an image: the placeholder, the segments keep running.
    journal.noImage = {{"cpu", true}, {"memory", true}, {"gpu", true}};
    // memory and gpu are marked dirty and now return no image. cpu already had none, so nothing is
    // left to compose.
    seg("memory")->announce();
    seg("gpu")->announce();
    QApplication::processEvents();
    EXPECT_TRUE(module->ranges().empty());
    // The placeholder is 22 points wide at the strip's thickness.
    EXPECT_EQ(module->statusItem()->image().deviceIndependentSize(), QSizeF(22, StatusBar::thickness()));
    EXPECT_TRUE(module->statusItem()->isTemplate());
    EXPECT_EQ(module->segments().size(), 3u);
    EXPECT_TRUE(seg("gpu")->running);

    // An image again: composed again.
    journal.noImage = {};
    seg("cpu")->announce();
    QApplication::processEvents();
    // Segments without a cached image are asked again at every redraw.
    ASSERT_EQ(module->ranges().size(), 3u);
    EXPECT_EQ(module->ranges()[0].id, "cpu");
}

TEST_F(CombinedTest, PlaceholderIsA22PointTemplateWithTheSymbolInItsRect)
{
    // Placeholder for a strip 24 points thick.
    const StatusImage p = CombinedModule::placeholderImage(24);
    EXPECT_TRUE(p.isTemplate);
    EXPECT_EQ(p.size(), QSizeF(22, 24));
    int inside = 0, outside = 0;
    for (int y = 0; y < p.image.height(); ++y)
        for (int x = 0; x < p.image.width(); ++x) {
            const bool opaque = p.image.pixelColor(x, y).alpha() > 0;
            // Every opaque pixel must fall in the 16 by 14 rectangle x 3 to 19 and y 5 to 19, and
            // that rectangle must hold more than 20 of them.
            const bool inRect = x >= 3 && x < 19 && y >= 5 && y < 19;
            (inRect ? inside : outside) += opaque ? 1 : 0;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);

    // Nothing enabled: the placeholder and no ranges.
    startWith({}, 5);
    EXPECT_TRUE(module->segments().empty());
    EXPECT_EQ(module->statusItem()->image().deviceIndependentSize(), QSizeF(22, 24));
    EXPECT_TRUE(module->ranges().empty());
}

TEST_F(CombinedTest, OnlyDirtySegmentsAreAskedAndOneRedrawPerTurn)
{
    startWith({"network", "cpu", "memory"}, 5);
    // Each asked once while starting; the redraws queued by the first images find nothing dirty.
    for (const char* id : {"network", "cpu", "memory"})
        EXPECT_EQ(seg(id)->imageCalls, 1) << id;
    EXPECT_FALSE(module->renderScheduled());
    const int renders = module->renderCount();

    // Five announcements from cpu produce a single dirty entry, and all of them share one
    // scheduled redraw with memory's.
    for (int i = 0; i < 5; ++i)
        seg("cpu")->announce();
    seg("memory")->announce();
    EXPECT_TRUE(module->renderScheduled());
    EXPECT_EQ(module->dirty(), (QSet<QString>{"cpu", "memory"}));
    EXPECT_EQ(module->renderCount(), renders); // not before the queue turns
    QApplication::processEvents();
    EXPECT_EQ(module->renderCount(), renders + 1);
    EXPECT_EQ(seg("network")->imageCalls, 1);
    EXPECT_EQ(seg("cpu")->imageCalls, 2);
    EXPECT_EQ(seg("memory")->imageCalls, 2);
    EXPECT_TRUE(module->dirty().isEmpty());

    // A global appearance change asks every segment again, in one redraw.
    NotificationCenter::defaultCenter().post(GlobalSettings::notificationName);
    QApplication::processEvents();
    EXPECT_EQ(module->renderCount(), renders + 2);
    EXPECT_EQ(seg("network")->imageCalls, 2);
    EXPECT_EQ(seg("cpu")->imageCalls, 3);
}

// A segment with a new image is drawn again in its own part of the kept
// picture, and only that part is repainted; the picture is the one a fresh
// composition gives, also where the new image is more transparent than the old.
TEST_F(CombinedTest, ASegmentDrawnAgainRepaintsOnlyItsPart)
{
    // Positions 0, 12.5 and 27 are drawn at 0, 13 and 27, for an image 27 + 8 = 35 wide.
    journal.widths = {{"network", 10}, {"cpu", 12}, {"memory", 8}};
    startWith({"network", "cpu", "memory"}, 2.5);
    StatusItem* item = module->statusItem();
    QWidget* cell = item->button();
    // Waits until the cell has painted once, so the paint rectangles recorded below come from the
    // announcements.
    ASSERT_TRUE(zvtest::waitUntil([&] { return cell->isVisible() && item->paintCount() > 0; }, 2s));
    zvtest::waitUntil([] { return false; }, 100ms); // the strip settles
    // Records the rectangle of each paint event the cell receives, and returns false so the cell
    // still paints.
    struct PaintRects : QObject {
        std::vector<QRect> rects;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                rects.push_back(static_cast<QPaintEvent*>(e)->rect());
            return false;
        }
    } painted;
    cell->installEventFilter(&painted);
    // Builds the expected picture from nothing: each part is bottom-aligned at x 0, 13 and 27, in
    // its journal colour when one is set, otherwise in colourOf.
    const auto fresh = [&] {
        QImage want(35, int(StatusBar::thickness()), QImage::Format_ARGB32_Premultiplied);
        want.fill(Qt::transparent);
        QPainter p(&want);
        const double top = StatusBar::thickness() - 24;
        for (const auto& [id, x, w] : {std::tuple{"network", 0, 10}, {"cpu", 13, 12}, {"memory", 27, 8}}) {
            QImage part(w, 24, QImage::Format_ARGB32_Premultiplied);
            part.fill(journal.colours.count(id) ? journal.colours[id] : colourOf(id));
            p.drawImage(QPointF(x, top), part);
        }
        return want;
    };
    // Semi-transparent and fully transparent colours follow opaque blue. A redraw that painted
    // over the old pixels without clearing them would leave blue showing, and the picture would no
    // longer equal fresh().
    for (const QColor colour : {QColor(0, 0, 255), QColor(255, 0, 255, 90), QColor(0, 0, 0, 0), QColor(0, 200, 0)}) {
        SCOPED_TRACE(colour.name(QColor::HexArgb).toStdString());
        journal.colours["cpu"] = colour;
        const qint64 before = item->image().cacheKey();
        painted.rects.clear();
        seg("cpu")->announce();
        ASSERT_TRUE(zvtest::waitUntil([&] { return !painted.rects.empty(); }, 2s));
        // A changed cacheKey shows the item was given a new image.
        EXPECT_NE(item->image().cacheKey(), before);
        EXPECT_EQ(item->image().convertToFormat(QImage::Format_ARGB32_Premultiplied), fresh());
        // The cell pads its image by 4 points: the cpu segment's 12 points only.
        for (const QRect& r : painted.rects)
            EXPECT_EQ(r, QRect(4 + 13, r.y(), 12, r.height())) << "painted from x " << r.x() << ", " << r.width() << " wide";
    }
    // A new width moves the parts after it: composed anew, the whole cell repainted.
    journal.widths["cpu"] = 14;
    painted.rects.clear();
    seg("cpu")->announce();
    ASSERT_TRUE(zvtest::waitUntil([&] { return !painted.rects.empty(); }, 2s));
    EXPECT_EQ(item->image().deviceIndependentSize().width(), 37);
    EXPECT_EQ(item->image().pixelColor(28, 12).alpha(), 0);
    EXPECT_EQ(item->image().pixelColor(29, 12), colourOf("memory"));
    // The last paint covers the whole cell, not just the cpu part.
    EXPECT_EQ(painted.rects.back(), cell->rect());
    cell->removeEventFilter(&painted);
}

// Segments that overlap (a negative spacing from a settings file; half-point
// widths of images drawn at ratio 2, whose places are rounded): a segment drawn
// again must leave its neighbours' pixels as a full composition has them.
TEST_F(CombinedTest, APartialRedrawOfOverlappingSegmentsEqualsAFullComposition)
{
    struct Case {
        const char* what;
        double spacing;
        int pixels;   // each segment's width in pixels
        qreal ratio;  // of each segment's image
    };
    // With 12 px at spacing -3, the parts sit at 0, 9 and 18 and overlap by 3. With 21 px at ratio
    // 2, each part is 10.5 points wide and is drawn at 0, round(10.5) = 11 and 21, so the last two
    // overlap by half a point.
    const Case cases[] = {
        {"negative spacing", -3, 12, 1},
        {"half-point widths at spacing 0", 0, 21, 2},
    };
    const QStringList ids{"network", "cpu", "memory"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& id : ids) {
            journal.widths[id] = c.pixels;
            journal.ratios[id] = c.ratio;
            journal.colours[id] = colourOf(id);
        }
        startWith(ids, c.spacing);
        StatusItem* item = module->statusItem();
        // What a composition of the current images from nothing gives.
        const auto full = [&] {
            const QImage shown = item->image();
            QImage want(shown.size(), QImage::Format_ARGB32_Premultiplied);
            want.setDevicePixelRatio(shown.devicePixelRatio());
            want.fill(Qt::transparent);
            QPainter p(&want);
            double x = 0;
            for (const QString& id : ids) {
                QImage part(c.pixels, 24, QImage::Format_ARGB32_Premultiplied);
                part.fill(journal.colours[id]);
                part.setDevicePixelRatio(c.ratio);
                const QSizeF size = part.deviceIndependentSize();
                p.drawImage(QPointF(std::round(x), StatusBar::thickness() - size.height()), part);
                x += size.width() + c.spacing;
            }
            p.end();
            return want;
        };
        ASSERT_EQ(item->image().convertToFormat(QImage::Format_ARGB32_Premultiplied), full());
        // Each recolouring, including a fully transparent one, must leave the overlapping
        // neighbours exactly as a full composition draws them.
        for (const auto& [id, colour] : {std::pair{"cpu", QColor(0, 0, 255, 120)}, {"network", QColor(255, 0, 255)},
                                         {"memory", QColor(0, 0, 0, 0)}, {"cpu", QColor(0, 200, 0, 200)}}) {
            SCOPED_TRACE(id);
            journal.colours[id] = colour;
            const qint64 before = item->image().cacheKey();
            seg(id)->announce();
            ASSERT_TRUE(zvtest::waitUntil([&] { return item->image().cacheKey() != before; }, 2s));
            EXPECT_EQ(item->image().convertToFormat(QImage::Format_ARGB32_Premultiplied), full());
        }
        // Each case gets a new module, built with that case's widths, ratios and spacing.
        module.reset();
        QApplication::processEvents();
    }
}

TEST_F(CombinedTest, SpacingChangeRecomposesWithoutRestartingSegments)
{
    journal.widths = {{"cpu", 30}, {"memory", 20}};
    startWith({"cpu", "memory"}, 5);
    FakeSegment* cpu = seg("cpu");
    FakeSegment* memory = seg("memory");
    journal.events.clear();
    // Spacing 7 gives 30 + 7 + 20 = 57, with memory starting at 37. The segments are neither
    // stopped nor recreated, and cpu is not asked again.
    settings->setSpacing(7);
    QApplication::processEvents();
    EXPECT_TRUE(journal.events.isEmpty()) << journal.events.join(", ").toStdString();
    EXPECT_EQ(seg("cpu"), cpu);
    EXPECT_EQ(seg("memory"), memory);
    EXPECT_EQ(module->statusItem()->image().width(), 57);
    EXPECT_EQ(module->ranges()[1].minX, 37);
    EXPECT_EQ(cpu->imageCalls, 1); // recomposed from the cache
}

TEST_F(CombinedTest, ReorderAndEnablingRestartEverySegment)
{
    startWith({"cpu", "memory"}, 5);
    FakeSegment* oldCpu = seg("cpu");
    journal.events.clear();

    // Moving memory before cpu stops every running segment in the old order, then starts fresh
    // ones in the new order.
    settings->setOrder({"memory", "cpu", "network", "gpu", "audio", "levels", "musician", "hum"});
    QApplication::processEvents();
    EXPECT_EQ(journal.events, (QStringList{"stop cpu", "stop memory", "start memory", "start cpu"}));
    (void)oldCpu;
    EXPECT_EQ(journal.created["cpu"].size(), 2u); // a fresh instance
    // The old instances are destroyed, so only the new pair is alive.
    EXPECT_EQ(journal.alive.size(), 2u); // the old instances are gone
    EXPECT_EQ(module->ranges()[0].id, "memory");
    EXPECT_EQ(module->cachedIds().size(), 2);

    journal.events.clear();
    // Enabling network also restarts the two running segments, and network is started last, in its
    // order position.
    settings->setEnabled({"cpu", "memory", "network"});
    QApplication::processEvents();
    EXPECT_EQ(journal.events,
              (QStringList{"stop memory", "stop cpu", "start memory", "start cpu", "start network"}));
    ASSERT_EQ(module->segments().size(), 3u);
    EXPECT_EQ(module->segments()[2].id, "network");

    // Disabling everything leaves the placeholder.
    settings->setEnabled({});
    QApplication::processEvents();
    EXPECT_TRUE(module->segments().empty());
    EXPECT_TRUE(journal.alive.empty());
    EXPECT_EQ(module->statusItem()->image().width(), 22);
}

TEST_F(CombinedTest, ClickOpensThePopoverOfTheSegmentUnderThePointer)
{
    journal.widths = {{"cpu", 30}, {"memory", 20}};
    startWith({"cpu", "memory"}, 5);
    struct Case { double x; const char* want; };
    // Segments cover 0 to 30 and 35 to 55. Points before the first segment or after the last map
    // to the nearest end segment.
    const Case cases[] = {
        {10, "cpu"}, {0, "cpu"}, {29, "cpu"},
        {30, "memory"}, {32, "memory"}, // the gap goes to the last segment
        {35, "memory"}, {54, "memory"},
        {-3, "cpu"},    // left of the first segment, inside the cell's padding
        {57, "memory"}, // right of the last one
    };
    for (const Case& c : cases) {
        click(c.x);
        Popover* open = module->openPopover();
        ASSERT_NE(open, nullptr) << c.x;
        EXPECT_EQ(open, seg(c.want)->detailPopover()) << c.x;
        EXPECT_TRUE(open->isShown()) << c.x;
        // Under its segment: placed for the segment's rectangle (clamped to the screen).
        const auto& r = c.want == QStringLiteral("cpu") ? module->ranges()[0] : module->ranges()[1];
        QWidget* cell = module->statusItem()->button();
        // The anchor is the segment's rectangle in global coordinates: the 4-point padding plus
        // minX, the range width, and the full cell height.
        const QRect anchor(cell->mapToGlobal(QPoint(4 + int(r.minX), 0)), QSize(int(r.maxX - r.minX), cell->height()));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(open->geometry(), Popover::placement(open->size(), anchor, available)) << c.x;
        EXPECT_EQ(open->geometry().top(), module->statusItem()->globalRect().bottom() + 1);
        open->performClose();
        QApplication::processEvents();
        EXPECT_EQ(module->openPopover(), nullptr);
    }
    // cpu opened for x 10, 0, 29 and -3, which is 4 times; memory opened for the other 5 cases.
    // Each was closed as often as it opened.
    EXPECT_EQ(seg("cpu")->willShow, 4);
    EXPECT_EQ(seg("memory")->willShow, 5);
    EXPECT_EQ(seg("cpu")->didClose, 4);
    EXPECT_EQ(seg("memory")->didClose, 5);

    // A second click while a popover is shown only closes it, wherever it lands.
    click(10);
    ASSERT_TRUE(seg("cpu")->detailPopover()->isShown());
    click(40);
    EXPECT_FALSE(seg("cpu")->detailPopover()->isShown());
    EXPECT_FALSE(seg("memory")->detailPopover()->isShown());
    EXPECT_EQ(seg("memory")->willShow, 5);
}

TEST_F(CombinedTest, ClickOnTheCellGoesThroughTheStrip)
{
    journal.widths = {{"cpu", 30}, {"memory", 20}};
    startWith({"cpu", "memory"}, 5);
    QWidget* cell = module->statusItem()->button();
    ASSERT_NE(cell, nullptr);
    // The cell is the 55-point image plus 4 points of padding on each side.
    EXPECT_EQ(cell->width(), 55 + 8);
    QCursor::setPos(pointAt(45));
    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, cell->mapFromGlobal(pointAt(45)));
    // The check depends on the pointer actually sitting over the segment, so platforms that cannot
    // move it skip the test.
    if (QCursor::pos() != pointAt(45))
        GTEST_SKIP() << "this platform does not move the pointer";
    EXPECT_TRUE(seg("memory")->detailPopover()->isShown());
}

TEST_F(CombinedTest, EmptyItemClickOpensTheCombinedPanel)
{
    // With no segments, a click has no popover to open and shows the settings window on the
    // combined panel instead.
    startWith({}, 5);
    click(5);
    EXPECT_TRUE(SettingsWindowController::shared().isOpen());
    EXPECT_EQ(SettingsWindowController::shared().requestedPanel(), std::optional<QString>("combined"));
}

TEST_F(CombinedTest, RightOrControlClickOpensOnlyTheMenu)
{
    // The shared manager has two registrations, matching the two entries the Modules submenu is
    // expected to hold.
    ModuleManager manager({{QStringLiteral("cpu"), QStringLiteral("CPU Graph"), true, {}},
                           {QStringLiteral("combined"), QStringLiteral("Combined"), false, {}}},
                          UserDefaults::standard());
    ModuleManager::setShared(&manager);
    journal.widths = {{"cpu", 30}, {"memory", 20}};
    startWith({"cpu", "memory"}, 5);

    struct Case { Qt::MouseButton button; Qt::KeyboardModifiers mods; };
    // Right, control-left and control-right clicks each open only the menu, and never prepare a
    // segment popover.
    const Case cases[] = {{Qt::RightButton, Qt::NoModifier}, {Qt::LeftButton, Qt::ControlModifier},
                          {Qt::RightButton, Qt::ControlModifier}};
    for (const Case& c : cases) {
        click(10, c.button, c.mods);
        QMenu* menu = module->openMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_FALSE(seg("cpu")->detailPopover()->isShown());
        EXPECT_EQ(seg("cpu")->willShow, 0);
        EXPECT_EQ(module->openPopover(), nullptr);
        menu->close();
        QApplication::processEvents();
    }

    click(10, Qt::RightButton);
    QMenu* menu = module->openMenu();
    ASSERT_NE(menu, nullptr);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Combined Settings…"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Modules"));
    ASSERT_NE(actions[2]->menu(), nullptr);
    EXPECT_EQ(actions[2]->menu()->actions().size(), 2);
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->text(), QStringLiteral("Quit ZorVat"));
    EXPECT_EQ(actions[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Triggering the first action requests the combined settings panel.
    actions[0]->trigger();
    EXPECT_EQ(SettingsWindowController::shared().requestedPanel(), std::optional<QString>("combined"));
    menu->close();
    // After the menu, a left click opens a popover again.
    QApplication::processEvents();
    click(10);
    EXPECT_TRUE(seg("cpu")->detailPopover()->isShown());
    // The shared pointer is cleared because the manager here is stack-local.
    ModuleManager::setShared(nullptr);
}

TEST_F(CombinedTest, StopRemovesItemObserversAndSegments)
{
    startWith({"cpu", "memory"}, 5);
    auto& center = NotificationCenter::defaultCenter();
    // While running, the module keeps one observer on the combined settings notification.
    EXPECT_EQ(center.observerCount(CombinedSettings::notificationName), 1);
    StatusItem* item = module->statusItem();
    journal.events.clear();
    // stop ends the segments in their order, removes the item from the system strip, and drops the
    // settings observer.
    module->stop();
    EXPECT_EQ(journal.events, (QStringList{"stop cpu", "stop memory"}));
    EXPECT_TRUE(journal.alive.empty());
    EXPECT_EQ(module->statusItem(), nullptr);
    EXPECT_EQ(center.observerCount(CombinedSettings::notificationName), 0);
    const auto items = StatusBar::system().items();
    EXPECT_EQ(std::find(items.begin(), items.end(), item), items.end());
    // A settings change after stop starts nothing.
    settings->setEnabled({"gpu"});
    QApplication::processEvents();
    EXPECT_TRUE(journal.alive.empty());
    // Restarting builds the segments again from the settings.
    module->start();
    ASSERT_EQ(module->segments().size(), 1u);
    EXPECT_EQ(module->segments()[0].id, "gpu");
}

TEST(CombinedCatalog, EightRowsInCatalogOrderWithTheBuiltModules)
{
    // The real catalog, whose factories build the actual modules rather than fakes.
    const auto rows = CombinedModule::catalog();
    const QStringList ids{"network", "cpu", "gpu", "memory", "audio", "levels", "musician", "hum"};
    const QStringList titles{"Network Graph", "CPU Graph", "GPU Bar", "Memory Bar",
                             "Audio Spectrum", "Levels", "Musician", "Hum Hunter"};
    ASSERT_EQ(rows.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rows[i].id, ids[i]);
        EXPECT_EQ(rows[i].title, titles[i]);
    }
    // Calls the factory of the row with this id. With no such row, or a row without a factory, it
    // returns an empty pointer, and the dynamic_cast check fails.
    auto make = [&](const char* id) {
        for (const auto& r : rows)
            if (r.id == id && r.make)
                return r.make();
        return std::unique_ptr<EmbeddableModule>();
    };
    EXPECT_NE(dynamic_cast<CPUModule*>(make("cpu").get()), nullptr);
    EXPECT_NE(dynamic_cast<MemoryModule*>(make("memory").get()), nullptr);
    EXPECT_NE(dynamic_cast<GPUModule*>(make("gpu").get()), nullptr);
    EXPECT_NE(dynamic_cast<NetworkModule*>(make("network").get()), nullptr);
    EXPECT_NE(dynamic_cast<LevelsModule*>(make("levels").get()), nullptr);
    EXPECT_NE(dynamic_cast<MusicianModule*>(make("musician").get()), nullptr);
    EXPECT_NE(dynamic_cast<AudioSpectrumModule*>(make("audio").get()), nullptr);
    EXPECT_NE(dynamic_cast<HumModule*>(make("hum").get()), nullptr);
}

} // namespace
