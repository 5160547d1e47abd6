/*
 * Tests the bar-meter and line-graph widgets and their value records: what each shows by default,
 * what it paints, and which setters make it repaint. Pixel checks go through render(), which draws
 * the widget into a transparent image at a chosen device pixel ratio so the coverage helpers can
 * measure the ink. Repaint tests first show the widget and wait for its first paint through a
 * PaintCounter event filter. They then reset the count, call one setter, and wait a short while
 * for a paint event. The record tests check that makeView gives a view with defaults and that
 * updateView copies every field into it.
 */
#include "framework/BarMeterNSView.h"
#include "framework/BarMeterView.h"
#include "framework/LineGraphNSView.h"
#include "framework/LineGraphView.h"

#include "DrawingTestSupport.h"
#include "TestSupport.h"

#include <QEvent>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace drawtest;

namespace {

const QColor kRed(255, 0, 0);

// Counts paint events on the object it is installed on.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes each event on to the widget, so counting never changes what gets
        // drawn.
        return false;
    }
};

// The widget's own painting over a transparent background.
QImage render(QWidget& w, qreal ratio = 1)
{
    // The image is sized in device pixels, the widget size times the ratio, while setting the
    // ratio keeps painter coordinates in points: 45 points at ratio 8 give 360 pixels.
    QImage image(w.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // Without DrawWindowBackground only the widget's own painting lands on the transparent image,
    // so an empty view renders fully blank.
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool blank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() != 0)
                return false;
    return true;
}

// Shows w and returns once its first paint is done.
void showAndSettle(QWidget& w, PaintCounter& counter)
{
    w.installEventFilter(&counter);
    w.show();
    // The test stops here if no paint arrives within two seconds.
    ASSERT_TRUE(zvtest::waitUntil([&] { return counter.paints > 0; }, 2000ms));
    // A predicate that never holds turns this into a fixed 50 ms wait. Any late paints from
    // showing arrive now and are not credited to the setter under test.
    zvtest::waitUntil([] { return false; }, 50ms);
    counter.paints = 0;
}

// Lets posted update requests run and tells whether the widget painted.
bool paintedAfter(PaintCounter& counter)
{
    // A posted update must paint within 300 ms to count. The count is cleared either way, so each
    // call judges only the latest change.
    const bool painted = zvtest::waitUntil([&] { return counter.paints > 0; }, 300ms);
    counter.paints = 0;
    return painted;
}

} // namespace

TEST(BarMeterNSView, DefaultsAndBarsRiseFromTheBottom)
{
    BarMeterNSView view;
    EXPECT_TRUE(view.values().empty());
    EXPECT_EQ(view.color(), DynamicColor::system(SystemColorName::Orange));
    EXPECT_EQ(view.spacing(), 2.0);
    view.resize(45, 20);
    EXPECT_TRUE(blank(render(view)));

    view.setColor(kRed);
    view.setValues(std::vector<double>(10, 0.5));
    const QImage image = render(view);
    // Slots of 4.5 points, bars 2.5 wide: bar 2 covers x 9 … 11.5.
    EXPECT_GT(redAt(image, 9, 15), 0.99);   // lower half: the value
    EXPECT_GT(redAt(image, 10, 15), 0.99);
    EXPECT_LT(redAt(image, 12, 15), 0.01);  // the gap
    EXPECT_NEAR(redAt(image, 11, 15), 0.5, 0.1); // half-covered pixel
    EXPECT_LT(redAt(image, 10, 4), 0.3);    // upper half: only the grey track
    EXPECT_GT(alphaAt(image, 10, 4), 0.05);
    const QColor track = image.pixelColor(10, 4);
    EXPECT_EQ(track.red(), track.green()); // a grey
}

TEST(BarMeterNSView, RowOfManyBarsKeepsOnePointBars)
{
    BarMeterNSView view;
    view.resize(45, 10);
    view.setColor(kRed);
    view.setValues(std::vector<double>(40, 1.0));
    // At 8 pixels a point, slots of 1.125 points are 9 pixels: 8 of bar, 1 of gap.
    const QImage image = render(view, 8);
    ASSERT_EQ(image.width(), 360);
    const int row = image.height() / 2;
    EXPECT_NEAR(rowInk(image, row, 0, image.width(), redAt), 40.0, 0.05);
    for (int i = 0; i < 40; ++i) {
        EXPECT_GT(redAt(image, 9 * i, row), 0.99) << i;
        EXPECT_GT(redAt(image, 9 * i + 7, row), 0.99) << i;
        EXPECT_LT(alphaAt(image, 9 * i + 8, row), 0.01) << i;
    }
}

TEST(BarMeterNSView, RedrawsOnValuesAndColourButNotOnSpacing)
{
    BarMeterNSView view;
    view.resize(45, 20);
    PaintCounter counter;
    showAndSettle(view, counter);

    // Changing the spacing schedules no repaint; the value only takes effect at the next redraw
    // that another change causes.
    view.setSpacing(5);
    EXPECT_FALSE(paintedAfter(counter));
    EXPECT_EQ(view.spacing(), 5.0);

    view.setValues({0.3, 0.9});
    EXPECT_TRUE(paintedAfter(counter));
    view.setColor(kRed);
    EXPECT_TRUE(paintedAfter(counter));

    // The new spacing is used at the next redraw: slots of 22.5, bars 17.5 wide.
    const QImage image = render(view);
    EXPECT_GT(redAt(image, 16, 17), 0.99);
    EXPECT_LT(redAt(image, 18, 17), 0.01);
}

TEST(LineGraphNSView, DrawsNothingWithoutTwoValuesThenAFilledGraph)
{
    LineGraphNSView view;
    EXPECT_TRUE(view.history().empty());
    EXPECT_EQ(view.color(), DynamicColor::system(SystemColorName::Orange));
    EXPECT_TRUE(view.smooth());
    view.resize(300, 40);
    EXPECT_TRUE(blank(render(view)));
    view.setHistory({0.5});
    EXPECT_TRUE(blank(render(view)));

    view.setColor(kRed);
    std::vector<double> history(60, 0.25);
    history.back() = 1.0;
    view.setHistory(history);
    const QImage image = render(view);
    // The history's last value, 1.0, pulls the line to the top only near the right edge, so at x =
    // 100 the line sits at y = 30 and the pixel below it is fill.
    EXPECT_NEAR(image.pixelColor(100, 38).alphaF(), 0.3, 0.01); // fill under the line (y = 2)
    EXPECT_EQ(image.pixelColor(100, 10).alpha(), 0);             // nothing above it
    EXPECT_GT(redAt(image, 299, 0), 0.3); // newest value at the right edge, at the top
}

TEST(LineGraphNSView, RedrawsOnEveryField)
{
    LineGraphNSView view;
    view.resize(100, 30);
    PaintCounter counter;
    showAndSettle(view, counter);

    view.setHistory({0.1, 0.9, 0.4});
    EXPECT_TRUE(paintedAfter(counter));
    view.setColor(kRed);
    EXPECT_TRUE(paintedAfter(counter));
    view.setSmooth(false);
    EXPECT_TRUE(paintedAfter(counter));
    EXPECT_FALSE(paintedAfter(counter)); // and nothing without a change
}

TEST(MeterRecords, MakeViewWithDefaultsAndUpdateCopiesTheFields)
{
    // The record's fields are values, colour and spacing. makeView ignores them, so the new view
    // shows the defaults until updateView copies the fields across.
    const BarMeterView bars{{0.2, 0.4}, DynamicColor(kRed), 3.0};
    std::unique_ptr<BarMeterNSView> barView(bars.makeView());
    EXPECT_TRUE(barView->values().empty());
    EXPECT_EQ(barView->spacing(), 2.0);
    bars.updateView(*barView);
    EXPECT_EQ(barView->values(), bars.values);
    EXPECT_EQ(barView->color(), DynamicColor(kRed));
    EXPECT_EQ(barView->spacing(), 3.0);

    const LineGraphView graph{{0.1, 0.2, 0.3}, DynamicColor(kRed), false};
    std::unique_ptr<LineGraphNSView> graphView(graph.makeView());
    EXPECT_TRUE(graphView->smooth());
    graph.updateView(*graphView);
    EXPECT_EQ(graphView->history(), graph.history);
    EXPECT_EQ(graphView->color(), DynamicColor(kRed));
    EXPECT_FALSE(graphView->smooth());
}
