#pragma once
// Builds status-item images: one size rule, one label style and one treatment
// of colours and of the monochrome mode for every module.
//
// Drawing routines get a painter whose coordinates are unflipped: the origin
// is at the image's bottom left and y grows upwards, one unit per point.

#include "framework/StatusImage.h"
#include "framework/StatusImageMemo.h"
#include "platform/SystemColors.h"
#include "settings/EffAppearance.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>

class QPainter;

class MenuBarImage {
public:
    // Draws the graphic inside rect with the colours fg (graphic), text and track.
    using LabeledDraw = std::function<void(QPainter& painter, const QRectF& rect, const QColor& fg,
                                           const QColor& text, const QColor& track)>;
    // Lays out its own drawing within the whole image.
    using Draw = std::function<void(QPainter& painter, const QColor& fg, const QColor& text,
                                    const QColor& track)>;

    // An image contentWidth wide (wider when the label needs it, at most 120 points
    // for the label, at least 1) and the status-bar height, with the label centred
    // under the graphic in a band GlobalSettings' labelSize + 1 points high.
    // context is the appearance the dynamic colours resolve against.
    // devicePixelRatio 0 means the application's.
    static StatusImage makeLabeled(double contentWidth, const QString& label,
                                   const EffAppearance& appearance, Appearance context,
                                   const LabeledDraw& draw, qreal devicePixelRatio = 0);
    // The same with the label size given instead of read from GlobalSettings.
    static StatusImage makeLabeled(double contentWidth, const QString& label, double labelSize,
                                   const EffAppearance& appearance, Appearance context,
                                   const LabeledDraw& draw, qreal devicePixelRatio = 0);

    // Draws again the device pixels `pixels` of an image makeLabeled made
    // with these arguments, exactly as makeLabeled would draw them, and leaves
    // the rest: for a picture that changed in a part only. False (the image
    // untouched) unless the image has the size makeLabeled would give it, at
    // a whole pixel ratio.
    static bool redrawLabeled(QImage& image, const QRect& pixels, double contentWidth, const QString& label,
                              double labelSize, const EffAppearance& appearance, Appearance context,
                              const LabeledDraw& draw);

    // An image width wide (at least 1) and the status-bar height, without label band.
    static StatusImage make(double width, const EffAppearance& appearance, Appearance context,
                            const Draw& draw, qreal devicePixelRatio = 0);

    // Adds to key what an image takes from outside its drawing routine: the
    // label, its size and font, the colours as they resolve, the pixel ratio.
    static void addToKey(ImageKey& key, const QString& label, double labelSize, const EffAppearance& appearance,
                         Appearance context, qreal devicePixelRatio);
    // The pixel ratio of an image made with devicePixelRatio (0: the application's).
    static qreal pixelRatio(qreal devicePixelRatio);

    // The label font: the application font at labelSize points, medium weight.
    static QFont labelFont(double labelSize);

    // Text metrics at the images' 96-dpi logical resolution, whatever the screen says.
    static QFontMetricsF metrics(const QFont& font);

    // A template image width wide and the status-bar height holding the
    // opacity of a system symbol drawn into rect (unflipped coordinates);
    // blank when the symbol is missing.
    static StatusImage symbolTemplate(const QString& symbol, double width, const QRectF& rect,
                                      qreal devicePixelRatio = 0);

    // Draws text upright into rect, given in the unflipped coordinates of a
    // painter set up by this class.
    static void drawText(QPainter& painter, const QRectF& rect, const QString& text,
                         const QFont& font, const QColor& color, int alignment);

    // The same pixels as drawText, from a kept image of the text while the
    // text, font, colour, rectangle size, alignment and its place within a
    // pixel repeat: drawn with the painter's transform, at a whole pixel
    // ratio, onto a part of an image nothing has been drawn on yet. Anywhere
    // else the text is drawn directly.
    static void drawKeptText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                             const QColor& color, int alignment);
    // A text's advance and a font's line height at the images' resolution,
    // kept per text and font.
    static double textWidth(const QFont& font, const QString& text);
    static double lineHeight(const QFont& font);
    // How many times text was laid out (measured or drawn anew) by the kept
    // forms above: an image whose texts did not change lays out none (tests).
    static std::uint64_t textLayouts();

    static constexpr double kLabelWidthLimit = 120.0;

    // The three colours handed to drawing routines, resolved against context.
    struct Colors {
        QColor fg;
        QColor text;
        QColor track;
    };
    static Colors colors(const EffAppearance& appearance, Appearance context);

private:
    static Colors resolve(const EffAppearance& appearance);
    struct LabeledLayout;
    static LabeledLayout labeledLayout(double contentWidth, const QString& label, double labelSize);
    static void paintLabeled(QImage& image, const LabeledLayout& layout, const QString& label, double labelSize,
                             const EffAppearance& appearance, Appearance context, const LabeledDraw& draw,
                             const QRect* area = nullptr);
};
