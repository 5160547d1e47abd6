// The strip's layout and memory of positions, repaints, popover placement
// and the single-instance lock.

#include "TestSupport.h"
#include "platform/Popover.h"
#include "platform/SingleInstance.h"
#include "platform/StatusBar.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

QStringList names(const StatusBar& bar)
{
    QStringList out;
    for (StatusItem* item : bar.items())
        out << item->autosaveName();
    return out;
}

QImage solid(int w, QColor c)
{
    QImage img(w, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

TEST(StatusBarTest, ItemsRightToLeftAndPositionsRemembered)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/d.plist"));
    auto domain = [&]() -> UserDefaults& { return defaults; };
    {
        StatusBar bar(domain);
        StatusItem* a = bar.statusItem(QStringLiteral("zorvat.a"));
        StatusItem* b = bar.statusItem(QStringLiteral("zorvat.b"));
        bar.statusItem(QStringLiteral("zorvat.c"));
        // New items join at the left end.
        EXPECT_EQ(names(bar), (QStringList{"zorvat.a", "zorvat.b", "zorvat.c"}));
        a->setImage(solid(30, Qt::red), false);
        b->setImage(solid(10, Qt::blue), false);
        QApplication::processEvents();
        // Laid out right to left from the right edge of the strip.
        EXPECT_GT(a->globalRect().left(), b->globalRect().left());
        EXPECT_EQ(a->globalRect().width(), 30 + 8);
        EXPECT_EQ(b->globalRect().right() + 1, a->globalRect().left());
        // The user moves c to the right end.
        bar.moveItem(bar.items()[2], 0);
        EXPECT_EQ(names(bar), (QStringList{"zorvat.c", "zorvat.a", "zorvat.b"}));
        // An item removed keeps its place for later.
        bar.removeStatusItem(a);
        EXPECT_EQ(names(bar), (QStringList{"zorvat.c", "zorvat.b"}));
    }
    StatusBar again(domain);
    again.statusItem(QStringLiteral("zorvat.b"));
    again.statusItem(QStringLiteral("zorvat.a"));
    again.statusItem(QStringLiteral("zorvat.c"));
    EXPECT_EQ(names(again), (QStringList{"zorvat.c", "zorvat.a", "zorvat.b"}));
    const auto stored = defaults.array(QString::fromLatin1(StatusBar::orderKey));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 3);
}

// A strip of two 20-point cells, red and green, painted and settled.
class TwoCellStrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        a->setImage(solid(20, Qt::red), false);
        b->setImage(solid(20, Qt::green), false);
        ASSERT_TRUE(zvtest::waitUntil([&] { return a->paintCount() > 0 && b->paintCount() > 0; }, 2s));
        zvtest::waitUntil([] { return false; }, 100ms);
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + QStringLiteral("/d.plist")};
    StatusBar bar{[this]() -> UserDefaults& { return defaults; }};
    StatusItem* a = bar.statusItem(QStringLiteral("a"));
    StatusItem* b = bar.statusItem(QStringLiteral("b"));
};

TEST_F(TwoCellStrip, RepaintsOnlyCellsWhoseImageChanged)
{
    const int pa = a->paintCount(), pb = b->paintCount();

    a->setImage(solid(20, Qt::red), false); // same picture
    zvtest::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(a->paintCount(), pa);
    EXPECT_EQ(b->paintCount(), pb);

    a->setImage(solid(20, Qt::yellow), false); // new picture, same width
    ASSERT_TRUE(zvtest::waitUntil([&] { return a->paintCount() > pa; }, 2s));
    zvtest::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(a->paintCount(), pa + 1);
    EXPECT_EQ(b->paintCount(), pb);

    a->setImage(solid(20, Qt::yellow), true); // template flag alone counts as a change
    EXPECT_TRUE(zvtest::waitUntil([&] { return a->paintCount() > pa + 1; }, 2s));
}

// Cells that change in one turn of the event loop (the audio modules tick
// together) are painted together and sent to the X server in one flush.
TEST_F(TwoCellStrip, CellsChangedInOneTurnArePaintedInOneFlush)
{
    struct Requests : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() == QEvent::UpdateRequest;
            return false;
        }
    } flushes;
    QWidget* strip = a->button()->window();
    ASSERT_EQ(strip, b->button()->window());
    strip->installEventFilter(&flushes);
    for (int turn = 1; turn <= 3; ++turn) {
        const int pa = a->paintCount(), pb = b->paintCount();
        a->setImage(solid(20, turn % 2 ? Qt::yellow : Qt::red), false);
        b->setImage(solid(20, turn % 2 ? Qt::blue : Qt::green), false);
        EXPECT_EQ(a->paintCount(), pa); // not one by one
        ASSERT_TRUE(zvtest::waitUntil([&] { return a->paintCount() > pa && b->paintCount() > pb; }, 2s));
        EXPECT_EQ(flushes.count, turn);
    }
    strip->removeEventFilter(&flushes);
}

// An image drawn again in part repaints only that part of its cell, and only
// when it is drawn over the image the cell shows.
TEST(StatusBarTest, ImageDrawnAgainInPartRepaintsThatPartOnly)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/d.plist"));
    StatusBar bar([&]() -> UserDefaults& { return defaults; });
    StatusItem* a = bar.statusItem(QStringLiteral("a"));
    struct PaintRects : QObject {
        std::vector<QRect> rects;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                rects.push_back(static_cast<QPaintEvent*>(e)->rect());
            return false;
        }
    } painted;
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage first(int(40 * ratio), int(24 * ratio), QImage::Format_ARGB32_Premultiplied);
        first.fill(ratio == 1 ? Qt::red : Qt::darkRed);
        first.setDevicePixelRatio(ratio);
        a->setImage(first, false);
        a->button()->installEventFilter(&painted);
        ASSERT_TRUE(zvtest::waitUntil([&] { return a->paintCount() > 0 && a->button()->isVisible(); }, 2s));
        zvtest::waitUntil([] { return false; }, 100ms);
        painted.rects.clear();

        const QRect pixels(int(10 * ratio), 0, int(6 * ratio), int(24 * ratio));
        QImage next = first;
        QPainter(&next).fillRect(QRectF(10, 0, 6, 24), Qt::blue); // in points
        a->setImage(next, false, pixels, first.cacheKey());
        ASSERT_TRUE(zvtest::waitUntil([&] { return !painted.rects.empty(); }, 2s));
        EXPECT_EQ(painted.rects.back(), QRect(4 + 10, 0, 6, 24)); // after the cell's padding
        EXPECT_EQ(a->image(), next);

        // A part of some other image than the one shown: all of it.
        painted.rects.clear();
        QImage other = next;
        QPainter(&other).fillRect(QRectF(10, 0, 6, 24), Qt::green);
        a->setImage(other, false, pixels, first.cacheKey());
        ASSERT_TRUE(zvtest::waitUntil([&] { return !painted.rects.empty(); }, 2s));
        EXPECT_EQ(painted.rects.back(), a->button()->rect());
        a->button()->removeEventFilter(&painted);
    }
}

TEST(PopoverTest, PlacementBelowAnchorClampedToScreen)
{
    const QRect screen(0, 24, 1600, 876); // below a 24-px strip
    struct Case { QRect anchor; QSize size; QPoint want; };
    const Case cases[] = {
        {QRect(800, 0, 40, 24), QSize(200, 100), QPoint(720, 24)},   // centred below
        {QRect(1570, 0, 30, 24), QSize(300, 100), QPoint(1300, 24)}, // pushed in from the right edge
        {QRect(0, 0, 20, 24), QSize(300, 100), QPoint(0, 24)},       // and from the left
        {QRect(800, 0, 40, 24), QSize(200, 2000), QPoint(720, 24)},  // taller than the screen: top edge kept
        {QRect(800, 850, 40, 24), QSize(200, 100), QPoint(720, 800)}, // anchored low: lifted onto the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(Popover::placement(c.size, c.anchor, screen).topLeft(), c.want) << c.anchor.x() << "," << c.anchor.y();
}

TEST(PopoverTest, ShowsViewAndReportsDidClose)
{
    Popover p;
    p.show(QRect(10, 0, 20, 24)); // no view: nothing happens
    EXPECT_FALSE(p.isShown());
    auto* view = new QWidget;
    view->setFixedSize(180, 90);
    p.setContentView(view);
    int closed = 0;
    QObject::connect(&p, &Popover::didClose, [&] { ++closed; });
    p.show(QRect(300, 0, 20, 24));
    EXPECT_TRUE(p.isShown());
    EXPECT_EQ(p.size(), QSize(180, 90) + 2 * QSize(Popover::kFrame, Popover::kFrame)); // the view in its frame
    p.performClose();
    EXPECT_FALSE(p.isShown());
    EXPECT_EQ(closed, 1);
    // Closed, it gives its window and backing store back, and opens again as before.
    EXPECT_TRUE(zvtest::waitUntil([&] { return !p.windowHandle(); }, 2s));
    EXPECT_EQ(p.backingStore(), nullptr);
    p.show(QRect(300, 0, 20, 24));
    EXPECT_TRUE(p.isShown());
    EXPECT_NE(p.backingStore(), nullptr);
    EXPECT_EQ(p.size(), QSize(180, 90) + 2 * QSize(Popover::kFrame, Popover::kFrame));
    EXPECT_EQ(view->parentWidget(), &p);
    p.performClose();
    EXPECT_EQ(closed, 2);
}

TEST(SingleInstanceTest, OneHolderAtATimeAndBoundedWait)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/lock");
    SingleInstance first(path), second(path);
    ASSERT_TRUE(first.acquire());
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.acquire(200ms)); // gives up after the wait
    std::thread releaser([&] {
        std::this_thread::sleep_for(300ms);
        first.release();
    });
    EXPECT_TRUE(second.acquire(5000ms)); // a relaunch waits for the old instance
    releaser.join();
    EXPECT_TRUE(second.held());
}

} // namespace
