#include "framework/MeterGraph.h"

#include "DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace drawtest;

namespace {

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

double blueAt(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c.blueF() * c.alphaF();
}

bool allTransparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() != 0)
                return false;
    return true;
}

// Pixels from the bottom-left corner along the diagonal until ink covers more
// than half a pixel, in points: where a rounded corner of radius r cuts the
// diagonal, r (1 - 1/sqrt 2).
double diagonalInset(const QImage& image)
{
    const int h = image.height();
    for (int k = 0; k < std::min(image.width(), h); ++k)
        if (redAt(image, k, h - 1 - k) > 0.5)
            return (k + 0.5) / image.devicePixelRatio();
    return -1;
}

} // namespace

TEST(MeterGraphBars, ValuePartHeightFollowsClampingAndTheHalfPointRule)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        double redHeight; // points of value part in the bar's middle column
    } cases[] = {
        {0.004, 0.0}, // 0.064 pt: not drawn
        {0.05, 0.8},  {0.5, 8.0}, {1.0, 16.0},
        {1.7, 16.0},  // clamped to a full bar
        {-0.2, 0.0},  {nan, 0.0},
        {0.03, 0.0},  // 0.48 pt
        {0.0325, 0.52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QImage image = canvas(8, 16, 10, [&](QPainter& p) {
            MeterGraph::drawSingleBar(p, QRectF(0, 0, 8, 16), c.value, kRed, kBlue);
        });
        const int mid = image.width() / 2;
        EXPECT_NEAR(columnInk(image, mid, redAt), c.redHeight, 0.12);
        // The track is always there, under the whole height.
        EXPECT_NEAR(columnInk(image, mid, alphaAt), 16.0, 0.05);
        EXPECT_NEAR(columnInk(image, mid, blueAt), 16.0 - c.redHeight, 0.12);
        if (c.redHeight > 0) { // the value part rises from the bottom
            EXPECT_GT(redAt(image, mid, image.height() - 1), 0.99);
        }
    }
}

TEST(MeterGraphBars, CornerRadiusIsTheSmallestOfHalfWidthHalfHeightAndOneAndAHalf)
{
    struct Case {
        const char* what;
        double w, h, value, radius;
    } cases[] = {
        {"bar 8 x 20", 8, 20, 1.0, 1.5},
        {"bar 2 wide", 2, 20, 1.0, 1.0},
        {"value part 1 high", 8, 20, 0.05, 0.5},
        {"value part 2 high", 8, 20, 0.1, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = canvas(c.w, c.h, 20, [&](QPainter& p) {
            MeterGraph::drawSingleBar(p, QRectF(0, 0, c.w, c.h), c.value, kRed, Qt::transparent);
        });
        const double expected = c.radius * (1 - 1 / std::sqrt(2.0));
        EXPECT_NEAR(diagonalInset(image), expected, 0.06);
    }
}

TEST(MeterGraphBars, SlotsAndBarWidths)
{
    struct Case {
        int count;
        double width, spacing, ratio;
        double slot, bar;
    } cases[] = {
        {10, 45, 2, 4, 4.5, 2.5},
        {40, 45, 2, 8, 1.125, 1.0}, // slot − spacing < 1: bars keep 1 pt, gaps shrink to 0.125
        {3, 30, 0, 4, 10, 10},
        {4, 2, 0, 8, 0.5, 1.0},     // bars wider than their slots overlap, never narrower than 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const std::vector<double> values(size_t(c.count), 1.0);
        const QImage image = canvas(c.width + 1, 10, c.ratio, [&](QPainter& p) {
            MeterGraph::drawBars(p, QRectF(0, 0, c.width, 10), values, kRed, Qt::transparent, c.spacing);
        });
        const int row = image.height() / 2;
        const auto px = [&](double points) { return int(std::lround(points * c.ratio)); };
        if (c.bar <= c.slot) {
            for (int i = 0; i < c.count; ++i) {
                SCOPED_TRACE(i);
                const double start = c.slot * i;
                EXPECT_NEAR(rowInk(image, row, px(start), px(start + c.slot), redAt), c.bar, 0.05);
                EXPECT_GT(redAt(image, px(start), row), 0.95);          // starts at the slot's left
                EXPECT_GT(redAt(image, px(start + c.bar) - 1, row), 0.95);
                if (c.bar < c.slot) { // the gap on the right
                    EXPECT_LT(redAt(image, px(start + c.bar), row), 0.05);
                }
            }
        } else {
            // The last bar still starts at its slot and keeps the full minimum width.
            const double lastStart = c.slot * (c.count - 1);
            EXPECT_NEAR(rowInk(image, row, px(lastStart), image.width(), redAt), c.bar, 0.05);
        }
    }
}

TEST(MeterGraphBars, SingleBarInAHalfPointRectIsOnePointWideFromTheLeftEdge)
{
    const QImage image = canvas(6, 10, 4, [&](QPainter& p) {
        MeterGraph::drawSingleBar(p, QRectF(2, 0, 0.5, 10), 1.0, kRed, kBlue);
    });
    const int row = image.height() / 2;
    EXPECT_LT(alphaAt(image, 7, row), 0.01);
    for (int x = 8; x < 12; ++x)
        EXPECT_GT(redAt(image, x, row), 0.99) << x;
    EXPECT_LT(alphaAt(image, 12, row), 0.01);
}

TEST(MeterGraphBars, DrawsNothingWithoutValuesOrArea)
{
    const std::vector<double> one = {1.0};
    struct Case {
        const char* what;
        std::vector<double> values;
        QRectF rect;
    } cases[] = {
        {"no values", {}, QRectF(0, 0, 10, 10)},
        {"zero width", one, QRectF(0, 0, 0, 10)},
        {"zero height", one, QRectF(0, 0, 10, 0)},
        {"negative width", one, QRectF(5, 0, -4, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(allTransparent(canvas(10, 10, 2, [&](QPainter& p) {
            MeterGraph::drawBars(p, c.rect, c.values, kRed, kBlue, 2);
        })));
    }
}

TEST(MeterGraphLine, DrawsNothingForFewerThanTwoValuesOrNoArea)
{
    struct Case {
        const char* what;
        std::vector<double> values;
        QRectF rect;
    } cases[] = {
        {"empty", {}, QRectF(0, 0, 40, 20)},
        {"one value", {0.5}, QRectF(0, 0, 40, 20)},
        {"zero height", {0.5, 0.7}, QRectF(0, 0, 40, 0)},
        {"zero width", {0.5, 0.7}, QRectF(0, 0, 0, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool smooth : {true, false}) {
            EXPECT_TRUE(allTransparent(canvas(40, 20, 1, [&](QPainter& p) {
                MeterGraph::drawLineGraph(p, c.rect, c.values, kRed, 1.5, smooth);
            })));
        }
    }
}

TEST(MeterGraphLine, PointsSpanTheRectFromOldestAtLeftToNewestAtRight)
{
    // 60 values in 300 points: a spike at index 30 sits at 300 * 30 / 59.
    std::vector<double> values(60, 0.0);
    values[30] = 1.0;
    values[59] = 1.0;
    const QImage image = canvas(300, 50, 1, [&](QPainter& p) {
        MeterGraph::drawLineGraph(p, QRectF(0, 0, 300, 50), values, kRed, 1.5, false);
    });
    // The newest point is the top-right corner, the oldest the bottom-left.
    EXPECT_GT(redAt(image, 299, 0), 0.3);
    EXPECT_GT(redAt(image, 0, 49), 0.3);
    // Centre of the ink in the top rows, between the two top points.
    double sum = 0, weighted = 0;
    for (int x = 0; x < 250; ++x) {
        const double ink = redAt(image, x, 1);
        sum += ink;
        weighted += ink * (x + 0.5);
    }
    ASSERT_GT(sum, 0);
    EXPECT_NEAR(weighted / sum, 300.0 * 30 / 59, 0.5);
}

TEST(MeterGraphLine, ValuesAreClampedIntoTheRect)
{
    // 1.7 → top, NaN → bottom, −0.2 → bottom: points (0,40) (50,0) (100,0) (150,40).
    const std::vector<double> values = {1.7, std::numeric_limits<double>::quiet_NaN(), -0.2, 1.0};
    const QImage image = canvas(150, 40, 1, [&](QPainter& p) {
        MeterGraph::drawLineGraph(p, QRectF(0, 0, 150, 40), values, kRed, 1.5, false);
    });
    EXPECT_EQ(image.pixelColor(10, 2).alpha(), 0);               // above the line from the top-left corner
    EXPECT_GT(redAt(image, 60, 39), 0.5);                         // the line runs along the bottom
    EXPECT_EQ(image.pixelColor(75, 20).alpha(), 0);               // nothing over the flat stretch
    EXPECT_NEAR(image.pixelColor(110, 35).alphaF(), 0.3, 0.01);  // under the rise from the bottom
}

TEST(MeterGraphLine, AreaUnderTheLineIsFilledAtAlphaPointThreeWhateverTheColoursAlpha)
{
    for (int alpha : {255, 128, 10}) {
        SCOPED_TRACE(alpha);
        const QColor color(255, 0, 0, alpha);
        const QImage image = canvas(100, 50, 1, [&](QPainter& p) {
            MeterGraph::drawLineGraph(p, QRectF(0, 0, 100, 50), std::vector<double>{0.8, 0.8}, color, 1.5,
                                      true);
        });
        const QColor below = image.pixelColor(50, 45); // y = 5, well under the line at 40
        EXPECT_NEAR(below.alphaF(), 0.3, 0.005);
        EXPECT_EQ(below.red(), 255);
        EXPECT_EQ(below.green(), 0);
        EXPECT_EQ(image.pixelColor(50, 2).alpha(), 0); // nothing above the line
        // The stroke is drawn over the fill in the colour itself.
        const double onLine = image.pixelColor(50, 10).alphaF();
        EXPECT_GT(onLine, 0.3 + 0.5 * color.alphaF() * 0.7);
    }
}

TEST(MeterGraphLine, SmoothFlagChoosesTheCurveOrStraightSegments)
{
    // Through (0,0) (50,40) (100,0) the curve passes (21.875, 22.5) where the
    // straight segment is at 17.5: the pixel around y = 20 is under one, above the other.
    const std::vector<double> values = {0.0, 1.0, 0.0};
    for (bool smooth : {true, false}) {
        SCOPED_TRACE(smooth);
        const QImage image = canvas(100, 40, 1, [&](QPainter& p) {
            MeterGraph::drawLineGraph(p, QRectF(0, 0, 100, 40), values, kRed, 1.0, smooth);
        });
        const double a = image.pixelColor(21, 19).alphaF();
        if (smooth) {
            EXPECT_NEAR(a, 0.3, 0.01);
        } else {
            EXPECT_EQ(a, 0.0);
        }
        EXPECT_GT(redAt(image, 50, 0), 0.3); // both pass through the peak
    }
}

TEST(MeterGraphLine, TwoValuesDrawTheSameStraightSegmentSmoothOrNot)
{
    const std::vector<double> values = {0.1, 0.9};
    const auto draw = [&](bool smooth) {
        return canvas(80, 40, 2, [&](QPainter& p) {
            MeterGraph::drawLineGraph(p, QRectF(0, 0, 80, 40), values, kRed, 1.5, smooth);
        });
    };
    const QImage smooth = draw(true);
    const QImage straight = draw(false);
    EXPECT_FALSE(allTransparent(smooth));
    int differing = 0;
    for (int y = 0; y < smooth.height(); ++y)
        for (int x = 0; x < smooth.width(); ++x)
            if (std::abs(smooth.pixelColor(x, y).alpha() - straight.pixelColor(x, y).alpha()) > 8)
                ++differing;
    EXPECT_EQ(differing, 0);
}

TEST(MeterGraphPaths, CatmullRomControlPointsAndEndpoints)
{
    // Two points: one cubic with its control points a sixth of the way from each end.
    const std::vector<QPointF> two = {{0, 0}, {60, 30}};
    QPainterPath path = MeterGraph::smoothPath(two);
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_TRUE(path.elementAt(0).isMoveTo());
    EXPECT_EQ(path.elementAt(1).type, QPainterPath::CurveToElement);
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(10, 5));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(50, 25));
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(60, 30));

    // Three points: inner tangents come from the neighbours, ends are clamped.
    const std::vector<QPointF> three = {{0, 0}, {12, 24}, {36, 0}};
    path = MeterGraph::smoothPath(three);
    ASSERT_EQ(path.elementCount(), 7);
    const QPointF expected[] = {{0, 0},  {2, 4},  {6, 24},  {12, 24},
                                {18, 24}, {32, 4}, {36, 0}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(path.elementAt(i).x, expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(path.elementAt(i).y, expected[i].y(), 1e-9) << i;
    }

    EXPECT_TRUE(MeterGraph::smoothPath(std::vector<QPointF>{{3, 3}}).isEmpty());
    EXPECT_TRUE(MeterGraph::smoothPath({}).isEmpty());
}

TEST(MeterGraphPaths, PolylineVisitsEveryPointWithStraightSegments)
{
    EXPECT_TRUE(MeterGraph::polyline({}).isEmpty());
    const std::vector<QPointF> pts = {{0, 0}, {5, 9}, {10, 1}};
    const QPainterPath path = MeterGraph::polyline(pts);
    ASSERT_EQ(path.elementCount(), 3);
    EXPECT_TRUE(path.elementAt(0).isMoveTo());
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(path.elementAt(i).isLineTo());
        EXPECT_EQ(QPointF(path.elementAt(i)), pts[size_t(i)]);
    }
    const QPainterPath single = MeterGraph::polyline(std::vector<QPointF>{{4, 4}});
    EXPECT_EQ(single.elementCount(), 1);
}

// The strip's bars are the meters' bars with whole-pixel value parts.
TEST(MeterGraphStrip, BarsAreTheMetersBarsWithWholePixelHeights)
{
    struct Case {
        const char* what;
        QRectF rect;
        std::vector<double> values;
        double spacing;
        qreal ratio;
    } cases[] = {
        {"per-core row", QRectF(3, 8, 24, 16), {0.0, 0.04, 0.07, 0.3, 0.5, 0.77, 0.93, 1.0}, 1, 1},
        // (At 2x a value part of one pixel is half a point, which the meters never draw.)
        {"per-core row at 2x", QRectF(3, 8, 24, 16), {0.0, 0.05, 0.07, 0.3, 0.5, 0.77, 0.93, 1.0}, 1, 2},
        {"single bar", QRectF(0, 6, 8, 18), {0.337}, 0, 1},
        {"single bar at 2x", QRectF(0, 6, 8, 18), {0.661}, 0, 2},
        {"nothing drawn under half a point", QRectF(0, 0, 8, 16), {0.03}, 0, 1},
        {"overlapping bars", QRectF(0, 0, 2, 10), {1.0, 0.5, 0.25, 0.8}, 0, 8},
        {"bars between pixels", QRectF(0.5, 0, 7, 16), {0.41, 0.62}, 1, 1},
        // Eight processors on 26 points: slots of 3.25, edges a quarter pixel apart.
        {"per-core row between pixels", QRectF(13, 8, 26, 16), {0.9, 0.05, 0.4, 1.0, 0.33, 0.0, 0.61, 0.2}, 1, 1},
        {"per-core row between pixels at 2x", QRectF(13, 8, 26, 16), {0.9, 0.05, 0.4, 1.0, 0.33, 0.0, 0.61, 0.2}, 1, 2},
        {"per-core row between pixels at 1.25x", QRectF(13, 8, 26, 16), {0.9, 0.05, 0.4, 1.0, 0.33, 0.0, 0.61, 0.2}, 1, 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same heights, rounded to whole device pixels, through the meters' own drawing.
        std::vector<double> whole;
        for (double v : c.values)
            whole.push_back(MeterGraph::stripBarPixels(v, c.rect.height(), c.ratio) / c.ratio / c.rect.height());
        const double W = c.rect.right() + 1, H = c.rect.bottom() + 2;
        for (int round = 0; round < 2; ++round) { // prepared bars are made, then reused
            const QImage strip = canvas(W, H, c.ratio, [&](QPainter& p) {
                MeterGraph::drawStripBars(p, c.rect, c.values, kRed, QColor(0, 0, 255, 60), c.spacing);
            });
            const QImage meters = canvas(W, H, c.ratio, [&](QPainter& p) {
                MeterGraph::drawBars(p, c.rect, whole, kRed, QColor(0, 0, 255, 60), c.spacing);
            });
            EXPECT_EQ(strip, meters) << "round " << round;
        }
    }
}

TEST(MeterGraphStrip, HeightsInWholePixelsFollowTheHalfPointRule)
{
    struct Case {
        double value, height;
        qreal ratio;
        int pixels;
    } cases[] = {
        {0.03, 16, 1, 0},   // 0.48 pt: not drawn
        {0.0325, 16, 1, 1}, // 0.52 pt: one pixel
        {0.0325, 16, 2, 1}, // 1.04 px
        {0.5, 16, 2, 16},   {1.7, 16, 1, 16}, {-1, 16, 1, 0},
        {std::numeric_limits<double>::quiet_NaN(), 16, 1, 0},
        {0.34, 16, 1, 5},   // 5.44 px
        {0.36, 16, 1, 6},   // 5.76 px
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeterGraph::stripBarPixels(c.value, c.height, c.ratio), c.pixels) << c.value << " @" << c.ratio;
}

// Drawn in bands, a strip graph is still exactly the meters' graph.
TEST(MeterGraphStrip, LineGraphInBandsIsTheLineGraph)
{
    std::vector<double> history(60);
    for (size_t i = 0; i < history.size(); ++i)
        history[i] = 0.5 + 0.45 * std::sin(double(i) * 0.7);
    for (qreal ratio : {1.0, 2.0}) {
        for (bool smooth : {true, false}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << (smooth ? " smooth" : " straight"));
            const QImage banded = canvas(40, 24, ratio, [&](QPainter& p) {
                MeterGraph::drawStripLineGraph(p, QRectF(2, 8, 36, 16), history, kRed, 1.0, smooth);
            });
            const QImage whole = canvas(40, 24, ratio, [&](QPainter& p) {
                MeterGraph::drawLineGraph(p, QRectF(2, 8, 36, 16), history, kRed, 1.0, smooth);
            });
            EXPECT_FALSE(allTransparent(banded));
            EXPECT_EQ(banded, whole);
        }
    }
}
