#pragma once
// Pixel helpers for the drawing tests: offscreen canvases in unflipped
// coordinates and coverage readings.

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <functional>

namespace drawtest {

// A transparent canvas of w × h points at the given pixel ratio; draw gets a
// painter whose origin is at the bottom left, y upwards, as the meters expect.
inline QImage canvas(double w, double h, qreal ratio, const std::function<void(QPainter&)>& draw)
{
    QImage image(int(w * ratio + 0.5), int(h * ratio + 0.5), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(0, h);
    p.scale(1, -1);
    draw(p);
    return image;
}

inline double alphaAt(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).alphaF();
}

// Opacity of pure red ink at a pixel (red over transparent or over blue).
inline double redAt(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c.redF() * c.alphaF();
}

// The pixel ratio-independent count of inked pixels along column x (in points).
inline double columnInk(const QImage& image, int x, const std::function<double(const QImage&, int, int)>& ink)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        sum += ink(image, x, y);
    return sum / image.devicePixelRatio();
}

inline double rowInk(const QImage& image, int y, int x0, int x1,
                     const std::function<double(const QImage&, int, int)>& ink)
{
    double sum = 0;
    for (int x = x0; x < x1; ++x)
        sum += ink(image, x, y);
    return sum / image.devicePixelRatio();
}

// Pins the application font to DejaVu Sans for the lifetime of the object.
class PinnedFont {
public:
    PinnedFont() : old_(QGuiApplication::font())
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        QGuiApplication::setFont(f);
    }
    ~PinnedFont() { QGuiApplication::setFont(old_); }

private:
    QFont old_;
};

} // namespace drawtest
