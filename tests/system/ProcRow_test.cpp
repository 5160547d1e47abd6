/*
 * Renders ProcRow widgets offscreen into transparent images and checks them by colour: a solid red
 * or blue icon, a black name and a green trailing figure let each part be found by counting pixels
 * in column bands. The tests cover the icon frame and the gap after it, the name being cut short
 * of the figure by kMinGap, the faint placeholder for a missing icon, and the row-wide opacity.
 */
#include "system/ProcRow.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

QIcon solidIcon(const QColor& c)
{
    // The pixmap is 36 pixels square and filled solid, so whatever size the row draws it at, any
    // point inside the icon frame reads back c.
    QPixmap pm(36, 36);
    pm.fill(c);
    return QIcon(pm);
}

QImage render(ProcRow& row, int width)
{
    QPalette pal = row.palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    // Black text on a white window fixes the name's colour, so isDark can tell it apart from the
    // green figure.
    row.setPalette(pal);
    row.resize(width, row.sizeHint().height());
    QImage img(row.size(), QImage::Format_ARGB32_Premultiplied);
    // Starting transparent means whatever the row leaves unpainted keeps alpha 0, which the
    // spacing check after the icon relies on.
    img.fill(Qt::transparent);
    // QWidget::DrawWindowBackground is not among the flags, so the white window colour is not
    // painted, only the row's own drawing.
    row.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Columns [x0, x1) that hold a pixel matching pred.
int countPixels(const QImage& img, int x0, int x1, const std::function<bool(QColor)>& pred)
{
    // Counts every matching pixel in the band over all rows, not columns; the x range is clipped
    // to the image, so bands reaching past either edge are allowed.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x)
            if (pred(img.pixelColor(x, y)))
                ++n;
    return n;
}

bool isGreen(QColor c)
{
    // The thresholds accept the figure colour (0, 160, 0) and reject black text; faint
    // anti-aliased edges below alpha 100 are ignored.
    return c.alpha() > 100 && c.green() > 120 && c.red() < 90 && c.blue() < 90;
}
bool isDark(QColor c)
{
    return c.alpha() > 100 && c.red() < 90 && c.green() < 90 && c.blue() < 90;
}

TEST(ProcRow, LaysOutIconNameAndTrailingFigure)
{
    ProcRow row(ProcStat{42, "Firefox", solidIcon(Qt::red), 12.0}, "12%", QColor(0, 160, 0), 1.0);
    EXPECT_EQ(row.stat().id, 42);
    const QSize hint = row.sizeHint();
    EXPECT_GE(hint.height(), ProcRow::kIconSize);
    const QImage img = render(row, 260);

    // The icon fills its 18-point frame at the left.
    const QColor mid = img.pixelColor(9, img.height() / 2);
    EXPECT_GT(mid.red(), 200);
    EXPECT_LT(mid.green(), 50);
    // Samples two pixels past the icon frame, which must be left unpainted.
    EXPECT_EQ(img.pixelColor(ProcRow::kIconSize + 2, img.height() / 2).alpha(), 0) << "spacing after the icon";
    // The name in the label colour after the icon; the figure in its colour at the right end.
    EXPECT_GT(countPixels(img, 26, 120, isDark), 10);
    EXPECT_EQ(countPixels(img, 26, 200, isGreen), 0);
    EXPECT_GT(countPixels(img, 200, 260, isGreen), 5);
    EXPECT_EQ(countPixels(img, 200, 260, isDark), 0);

    // A longer name asks for more room.
    ProcRow longer(ProcStat{1, "Firefox Web Browser Content Process", {}, 0}, "12%", Qt::green, 1.0);
    EXPECT_GT(longer.sizeHint().width(), hint.width());
}

TEST(ProcRow, LongNameIsCutBeforeTheFigure)
{
    const QString name = "An extremely long process name that cannot possibly fit in the row";
    ProcRow row(ProcStat{7, name, solidIcon(Qt::blue), 0}, "1.5\u2009GB", QColor(0, 160, 0), 1.0);
    const int width = 160;
    const QImage img = render(row, width);
    // Find where the green figure starts; no name pixel may reach within 4 points of it.
    int firstGreen = width;
    // Scans columns left to right and stops at the first that holds any green pixel.
    for (int x = 0; x < width && firstGreen == width; ++x)
        if (countPixels(img, x, x + 1, isGreen) > 0)
            firstGreen = x;
    ASSERT_LT(firstGreen, width);
    // Beyond 100 of 160 shows that the figure keeps its place at the right end although the name
    // wants far more room.
    EXPECT_GT(firstGreen, 100);
    EXPECT_EQ(countPixels(img, firstGreen - ProcRow::kMinGap, width, isDark), 0);
    EXPECT_GT(countPixels(img, 26, firstGreen - ProcRow::kMinGap, isDark), 10);
}

TEST(ProcRow, PlaceholderWithoutIconAndRowOpacity)
{
    ProcRow plain(ProcStat{3, "kworker", {}, 0}, "", Qt::gray, 1.0);
    const QImage img = render(plain, 200);
    EXPECT_GT(countPixels(img, 0, ProcRow::kIconSize, [](QColor c) { return c.alpha() > 0; }), 10)
        << "a faint placeholder stands in for the missing icon";
    // An opaque dark pixel here would be the label colour; the placeholder has to stay fainter.
    EXPECT_EQ(countPixels(img, 0, ProcRow::kIconSize, [](QColor c) { return c.alpha() > 200 && c.red() < 60; }), 0)
        << "the placeholder is faint, not the label colour";

    ProcRow dimmed(ProcStat{4, "Music", solidIcon(Qt::red), 0}, "", Qt::gray, 0.4);
    const QImage d = render(dimmed, 200);
    const QColor c = d.pixelColor(9, d.height() / 2);
    // Opacity 0.4 scales the opaque icon's alpha to about 102 of 255, with 6 allowed for rounding.
    EXPECT_NEAR(c.alpha(), 0.4 * 255, 6);
}

} // namespace
