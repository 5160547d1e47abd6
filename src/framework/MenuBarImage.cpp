#include "framework/MenuBarImage.h"

#include "platform/StatusBar.h"
#include "platform/Symbols.h"
#include "settings/GlobalSettings.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

qreal effectiveRatio(qreal devicePixelRatio)
{
    if (devicePixelRatio > 0)
        return devicePixelRatio;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return app->devicePixelRatio();
    return 1.0;
}

// A fully transparent image of w × h points; widths that are not whole pixels
// round up so the graphic is never cut.
QImage blankImage(double w, double h, qreal ratio)
{
    const int pw = std::max(1, int(std::ceil(w * ratio - 1e-6)));
    const int ph = std::max(1, int(std::ceil(h * ratio - 1e-6)));
    QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// The one transform from the unflipped drawing coordinates to the image's.
void beginUnflipped(QPainter& painter, double height)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.translate(0, height);
    painter.scale(1, -1);
}

// Text is drawn and measured against an image, so both use the image's
// 96-dpi logical resolution whatever the screen says.
const QPaintDevice* measuringDevice()
{
    static const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return &device;
}

// The label's font, its measured width and its elided text for the last
// image width, kept per label: measuring and eliding lay the text out, which
// costs more than drawing the rest of an image every tick.
struct LabelLayout {
    QString label;
    double labelSize = 0;
    QFont base; // the application font it was made from
    QFont font;
    double width = 0; // label width in points, capped
    double elidedFor = -1;
    QString shown;
    // The drawn label band, for the last few widths and colours.
    struct Drawn {
        QImage image;
        double width = 0;
        QRgba64 color;
    };
    std::vector<Drawn> drawn;
};

bool whole(double v) { return std::abs(v - std::round(v)) < 1e-6; }

// The label band drawn once into an image of its own, as drawText would draw
// it into the band; empty when the band does not lie on whole pixels.
const QImage* preparedLabel(LabelLayout& layout, double W, double band, double bandTop, const QColor& color,
                            qreal ratio)
{
    if (!whole(W * ratio) || !whole(band * ratio) || !whole(bandTop * ratio))
        return nullptr;
    for (const LabelLayout::Drawn& d : layout.drawn)
        if (d.width == W && d.color == color.rgba64() && d.image.devicePixelRatio() == ratio)
            return &d.image;
    constexpr size_t kKept = 4; // a label shared by a few modules in different colours
    if (layout.drawn.size() >= kKept)
        layout.drawn.erase(layout.drawn.begin());
    QImage image(int(std::lround(W * ratio)), int(std::lround(band * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        p.setFont(layout.font);
        p.setPen(color);
        p.drawText(QRectF(0, 0, W, band), Qt::AlignCenter, layout.shown);
    }
    layout.drawn.push_back({std::move(image), W, color.rgba64()});
    return &layout.drawn.back().image;
}

LabelLayout& labelLayout(const QString& label, double labelSize)
{
    constexpr size_t kEntries = 16; // a few modules, each with one label
    static std::vector<LabelLayout> cache = [] {
        std::vector<LabelLayout> v;
        v.reserve(kEntries); // entries never move, so a returned reference stays valid
        return v;
    }();
    static size_t next = 0;
    const QFont base = QGuiApplication::font();
    for (LabelLayout& entry : cache)
        if (entry.labelSize == labelSize && entry.label == label && entry.base == base)
            return entry;
    LabelLayout fresh;
    fresh.label = label;
    fresh.labelSize = labelSize;
    fresh.base = base;
    fresh.font = MenuBarImage::labelFont(labelSize);
    const double measured = QFontMetricsF(fresh.font, measuringDevice()).horizontalAdvance(label);
    fresh.width = std::min(std::ceil(measured) + 1, MenuBarImage::kLabelWidthLimit);
    if (cache.size() < kEntries) {
        cache.push_back(std::move(fresh));
        return cache.back();
    }
    LabelLayout& slot = cache[next];
    next = (next + 1) % kEntries;
    slot = std::move(fresh);
    return slot;
}

std::uint64_t layouts = 0;

// A small kept set that replaces its oldest entry when full: the few texts,
// fonts and places a handful of modules draw.
template <class Entry, size_t kEntries>
struct KeptSet {
    std::vector<Entry> entries;
    size_t next = 0;
    template <class Match>
    Entry* find(Match&& match)
    {
        for (Entry& e : entries)
            if (match(e))
                return &e;
        return nullptr;
    }
    Entry& add(Entry entry)
    {
        if (entries.size() < kEntries) {
            entries.push_back(std::move(entry));
            return entries.back();
        }
        Entry& slot = entries[next];
        next = (next + 1) % kEntries;
        slot = std::move(entry);
        return slot;
    }
};

struct MeasuredText {
    QFont font;
    QString text;
    double width = 0;
};

struct MeasuredFont {
    QFont font;
    double height = 0;
};

// A text as drawText drew it onto a clear image of one size: the pixels it
// touched, cut out, and where they go.
struct DrawnText {
    QString text;
    QFont font;
    QRgba64 color;
    QRectF rect;
    int alignment = 0;
    int hints = 0;
    QTransform transform; // the painter's device transform
    QSize deviceSize;     // the image drawn into
    qreal ratio = 1;
    QImage ink;           // empty when the text touched no pixel
    QPoint at;            // the ink's top left in device pixels
};

// The bounding box of the pixels that are not fully transparent.
QRect inkBounds(const QImage& image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

bool clearUnder(const QImage& image, const QRect& area)
{
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (line[x] != 0)
                return false;
    }
    return true;
}

double sanitizedWidth(double w)
{
    // A NaN or infinite width would make an image of undefined size.
    if (!std::isfinite(w) || w < 1)
        return 1;
    return w;
}

} // namespace

qreal MenuBarImage::pixelRatio(qreal devicePixelRatio) { return effectiveRatio(devicePixelRatio); }

void MenuBarImage::addToKey(ImageKey& key, const QString& label, double labelSize, const EffAppearance& appearance,
                            Appearance context, qreal devicePixelRatio)
{
    const Colors colors = MenuBarImage::colors(appearance, context);
    key.add(colors.fg).add(colors.text).add(colors.track).add(appearance.monochrome);
    key.add(effectiveRatio(devicePixelRatio)).add(double(StatusBar::thickness()));
    key.add(QStringView(label)).add(labelSize);
    if (!label.isEmpty()) {
        const QFont font = QGuiApplication::font();
        key.add(QStringView(font.family())).add(font.pointSizeF()).add(font.pixelSize()).add(int(font.style()));
    }
}

MenuBarImage::Colors MenuBarImage::colors(const EffAppearance& appearance, Appearance context)
{
    DrawingAppearanceScope scope(context);
    return resolve(appearance);
}

MenuBarImage::Colors MenuBarImage::resolve(const EffAppearance& appearance)
{
    const QColor background = appearance.background.resolved();
    const double alpha = background.isValid() ? background.toRgb().alphaF() : 0.1;
    if (appearance.monochrome) {
        QColor track(Qt::black);
        track.setAlphaF(float(alpha));
        return {QColor(Qt::black), QColor(Qt::black), track};
    }
    return {appearance.foreground.resolved(), appearance.text.resolved(), background};
}

QFontMetricsF MenuBarImage::metrics(const QFont& font)
{
    return QFontMetricsF(font, measuringDevice());
}

StatusImage MenuBarImage::symbolTemplate(const QString& symbol, double width, const QRectF& rect,
                                         qreal devicePixelRatio)
{
    const double H = StatusBar::thickness();
    const qreal ratio = effectiveRatio(devicePixelRatio);
    QImage image = blankImage(sanitizedWidth(width), H, ratio);
    const QIcon icon = Symbols::icon(symbol);
    if (!icon.isNull()) {
        QImage glyph = icon.pixmap(rect.size().toSize(), ratio).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter tint(&glyph);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(glyph.rect(), Qt::black);
        }
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // rect is unflipped: its y counts from the bottom.
        painter.drawImage(QRectF(rect.x(), H - rect.y() - rect.height(), rect.width(), rect.height()), glyph);
    }
    return {image, true};
}

QFont MenuBarImage::labelFont(double labelSize)
{
    QFont font = QGuiApplication::font();
    // A point here is one logical pixel; Qt's points are 96/72 of that.
    font.setPointSizeF(labelSize * 72.0 / 96.0);
    font.setWeight(QFont::Medium);
    return font;
}

void MenuBarImage::drawText(QPainter& painter, const QRectF& rect, const QString& text,
                            const QFont& font, const QColor& color, int alignment)
{
    painter.save();
    // Mirror about the rectangle's middle so the glyphs stand upright in place.
    painter.translate(0, rect.top() + rect.bottom());
    painter.scale(1, -1);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, alignment, text);
    painter.restore();
}

std::uint64_t MenuBarImage::textLayouts() { return layouts; }

double MenuBarImage::textWidth(const QFont& font, const QString& text)
{
    static KeptSet<MeasuredText, 32> kept;
    if (const MeasuredText* m = kept.find([&](const MeasuredText& e) { return e.text == text && e.font == font; }))
        return m->width;
    ++layouts;
    const double width = QFontMetricsF(font, measuringDevice()).horizontalAdvance(text);
    kept.add({font, text, width});
    return width;
}

double MenuBarImage::lineHeight(const QFont& font)
{
    static KeptSet<MeasuredFont, 16> kept;
    if (const MeasuredFont* m = kept.find([&](const MeasuredFont& e) { return e.font == font; }))
        return m->height;
    ++layouts;
    const double height = QFontMetricsF(font, measuringDevice()).height();
    kept.add({font, height});
    return height;
}

void MenuBarImage::drawKeptText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                                const QColor& color, int alignment)
{
    // Copying the text's pixels gives what drawing it gives only onto clear
    // pixels, at whole-pixel places, in the painter's plain state.
    QPaintDevice* device = painter.device();
    QImage* image = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const qreal ratio = image ? image->devicePixelRatio() : 0;
    const bool plain = image && ratio == std::round(ratio) && ratio >= 1 && !painter.hasClipping()
                       && !painter.viewTransformEnabled()
                       && painter.opacity() == 1 && painter.compositionMode() == QPainter::CompositionMode_SourceOver
                       && image->format() == QImage::Format_ARGB32_Premultiplied;
    if (!plain) {
        ++layouts;
        drawText(painter, rect, text, font, color, alignment);
        return;
    }
    const QTransform world = painter.worldTransform();
    const QTransform transform = painter.deviceTransform();
    const int hints = int(painter.renderHints());

    static KeptSet<DrawnText, 16> kept;
    const QRgba64 rgba = color.rgba64();
    const DrawnText* drawn = kept.find([&](const DrawnText& e) {
        return e.rect == rect && e.transform == transform && e.alignment == alignment && e.hints == hints
               && e.color == rgba && e.deviceSize == image->size() && e.ratio == ratio && e.text == text
               && e.font == font;
    });
    if (!drawn) {
        ++layouts;
        // Drawn by drawText with the same transform into a clear image of the same size.
        QImage full(image->size(), QImage::Format_ARGB32_Premultiplied);
        full.setDevicePixelRatio(ratio);
        full.setDotsPerMeterX(image->dotsPerMeterX());
        full.setDotsPerMeterY(image->dotsPerMeterY());
        full.fill(Qt::transparent);
        {
            QPainter p(&full);
            p.setRenderHints(QPainter::RenderHints(hints));
            p.setWorldTransform(world);
            drawText(p, rect, text, font, color, alignment);
        }
        const QRect ink = inkBounds(full);
        QImage cut;
        if (!ink.isEmpty()) {
            cut = full.copy(ink);
            cut.setDevicePixelRatio(ratio);
        }
        drawn = &kept.add({text, font, rgba, rect, alignment, hints, transform, image->size(), ratio, cut,
                           ink.topLeft()});
    }
    if (drawn->ink.isNull())
        return;
    if (!clearUnder(*image, QRect(drawn->at, drawn->ink.size()))) {
        ++layouts;
        drawText(painter, rect, text, font, color, alignment);
        return;
    }
    painter.resetTransform();
    painter.drawImage(QPointF(drawn->at.x() / ratio, drawn->at.y() / ratio), drawn->ink);
    painter.setWorldTransform(world);
}

StatusImage MenuBarImage::makeLabeled(double contentWidth, const QString& label,
                                      const EffAppearance& appearance, Appearance context,
                                      const LabeledDraw& draw, qreal devicePixelRatio)
{
    return makeLabeled(contentWidth, label, GlobalSettings::shared().labelSize(), appearance,
                       context, draw, devicePixelRatio);
}

// The widths of a labelled image: its graphic's and the whole image's.
struct MenuBarImage::LabeledLayout {
    double content = 0;
    double width = 1;
    LabelLayout* label = nullptr; // null without label
};

MenuBarImage::LabeledLayout MenuBarImage::labeledLayout(double contentWidth, const QString& label, double labelSize)
{
    LabeledLayout L;
    L.content = contentWidth;
    double W = std::max(contentWidth, 0.0);
    if (!label.isEmpty()) {
        L.label = &labelLayout(label, labelSize);
        W = std::max(contentWidth, L.label->width);
    }
    L.width = sanitizedWidth(std::max(W, 1.0));
    return L;
}

StatusImage MenuBarImage::makeLabeled(double contentWidth, const QString& label, double labelSize,
                                      const EffAppearance& appearance, Appearance context,
                                      const LabeledDraw& draw, qreal devicePixelRatio)
{
    const LabeledLayout L = labeledLayout(contentWidth, label, labelSize);
    QImage image = blankImage(L.width, StatusBar::thickness(), effectiveRatio(devicePixelRatio));
    paintLabeled(image, L, label, labelSize, appearance, context, draw);
    return {image, appearance.monochrome};
}

bool MenuBarImage::redrawLabeled(QImage& image, const QRect& pixels, double contentWidth, const QString& label,
                                 double labelSize, const EffAppearance& appearance, Appearance context,
                                 const LabeledDraw& draw)
{
    const qreal ratio = image.devicePixelRatio();
    const LabeledLayout L = labeledLayout(contentWidth, label, labelSize);
    // Only a clip on whole pixels leaves the pixels inside it as a full drawing makes them.
    if (image.isNull() || ratio != std::round(ratio) || image.format() != QImage::Format_ARGB32_Premultiplied
        || image.size() != blankImage(L.width, StatusBar::thickness(), ratio).size())
        return false;
    const QRect area = pixels.intersected(image.rect());
    if (area.isEmpty())
        return true;
    paintLabeled(image, L, label, labelSize, appearance, context, draw, &area);
    return true;
}

void MenuBarImage::paintLabeled(QImage& image, const LabeledLayout& L, const QString& label, double labelSize,
                                const EffAppearance& appearance, Appearance context, const LabeledDraw& draw,
                                const QRect* area)
{
    const double cw = L.content;
    const double W = L.width;
    const double H = StatusBar::thickness();
    QPainter painter(&image);
    if (area) {
        const qreal ratio = image.devicePixelRatio();
        const QRectF clip(area->x() / ratio, area->y() / ratio, area->width() / ratio, area->height() / ratio);
        painter.setClipRect(clip);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(clip, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    beginUnflipped(painter, H);
    DrawingAppearanceScope scope(context);
    const Colors colors = resolve(appearance);
    const double x = std::round((W - cw) / 2);
    if (label.isEmpty()) {
        draw(painter, QRectF(x, 0, cw, H), colors.fg, colors.text, colors.track);
        return;
    }
    LabelLayout* layout = L.label;
    const double band = labelSize + 1;
    painter.save();
    draw(painter, QRectF(x, band, cw, H - band), colors.fg, colors.text, colors.track);
    painter.restore();
    if (layout->elidedFor != W) {
        layout->shown = QFontMetricsF(layout->font, measuringDevice()).elidedText(label, Qt::ElideRight, W);
        layout->elidedFor = W;
        layout->drawn.clear();
    }
    const qreal ratio = image.devicePixelRatio();
    if (const QImage* drawn = preparedLabel(*layout, W, band, H - band, colors.text, ratio)) {
        painter.save();
        painter.resetTransform(); // the image's own coordinates: the band is at the bottom
        painter.drawImage(QPointF(0, H - band), *drawn);
        painter.restore();
    } else {
        drawText(painter, QRectF(0, 0, W, band), layout->shown, layout->font, colors.text, Qt::AlignCenter);
    }
}

StatusImage MenuBarImage::make(double width, const EffAppearance& appearance, Appearance context,
                               const Draw& draw, qreal devicePixelRatio)
{
    const double H = StatusBar::thickness();
    const double W = sanitizedWidth(std::max(width, 1.0));
    QImage image = blankImage(W, H, effectiveRatio(devicePixelRatio));
    {
        QPainter painter(&image);
        beginUnflipped(painter, H);
        DrawingAppearanceScope scope(context);
        const Colors colors = resolve(appearance);
        draw(painter, colors.fg, colors.text, colors.track);
    }
    return {image, appearance.monochrome};
}
