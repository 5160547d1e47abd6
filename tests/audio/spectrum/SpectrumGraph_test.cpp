// Pixel checks of the spectrum's drawing routines: LED ladders, the needle
// at its extremes, bars with peaks, the analyser line and the waterfall.

#include "audio/spectrum/SpectrumGraph.h"
#include "framework/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <vector>

namespace {

const QColor lit(255, 0, 0), trackBlue(0, 0, 255), peakWhite(255, 255, 255), needleMagenta(255, 0, 255);

bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() > 200;
}

// The runs of pixels of one colour down column x, bottom first: their lengths in pixels.
std::vector<int> runs(const QImage& image, int x, const QColor& color)
{
    std::vector<int> out;
    int len = 0;
    for (int y = image.height() - 1; y >= 0; --y) {
        if (near(image.pixelColor(x, y), color)) {
            ++len;
        } else if (len) {
            out.push_back(len);
            len = 0;
        }
    }
    if (len)
        out.push_back(len);
    return out;
}

// The pixel under a point given in unflipped points.
QColor at(const QImage& image, double x, double y)
{
    const double r = image.devicePixelRatio();
    return image.pixelColor(int(x * r), int(image.height() - y * r));
}

QImage leds(double w, double h, qreal ratio, std::vector<double> bands, std::optional<std::vector<double>> peaks,
            int steps)
{
    return drawtest::canvas(w, h, ratio, [&](QPainter& p) {
        std::optional<SpectrumGraph::Levels> pk;
        if (peaks)
            pk = SpectrumGraph::Levels(*peaks);
        SpectrumGraph::drawLEDs(p, QRectF(0, 0, w, h), bands, pk, ColorTheme::single, lit, peakWhite, steps, false,
                                trackBlue);
    });
}

} // namespace

TEST(SpectrumGraph, LedLadders)
{
    // 16 points high with 12 steps: 10 LEDs of 0.7 points, 1 point apart.
    const QImage full = leds(4, 16, 10, {1.0}, std::nullopt, 12);
    const std::vector<int> ladder = runs(full, 15, lit);
    ASSERT_EQ(ladder.size(), 10u);
    for (int len : ladder)
        EXPECT_NEAR(len, 7, 1);

    struct Case {
        double level;
        int steps;
        size_t litLeds;
        size_t allLeds;
    } cases[] = {
        {0.5, 8, 4, 8},     // half of 8
        {0.0625, 8, 1, 8},  // 0.5 rounds up
        {0.06, 8, 0, 8},
        {1.0, 1, 3, 3},     // never fewer than 3 LEDs
        {std::nan(""), 8, 0, 8},
        {7.0, 8, 8, 8},
    };
    for (const Case& c : cases) {
        const QImage img = leds(4, 40, 4, {c.level}, std::nullopt, c.steps);
        EXPECT_EQ(runs(img, 6, lit).size(), c.litLeds) << c.level;
        EXPECT_EQ(runs(img, 6, lit).size() + runs(img, 6, trackBlue).size(), c.allLeds) << c.level;
    }

    // A peak of 0.9 with 8 steps lights the seventh LED while fewer are lit,
    // and adds nothing once the band reaches it.
    const QImage peakAbove = leds(4, 40, 4, {0.25}, std::vector<double>{0.9}, 8);
    EXPECT_EQ(runs(peakAbove, 6, lit).size(), 2u);
    ASSERT_EQ(runs(peakAbove, 6, peakWhite).size(), 1u);
    // LED index 6 starts at 6 pitches of (40 - 7) / 8 + 1 points.
    const double pitch = (40.0 - 7) / 8 + 1;
    EXPECT_TRUE(near(at(peakAbove, 1.5, 6 * pitch + 0.5), peakWhite));
    const QImage peakInside = leds(4, 40, 4, {0.9}, std::vector<double>{0.9}, 8);
    EXPECT_TRUE(runs(peakInside, 6, peakWhite).empty());

    // No bands or no area: nothing at all.
    EXPECT_EQ(drawtest::columnInk(leds(4, 16, 4, {}, std::nullopt, 8), 6, drawtest::alphaAt), 0);
    const QImage noWidth = drawtest::canvas(4, 16, 4, [](QPainter& p) {
        SpectrumGraph::drawLEDs(p, QRectF(0, 0, 0, 16), std::vector<double>{1.0}, std::nullopt, ColorTheme::single,
                                lit, std::nullopt, 8, true, trackBlue);
    });
    EXPECT_EQ(drawtest::columnInk(noWidth, 0, drawtest::alphaAt), 0);
}

TEST(SpectrumGraph, NeedleAtItsExtremes)
{
    // 100 × 40: pivot (50, 4.8), R = 38.4. A point at 0.6 R along 150° and 30°.
    const auto needleAt = [](double level, std::optional<double> peak = std::nullopt) {
        return drawtest::canvas(100, 40, 4, [&](QPainter& p) {
            SpectrumGraph::drawNeedle(p, QRectF(0, 0, 100, 40), level, peak, false, ColorTheme::pioneer, lit,
                                      needleMagenta);
        });
    };
    const double R = 38.4;
    const QPointF c(50, 4.8);
    const auto along = [&](double degrees) {
        const double a = degrees * M_PI / 180;
        return QPointF(c.x() + 0.6 * R * std::cos(a), c.y() + 0.6 * R * std::sin(a));
    };
    const QPointF left = along(150), right = along(30);
    struct Case {
        double level;
        bool pointsLeft;
    } cases[] = {{0, true}, {-1, true}, {std::nan(""), true}, {1, false}, {2, false}};
    for (const Case& k : cases) {
        const QImage img = needleAt(k.level);
        EXPECT_EQ(near(at(img, left.x(), left.y()), needleMagenta), k.pointsLeft) << k.level;
        EXPECT_EQ(near(at(img, right.x(), right.y()), needleMagenta), !k.pointsLeft) << k.level;
    }

    // Widths, measured across an upright needle (level 0.5) halfway up.
    const auto widthAcross = [](double w, double h) {
        const QImage img = drawtest::canvas(w, h, 10, [&](QPainter& p) {
            SpectrumGraph::drawNeedle(p, QRectF(0, 0, w, h), 0.5, std::nullopt, false, ColorTheme::single, trackBlue,
                                      needleMagenta);
        });
        const int y = int(img.height() - (0.12 * h + 0.4 * 0.96 * std::min(w / 2, h)) * 10);
        return drawtest::rowInk(img, y, 0, img.width(), [](const QImage& i, int x, int yy) {
            const QColor px = i.pixelColor(x, yy);
            return px.green() < 60 && px.red() > 150 ? px.alphaF() : 0.0;
        });
    };
    EXPECT_NEAR(widthAcross(100, 40), 1.92, 0.25);
    EXPECT_NEAR(widthAcross(30, 12), 1.2, 0.25);

    // A faint peak needle where the peak is, and nothing in a rectangle 4 points high.
    const QImage withPeak = needleAt(0, 1.0);
    const QColor faint = at(withPeak, right.x(), right.y());
    EXPECT_GT(faint.alpha(), 40);
    EXPECT_LT(faint.alpha(), 200);
    const QImage flat = drawtest::canvas(100, 4, 2, [](QPainter& p) {
        SpectrumGraph::drawNeedle(p, QRectF(0, 0, 100, 4), 1, 1.0, true, ColorTheme::single, lit, needleMagenta);
    });
    EXPECT_EQ(drawtest::rowInk(flat, 4, 0, flat.width(), drawtest::alphaAt), 0);
}

TEST(SpectrumGraph, BarsAndPeaks)
{
    // Four bands 4 points apart in a 16 × 20 panel: bars 3 points wide.
    const std::vector<double> bands{0.5, 1.0, 0.004, 3.0};
    const std::vector<double> peaks{0.75, 0.01, 0.5, 2.0, 0.9}; // the fifth has no band
    const QImage img = drawtest::canvas(20, 20, 4, [&](QPainter& p) {
        SpectrumGraph::drawBars(p, QRectF(0, 0, 16, 20), bands, SpectrumGraph::Levels(peaks), ColorTheme::single, lit,
                                peakWhite, trackBlue);
    });
    const auto redHeight = [&](int band) {
        return drawtest::columnInk(img, int((band * 4 + 1.5) * 4), [](const QImage& i, int x, int y) {
            return near(i.pixelColor(x, y), lit) ? 1.0 : 0.0;
        });
    };
    EXPECT_NEAR(redHeight(0), 10, 1.0);
    EXPECT_NEAR(redHeight(1), 20, 1.0);
    EXPECT_EQ(redHeight(2), 0); // 0.08 points: only the track
    EXPECT_NEAR(redHeight(3), 20 - 1, 1.0); // the over-range peak covers the top point
    EXPECT_TRUE(near(at(img, 9.5, 15), trackBlue));  // above the short bar: track
    EXPECT_TRUE(near(at(img, 1.5, 15.5), peakWhite)); // peak 0.75 of 20
    EXPECT_TRUE(near(at(img, 13.5, 19.5), peakWhite)); // peak above 1: one point under the top
    EXPECT_FALSE(near(at(img, 5.5, 0.5), peakWhite));  // 0.01 is no peak
    EXPECT_EQ(at(img, 18, 10).alpha(), 0);              // the extra peak draws nothing
}

TEST(SpectrumGraph, AnalyserLine)
{
    const auto graph = [](std::vector<double> bands) {
        return drawtest::canvas(40, 20, 4, [&](QPainter& p) {
            SpectrumGraph::drawGraph(p, QRectF(0, 0, 40, 20), bands, ColorTheme::eighties, lit, false);
        });
    };
    // Two bands: a line from the bottom left to the top right, in the theme's accent (red).
    const QImage rising = graph({0.0, 1.0});
    EXPECT_TRUE(near(at(rising, 20, 10.5), QColor(0xFF, 0x3B, 0x30)));
    // Under the line a faint fill, above it nothing.
    const QColor under = at(rising, 30, 5);
    EXPECT_GT(under.alpha(), 20);
    EXPECT_LT(under.alpha(), 90);
    EXPECT_EQ(at(rising, 10, 15).alpha(), 0);
    // One band draws nothing.
    const QImage one = graph({0.7});
    int ink = 0;
    for (int x = 0; x < one.width(); ++x)
        ink += drawtest::columnInk(one, x, drawtest::alphaAt) > 0;
    EXPECT_EQ(ink, 0);
}

TEST(SpectrumGraph, Waterfall)
{
    // 220 frames in 50 points: the newest 50, one point each, newest at the right.
    std::vector<std::vector<double>> frames(220, std::vector<double>(4, 0.9));
    for (size_t f = 170; f < 220; ++f)
        frames[f] = {f % 2 == 0 ? 0.8 : 0.0, 0.1, 0.03, 0.0};
    const QImage img = drawtest::canvas(50, 40, 1, [&](QPainter& p) {
        SpectrumGraph::drawWaterfall(p, QRectF(0, 0, 50, 40), frames, ColorTheme::single, lit, QColor(Qt::black));
    });
    for (int c = 0; c < 50; ++c) {
        const QColor bottom = img.pixelColor(c, 35);
        if ((170 + c) % 2 == 0)
            EXPECT_TRUE(near(bottom, lit, 10)) << c; // 0.8: alpha 1
        else
            EXPECT_NEAR(bottom.alphaF(), 0.22, 0.02) << c; // background only
    }
    // 0.1 draws at alpha 0.3 over the background; 0.03 stays background.
    EXPECT_NEAR(img.pixelColor(1, 25).alphaF(), 0.3 + 0.22 * 0.7, 0.03);
    EXPECT_GT(img.pixelColor(1, 25).red(), 150);
    EXPECT_NEAR(img.pixelColor(1, 15).alphaF(), 0.22, 0.02);

    // Ten frames in 50 points: columns 5 points wide.
    std::vector<std::vector<double>> ten(10, std::vector<double>{0.0});
    ten[0] = {1.0};
    const QImage wide = drawtest::canvas(50, 10, 1, [&](QPainter& p) {
        SpectrumGraph::drawWaterfall(p, QRectF(0, 0, 50, 10), ten, ColorTheme::single, lit, QColor(Qt::black));
    });
    for (int x = 0; x < 5; ++x)
        EXPECT_TRUE(near(wide.pixelColor(x, 5), lit, 10)) << x;
    EXPECT_NEAR(wide.pixelColor(5, 5).alphaF(), 0.22, 0.02);

    // No frames: only the background.
    const QImage empty = drawtest::canvas(10, 10, 1, [](QPainter& p) {
        SpectrumGraph::drawWaterfall(p, QRectF(0, 0, 10, 10), {}, ColorTheme::single, lit, QColor(Qt::black));
    });
    EXPECT_NEAR(empty.pixelColor(5, 5).alphaF(), 0.22, 0.02);
}
