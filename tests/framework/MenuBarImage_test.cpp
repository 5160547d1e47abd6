/*
 * Checks MenuBarImage, which renders status images 24 points high: make draws a plain graphic of a
 * given width, while makeLabeled puts a graphic above a label band and sizes the image from both.
 * Each test pins the font and reads the resulting pixels through the drawtest helpers, using red
 * ink for the graphic and blue for the label so the two can be measured apart. The tests cover the
 * width rules, where the graphic and label sit, how colours resolve and when an image is a
 * monochrome template, and scaling by pixel ratio. They also cover three kept results: a label
 * band drawn once and copied afterwards, a key built from what an image depends on, and kept text
 * images whose reuse is counted by textLayouts.
 */
#include "framework/MenuBarImage.h"

#include "DrawingTestSupport.h"
#include "TestSupport.h"

#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace drawtest;

namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 200, 0);
const QColor kBlue(0, 0, 255);

// Builds an appearance from foreground, background, text and the monochrome flag.
EffAppearance colours(const DynamicColor& fg, const DynamicColor& bg, const DynamicColor& text,
                      bool mono)
{
    EffAppearance a;
    a.foreground = fg;
    a.background = bg;
    a.text = text;
    a.monochrome = mono;
    return a;
}

// Red graphic and blue text, so redAt and blueInk tell graphic ink from label ink; the background
// is black at alpha 0x1A.
EffAppearance plain(bool mono = false)
{
    return colours(kRed, QColor(0, 0, 0, 0x1A), kBlue, mono);
}

// Fills the graphic rectangle with fg and records it.
struct Recorder {
    // The last rect the draw was given; empty until the draw runs, so tests assert it before
    // reading.
    std::optional<QRectF> rect;
    int calls = 0;
    // The lambda captures this, so the Recorder must stay alive while the image is made.
    MenuBarImage::LabeledDraw fn()
    {
        return [this](QPainter& p, const QRectF& r, const QColor& fg, const QColor&, const QColor&) {
            ++calls;
            rect = r;
            p.fillRect(r, fg);
        };
    }
};

// Measured with labelFont against a 1×1 image as the paint device, the same kind of device the
// images are drawn on.
double labelWidth(const QString& label, double labelSize)
{
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return QFontMetricsF(MenuBarImage::labelFont(labelSize), &device).horizontalAdvance(label);
}

// Compares all four channels, alpha included, within a tolerance for rounding in premultiplied
// pixels read back.
bool isColour(const QColor& c, const QColor& expected, int tolerance = 1)
{
    return std::abs(c.red() - expected.red()) <= tolerance &&
           std::abs(c.green() - expected.green()) <= tolerance &&
           std::abs(c.blue() - expected.blue()) <= tolerance &&
           std::abs(c.alpha() - expected.alpha()) <= tolerance;
}

// Rows (top = 0) with any ink of the given kind between x0 and x1.
std::vector<int> inkedRows(const QImage& image, const std::function<double(const QImage&, int, int)>& ink,
                           double threshold = 0.3)
{
    // A row is added once, at its first pixel above the threshold, so rows come out ascending;
    // front and back are the topmost and bottommost inked rows.
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (ink(image, x, y) > threshold) {
                rows.push_back(y);
                break;
            }
    return rows;
}

// The blue counterpart of redAt: blue channel times alpha, where the label's ink is blue.
double blueInk(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c.blueF() * c.alphaF();
}

} // namespace

TEST(MenuBarImageSize, WidthFromContentAndLabel)
{
    PinnedFont font;
    // These assertions check the pinned font, so the cases keep their meaning: a 60-H label is far
    // past the 120-point limit, and "Load" is wider than a 12-point graphic but narrower than an
    // 84-point one.
    const QString longLabel = QString(60, QLatin1Char('H'));
    ASSERT_GT(labelWidth(longLabel, 7), 200);
    // The width expected when the label is wider than the graphic: its advance rounded up, plus
    // one point.
    const double wordW = std::ceil(labelWidth(QStringLiteral("Load"), 7)) + 1;
    ASSERT_GT(wordW, 12);
    ASSERT_LT(wordW, 40);

    // Width is the larger of the graphic and the label (rounded up plus one), with the label's
    // share capped at 120; a graphic wider than 120 keeps its width, and zero, half a point or NaN
    // gives 1.
    struct Case {
        const char* what;
        double contentWidth;
        QString label;
        double expected;
    } cases[] = {
        {"no label", 84, {}, 84},
        {"no label, no content", 0, {}, 1},
        {"no label, half a point", 0.5, {}, 1},
        {"label narrower than graphic", 84, QStringLiteral("Load"), 84},
        {"label wider than graphic", 12, QStringLiteral("Load"), wordW},
        {"label wider than the limit", 12, longLabel, 120},
        {"graphic wider than the limit", 130, longLabel, 130},
        {"width that is not a number", std::numeric_limits<double>::quiet_NaN(), {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder rec;
        const StatusImage img =
            MenuBarImage::makeLabeled(c.contentWidth, c.label, 7, plain(), Appearance::Light, rec.fn(), 1);
        // At ratio 1 the size in points and the pixel size agree.
        EXPECT_EQ(img.size(), QSizeF(c.expected, 24));
        EXPECT_EQ(img.image.size(), QSize(int(c.expected), 24));
        EXPECT_EQ(rec.calls, 1);
        EXPECT_FALSE(img.isTemplate);
    }

    // make rounds the width up (30.25 gives 31), and anything below one point, negative included,
    // gives 1.
    struct MakeCase {
        double width, expected;
    } makeCases[] = {{0.5, 1}, {0, 1}, {-3, 1}, {30, 30}, {30.25, 31}};
    for (const MakeCase& c : makeCases) {
        SCOPED_TRACE(c.width);
        int calls = 0;
        const StatusImage img = MenuBarImage::make(
            c.width, plain(), Appearance::Light,
            [&](QPainter&, const QColor&, const QColor&, const QColor&) { ++calls; }, 1);
        EXPECT_EQ(img.image.size(), QSize(int(c.expected), 24));
        EXPECT_EQ(calls, 1);
    }
}

TEST(MenuBarImageLayout, GraphicAboveTheLabelBandAndCentred)
{
    PinnedFont font;
    struct Case {
        const char* what;
        double contentWidth;
        QString label;
        double labelSize;
    } cases[] = {
        {"no label: full height", 40, {}, 7},
        {"label size 7", 40, QStringLiteral("ab"), 7},
        {"label size 4", 40, QStringLiteral("ab"), 4},
        {"label size 9", 40, QStringLiteral("ab"), 9},
        {"wide label centres the graphic", 11, QStringLiteral("Wide label"), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder rec;
        const StatusImage img = MenuBarImage::makeLabeled(c.contentWidth, c.label, c.labelSize, plain(),
                                                          Appearance::Light, rec.fn(), 1);
        const double W = img.size().width();
        // The band is label size plus one point, and only when there is a label; for size 7 it is
        // 8 points, leaving a 16-point graphic.
        const double band = c.label.isEmpty() ? 0 : c.labelSize + 1;
        // The graphic is centred in the image width and rounded to a whole point; in bottom-up
        // coordinates it starts at y = band, above the label.
        const double x = std::round((W - c.contentWidth) / 2);
        ASSERT_TRUE(rec.rect);
        EXPECT_EQ(*rec.rect, QRectF(x, band, c.contentWidth, 24 - band));

        // Pixels: red graphic over exactly the rows above the band and the columns of the rect.
        const int graphicRows = int(24 - band);
        const std::vector<int> red = inkedRows(img.image, redAt, 0.9);
        ASSERT_FALSE(red.empty());
        EXPECT_EQ(red.front(), 0);
        EXPECT_EQ(red.back(), graphicRows - 1);
        EXPECT_EQ(int(red.size()), graphicRows);
        const int mid = graphicRows / 2;
        // The column on each side of the graphic is checked to be clear only when it lies inside
        // the image.
        const int first = int(x), end = int(x + c.contentWidth);
        if (first > 0) {
            EXPECT_LT(redAt(img.image, first - 1, mid), 0.01);
        }
        EXPECT_GT(redAt(img.image, first, mid), 0.99);
        EXPECT_GT(redAt(img.image, end - 1, mid), 0.99);
        if (end < img.image.width()) {
            EXPECT_LT(redAt(img.image, end, mid), 0.01);
        }

        // The label is drawn in the text colour inside the band only.
        const std::vector<int> blue = inkedRows(img.image, blueInk);
        if (c.label.isEmpty()) {
            EXPECT_TRUE(blue.empty());
        } else {
            ASSERT_FALSE(blue.empty());
            // Label ink starts no higher than the first band row, so it never overlaps the
            // graphic.
            EXPECT_GE(blue.front(), graphicRows);
            EXPECT_LE(blue.back(), 23);
        }
    }
}

TEST(MenuBarImageLayout, LabelStandsUprightAndIsCentred)
{
    PinnedFont font;
    // "T" has its widest row on top, "L" at the bottom; a mirrored label would swap them.
    for (const char* letter : {"T", "L"}) {
        SCOPED_TRACE(letter);
        const StatusImage img = MenuBarImage::makeLabeled(
            40, QString::fromLatin1(letter), 9, plain(), Appearance::Light,
            [](QPainter&, const QRectF&, const QColor&, const QColor&, const QColor&) {}, 4);
        const QImage& im = img.image;
        int top = -1, bottom = -1, widest = -1;
        double widestInk = 0;
        int left = im.width(), right = -1;
        for (int y = 0; y < im.height(); ++y) {
            const double ink = rowInk(im, y, 0, im.width(), blueInk);
            if (ink > 0.5) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
            if (ink > widestInk) {
                widestInk = ink;
                widest = y;
            }
            for (int x = 0; x < im.width(); ++x)
                if (blueInk(im, x, y) > 0.3) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        }
        // At ratio 4 with size 9 the band is 10 points, 40 pixels, so label ink must start at or
        // below row 56.
        ASSERT_GE(top, (24 - 10) * 4); // inside the 10-point band
        // T must have its widest row within 4 pixels of its top and L within 4 of its bottom; a
        // label drawn upside down in the bottom-up painter would swap these.
        if (letter[0] == 'T')
            EXPECT_LE(widest - top, 4);
        else
            EXPECT_LE(bottom - widest, 4);
        // Centred horizontally within a pixel or two.
        EXPECT_NEAR((left + right + 1) / 2.0, im.width() / 2.0, 8);
    }
}

TEST(MenuBarImageLayout, OverlongLabelIsCutAtTheTailWithAnEllipsis)
{
    PinnedFont font;
    const StatusImage img = MenuBarImage::makeLabeled(
        10, QString(60, QLatin1Char('H')), 9, plain(), Appearance::Light,
        [](QPainter&, const QRectF&, const QColor&, const QColor&, const QColor&) {}, 4);
    // A 10-point graphic with a label past the limit gives the capped width of 120.
    ASSERT_EQ(img.size().width(), 120);
    const QImage& im = img.image;
    // The ink's right end is the ellipsis (dots on the baseline), not an H's stem;
    // its left end is the first H, whole.
    const auto verticalInk = [&](int x) { return columnInk(im, x, blueInk); };
    int right = -1, left = -1;
    for (int x = 0; x < im.width(); ++x)
        if (verticalInk(x) > 0.2) {
            if (left < 0)
                left = x;
            right = x;
        }
    ASSERT_GE(left, 0);
    // Two pixels left of the last inked column still falls on the final dot, about a point high,
    // where an H stem would give several points.
    EXPECT_LT(verticalInk(right - 2), 2.0);  // a dot is about a point high
    EXPECT_GT(verticalInk(left + 1), 5.0);   // an H's stem is most of the cap height
    // Ink ends before the last pixel column, so the shortened text fits inside the width.
    EXPECT_LT(right, im.width() - 1);
}

TEST(MenuBarImageColours, MonochromeDrawsBlackWithTheBackgroundsAlphaAndIsATemplate)
{
    PinnedFont font;
    struct Case {
        const char* what;
        bool mono;
        DynamicColor background;
        QColor track, fg, text;
    } cases[] = {
        {"mono, default background", true, QColor(0, 0, 0, 0x1A), QColor(0, 0, 0, 26), Qt::black, Qt::black},
        {"mono, red background", true, QColor(255, 0, 0, 77), QColor(0, 0, 0, 77), Qt::black, Qt::black},
        {"mono, no background colour", true, QColor(), QColor(0, 0, 0, 26), Qt::black, Qt::black},
        {"colour, default background", false, QColor(0, 0, 0, 0x1A), QColor(0, 0, 0, 26), kGreen, kBlue},
        {"colour, red background", false, QColor(255, 0, 0, 77), QColor(255, 0, 0, 77), kGreen, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EffAppearance a = colours(kGreen, c.background, kBlue, c.mono);
        // The track goes on the left half and the foreground on the right; with a 40-point graphic
        // and a short label, x 10 and x 30 fall in each half, and row 4 is above the 8-row band.
        const auto draw = [](QPainter& p, const QRectF& r, const QColor& fg, const QColor&,
                             const QColor& track) {
            p.fillRect(QRectF(r.left(), r.top(), r.width() / 2, r.height()), track);
            p.fillRect(QRectF(r.center().x(), r.top(), r.width() / 2, r.height()), fg);
        };
        const StatusImage img =
            MenuBarImage::makeLabeled(40, QStringLiteral("HH"), 7, a, Appearance::Light, draw, 1);
        EXPECT_EQ(img.isTemplate, c.mono);
        EXPECT_TRUE(isColour(img.image.pixelColor(10, 4), c.track)) << img.image.pixelColor(10, 4).name(QColor::HexArgb).toStdString();
        EXPECT_TRUE(isColour(img.image.pixelColor(30, 4), c.fg));
        // Every fully inked label pixel is in the text colour.
        int inked = 0;
        // Rows 16 to 23 are the band for size 7; pixels with alpha of at least 160 count as glyph
        // cores, and alpha is set to 255 so only their colour is compared.
        for (int y = 16; y < 24; ++y)
            for (int x = 0; x < 40; ++x) {
                QColor px = img.image.pixelColor(x, y);
                if (px.alpha() >= 160) {
                    ++inked;
                    px.setAlpha(255);
                    EXPECT_TRUE(isColour(px, c.text, 3)) << x << "," << y;
                }
            }
        EXPECT_GT(inked, 3);

        // make follows the same monochrome and template rules as makeLabeled.
        const StatusImage plainImg = MenuBarImage::make(
            5, a, Appearance::Light,
            [](QPainter& p, const QColor& fg, const QColor&, const QColor&) { p.fillRect(QRectF(0, 0, 5, 24), fg); },
            1);
        EXPECT_EQ(plainImg.isTemplate, c.mono);
        EXPECT_TRUE(isColour(plainImg.image.pixelColor(2, 12), c.fg));
    }
}

TEST(MenuBarImageColours, DynamicColoursResolveAgainstTheContext)
{
    const DynamicColor label = DynamicColor::system(SystemColorName::Label);
    const DynamicColor tertiary = DynamicColor::system(SystemColorName::TertiaryLabel);
    for (Appearance context : {Appearance::Light, Appearance::Dark}) {
        SCOPED_TRACE(context == Appearance::Light ? "light" : "dark");
        const QColor expectedFg = SystemColors::color(SystemColorName::Label, context);
        const QColor expectedTrack = SystemColors::color(SystemColorName::TertiaryLabel, context);
        for (bool mono : {false, true}) {
            SCOPED_TRACE(mono);
            const auto draw = [](QPainter& p, const QColor& fg, const QColor&, const QColor& track) {
                p.fillRect(QRectF(0, 0, 2, 24), track);
                p.fillRect(QRectF(2, 0, 2, 24), fg);
            };
            // System colours resolve against the context passed in; in monochrome the track keeps
            // only the resolved alpha, in black.
            const StatusImage img = MenuBarImage::make(4, colours(label, tertiary, label, mono), context, draw, 1);
            QColor track = mono ? QColor(0, 0, 0, expectedTrack.alpha()) : expectedTrack;
            EXPECT_TRUE(isColour(img.image.pixelColor(0, 5), track, 2));
            EXPECT_TRUE(isColour(img.image.pixelColor(3, 5), mono ? QColor(Qt::black) : expectedFg, 2));
        }
    }
    // The light and dark label colours differ, or this test would prove nothing.
    EXPECT_NE(SystemColors::color(SystemColorName::Label, Appearance::Light),
              SystemColors::color(SystemColorName::Label, Appearance::Dark));
}

TEST(MenuBarImageScale, DevicePixelRatioScalesPixelsNotPoints)
{
    PinnedFont font;
    Recorder rec;
    const StatusImage img =
        MenuBarImage::makeLabeled(30, QStringLiteral("ab"), 7, plain(), Appearance::Light, rec.fn(), 2);
    // The rect stays in points (band 8, graphic 16 points tall), while the pixels double: 16
    // points are red rows 0 to 31.
    EXPECT_EQ(img.size(), QSizeF(30, 24));
    EXPECT_EQ(img.image.size(), QSize(60, 48));
    EXPECT_EQ(*rec.rect, QRectF(0, 8, 30, 16));
    const std::vector<int> red = inkedRows(img.image, redAt, 0.9);
    ASSERT_FALSE(red.empty());
    EXPECT_EQ(red.front(), 0);
    EXPECT_EQ(red.back(), 31);

    // With no ratio given, the image takes the application's device pixel ratio.
    const StatusImage app = MenuBarImage::make(
        3, plain(), Appearance::Light, [](QPainter&, const QColor&, const QColor&, const QColor&) {});
    EXPECT_EQ(app.image.devicePixelRatio(), qApp->devicePixelRatio());
}

TEST(MenuBarImageSettings, LabelBandFollowsTheGlobalLabelSize)
{
    PinnedFont font;
    zvtest::ScopedXdgHome home;
    UserDefaults::resetStandardForTesting();
    GlobalSettings::resetSharedForTesting();
    for (double size : {5.0, 9.0}) {
        SCOPED_TRACE(size);
        // makeLabeled without a label size reads it from the shared global settings; 5 gives a
        // 6-point band and an 18-point graphic.
        GlobalSettings::shared().setLabelSize(size);
        Recorder rec;
        const StatusImage img =
            MenuBarImage::makeLabeled(30, QStringLiteral("ab"), plain(), Appearance::Light, rec.fn(), 1);
        ASSERT_TRUE(rec.rect);
        EXPECT_EQ(*rec.rect, QRectF(0, size + 1, 30, 24 - (size + 1)));
        EXPECT_EQ(int(inkedRows(img.image, redAt, 0.9).size()), int(24 - (size + 1)));
    }
    // The shared settings would otherwise carry a label size of 9 into later tests.
    GlobalSettings::resetSharedForTesting();
    UserDefaults::resetStandardForTesting();
}

// The label band is drawn once and copied afterwards: the copy must be what
// drawing the text into the band gives, at every pixel ratio and label size.
TEST(MenuBarImagePrepared, CopiedLabelIsTheDrawnLabel)
{
    PinnedFont font;
    const auto noDraw = [](QPainter&, const QRectF&, const QColor&, const QColor&, const QColor&) {};
    struct Case {
        QString label;
        double labelSize;
        qreal ratio;
        double content;
    } cases[] = {
        {QStringLiteral("CPU"), 5, 1, 30},
        {QStringLiteral("MEM"), 7, 2, 8},
        {QStringLiteral("GPU"), 9, 1, 8},
        {QString(40, QLatin1Char('W')), 7, 1, 8},   // cut at the tail
        {QStringLiteral("NET"), 6.5, 1, 20},       // a band between pixels: drawn directly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString() + " " + std::to_string(c.labelSize) + " @" + std::to_string(c.ratio));
        for (int round = 0; round < 2; ++round) { // the first draws the band, the second copies it
            const StatusImage img =
                MenuBarImage::makeLabeled(c.content, c.label, c.labelSize, plain(), Appearance::Light, noDraw, c.ratio);
            // The band is label size plus one point, and W comes from the image, so the reference
            // is shortened to the same width as the label.
            const double W = img.size().width(), H = img.size().height(), band = c.labelSize + 1;
            QImage reference(img.image.size(), QImage::Format_ARGB32_Premultiplied);
            reference.setDevicePixelRatio(c.ratio);
            reference.fill(Qt::transparent);
            {
                QPainter p(&reference);
                p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
                // The same bottom-up flip the images use, so the band at y 0 to band lands on the
                // bottom rows.
                p.translate(0, H);
                p.scale(1, -1);
                const QFont f = MenuBarImage::labelFont(c.labelSize);
                const QString shown = QFontMetricsF(f, &reference).elidedText(c.label, Qt::ElideRight, W);
                MenuBarImage::drawText(p, QRectF(0, 0, W, band), shown, f, kBlue, Qt::AlignCenter);
            }
            // Compared pixel for pixel in both rounds, the drawn one and the copied one.
            EXPECT_EQ(img.image, reference) << "round " << round;
        }
    }
}

TEST(MenuBarImagePrepared, KeyFollowsWhatTheImageTakesFromOutside)
{
    PinnedFont font;
    const auto key = [](const QString& label, double size, const EffAppearance& a, Appearance context, qreal ratio) {
        ImageKey k;
        MenuBarImage::addToKey(k, label, size, a, context, ratio);
        return k.value();
    };
    // The same inputs give the same key, while a change in any single input (label, even by a
    // trailing space, size, ratio, monochrome flag or foreground colour) gives another.
    const std::uint64_t base = key("CPU", 5, plain(), Appearance::Light, 1);
    EXPECT_EQ(key("CPU", 5, plain(), Appearance::Light, 1), base);
    EXPECT_NE(key("CPU ", 5, plain(), Appearance::Light, 1), base);
    EXPECT_NE(key("CPU", 6, plain(), Appearance::Light, 1), base);
    EXPECT_NE(key("CPU", 5, plain(), Appearance::Light, 2), base);
    EXPECT_NE(key("CPU", 5, plain(true), Appearance::Light, 1), base);
    EXPECT_NE(key("CPU", 5, colours(kGreen, QColor(0, 0, 0, 0x1A), kBlue, false), Appearance::Light, 1), base);
    // A dynamic text colour resolves differently in the dark.
    const EffAppearance dynamic =
        colours(kRed, QColor(0, 0, 0, 0x1A), DynamicColor::system(SystemColorName::Label), false);
    // The context changes the key when a dynamic colour resolves differently in it.
    EXPECT_NE(key("CPU", 5, dynamic, Appearance::Light, 1), key("CPU", 5, dynamic, Appearance::Dark, 1));
}

// Texts drawn on every tick come from a kept image of the text: the same
// pixels as drawing it, and no new layout while text, font, colour and place
// repeat. Onto pixels already drawn on, the text is drawn as before.
TEST(MenuBarImageKeptText, SamePixelsAsDrawnTextAndNoLayoutWhenRepeated)
{
    PinnedFont pinned;
    QFont mono(QStringLiteral("DejaVu Sans"));
    // 15 pixels at 96 per inch, which is 11.25 points.
    mono.setPointSizeF(15 * 72.0 / 96.0);
    mono.setWeight(QFont::Medium);
    QFont small = MenuBarImage::labelFont(7);
    small.setWeight(QFont::DemiBold);
    struct Case {
        QString text;
        QFont font;
        QRectF rect;
        int alignment;
        qreal ratio;
        bool underlay; // something drawn under the text first
    } cases[] = {
        {QStringLiteral("-23"), mono, QRectF(0, 3, 24, 18), Qt::AlignRight | Qt::AlignVCenter, 1, false},
        {QStringLiteral("-23"), mono, QRectF(0.5, 2.25, 24, 18), Qt::AlignRight | Qt::AlignVCenter, 2, false},
        {QStringLiteral("A\u266F4"), small, QRectF(3.3, 1.7, 30, 12), Qt::AlignLeft | Qt::AlignVCenter, 1, false},
        {QStringLiteral("440 Hz"), mono, QRectF(1, 0, 30, 20), Qt::AlignCenter, 2, false},  // wider than its rect
        {QStringLiteral("8"), mono, QRectF(30, 4, 10, 16), Qt::AlignLeft | Qt::AlignVCenter, 1, false}, // cut at the edge
        {QStringLiteral(" "), mono, QRectF(2, 2, 10, 16), Qt::AlignCenter, 1, false},        // no ink
        {QStringLiteral("-23"), mono, QRectF(0, 3, 24, 18), Qt::AlignRight | Qt::AlignVCenter, 1, true},
        {QStringLiteral("Music"), small, QRectF(0, 0, 40, 24), Qt::AlignLeft, 1.5, false},  // not a whole ratio
    };
    const double W = 36, H = 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " @" + std::to_string(c.ratio) + (c.underlay ? " over a fill" : ""));
        // Renders one case on a fresh canvas either through the kept text or by drawing it, so the
        // two can be compared pixel for pixel.
        const auto draw = [&](bool kept) {
            return canvas(W, H, c.ratio, [&](QPainter& p) {
                if (c.underlay)
                    p.fillRect(QRectF(0, 0, W, H), QColor(0, 120, 0, 90));
                if (kept)
                    MenuBarImage::drawKeptText(p, c.rect, c.text, c.font, kBlue, c.alignment);
                else
                    MenuBarImage::drawText(p, c.rect, c.text, c.font, kBlue, c.alignment);
            });
        };
        const QImage reference = draw(false);
        EXPECT_EQ(draw(true), reference) << "first";
        const std::uint64_t layouts = MenuBarImage::textLayouts();
        EXPECT_EQ(draw(true), reference) << "again";
        // Reuse is counted only with no underlay and at a whole ratio; the other cases are held to
        // the same pixels only.
        if (!c.underlay && c.ratio == std::round(c.ratio)) {
            EXPECT_EQ(MenuBarImage::textLayouts(), layouts) << "an unchanged text is not laid out again";
        }
    }

    // What is kept outlives a run of this test (--gtest_repeat): what it
    // asks for anew below is what no earlier run asked for.
    static int run = 0;
    ++run;

    // Another colour or place is a new layout.
    const auto once = [&](const QColor& colour, double x) {
        canvas(W, H, 1, [&](QPainter& p) {
            MenuBarImage::drawKeptText(p, QRectF(x, 3, 24, 18), QStringLiteral("-7"), mono, colour, Qt::AlignRight);
        });
    };
    // The blue channel comes from run, so within 256 repeats this colour was never kept before.
    const QColor another(0, 200, run % 256);
    once(kRed, 0);
    // The first kRed draw may reuse text kept in an earlier run, so counting starts after it: a
    // repeat adds nothing, a new colour adds one, and a quarter-point shift adds one more.
    std::uint64_t layouts = MenuBarImage::textLayouts();
    once(kRed, 0);
    EXPECT_EQ(MenuBarImage::textLayouts(), layouts);
    once(another, 0);
    EXPECT_EQ(MenuBarImage::textLayouts(), layouts + 1);
    once(another, 0.25);
    EXPECT_EQ(MenuBarImage::textLayouts(), layouts + 2);

    // Measurements are kept per text and font.
    QFont measured = mono;
    // Word spacing set to run makes the font new in every run, so the first textWidth really
    // measures.
    measured.setWordSpacing(run);
    const double width = MenuBarImage::textWidth(measured, QStringLiteral("8888 Hz"));
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(width, QFontMetricsF(measured, &device).horizontalAdvance(QStringLiteral("8888 Hz")));
    layouts = MenuBarImage::textLayouts();
    EXPECT_EQ(MenuBarImage::textWidth(measured, QStringLiteral("8888 Hz")), width);
    EXPECT_EQ(MenuBarImage::lineHeight(measured), MenuBarImage::lineHeight(measured));
    // The second textWidth and second lineHeight come from kept values; only the first lineHeight
    // is a new layout.
    EXPECT_EQ(MenuBarImage::textLayouts(), layouts + 1); // the first line height only
    // Widths are kept per font too, so the smaller label font measures differently.
    EXPECT_NE(MenuBarImage::textWidth(small, QStringLiteral("8888 Hz")), width);
}
