/*
 * Paints one process row by hand: the icon or a placeholder at the left, the name elided to fit,
 * and the trailing figure right-aligned. sizeHint and paintEvent use the same fonts and constants,
 * so they agree on how much room the name gets.
 */
#include "system/ProcRow.h"

#include "platform/Symbols.h"
#include "platform/SystemColors.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <algorithm>

namespace {

// A point is one logical pixel; Qt's points are 96/72 of that.
QFont sized(QFont font, double points)
{
    // For example, 11 becomes a Qt point size of 8.25.
    font.setPointSizeF(points * 72.0 / 96.0);
    return font;
}

Appearance appearanceOf(const QWidget* w)
{
    // A window colour with lightness below 128 counts as dark; for example, lightness 100 gives
    // Dark.
    return w->palette().color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

// The faint "no application" placeholder: the dashed-app symbol tinted in the tertiary label colour.
void drawPlaceholder(QPainter& p, const QRect& frame, const QColor& tint, qreal dpr)
{
    const QIcon symbol = Symbols::icon(QStringLiteral("app.dashed"));
    QPixmap pm = symbol.isNull() ? QPixmap() : symbol.pixmap(frame.size(), dpr);
    if (!pm.isNull()) {
        // The pixmap is converted to a premultiplied image the painter can composite into.
        QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tp(&img);
        // SourceIn keeps the symbol's alpha and replaces its colours with the tint, so only the
        // shape is left.
        tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tp.fillRect(img.rect(), tint);
        tp.end();
        p.drawImage(frame, img);
        return;
    }
    // No symbol at all: draw the dashed rounded square ourselves.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(tint, 1.2, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The 1.5 inset keeps the 1.2-wide pen inside the frame; the corners have a radius of 4.
    p.drawRoundedRect(QRectF(frame).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    p.restore();
}

} // namespace

ProcRow::ProcRow(ProcStat stat, QString trailing, QColor color, double opacity, QWidget* parent)
    : QWidget(parent), stat_(std::move(stat)), trailing_(std::move(trailing)), color_(color), opacity_(opacity)
{
    // The height is fixed at sizeHint's height, while the width stretches with the list.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Names come from outside (command lines, sound streams): shown as typed, never as markup.
    setToolTip(Qt::convertFromPlainText(stat_.name, Qt::WhiteSpaceNoWrap));
}

QFont ProcRow::nameFont() const
{
    return sized(QApplication::font(), 11);
}

QFont ProcRow::trailingFont() const
{
    // Digits of equal width, so figures in a column line up.
    QFont f(QStringLiteral("DejaVu Sans"));
    return sized(f, 10);
}

int ProcRow::trailingWidth() const
{
    // An empty figure takes no width, which also keeps paintEvent from drawing it.
    return trailing_.isEmpty() ? 0 : QFontMetrics(trailingFont()).horizontalAdvance(trailing_);
}

QSize ProcRow::sizeHint() const
{
    const QFontMetrics name(nameFont());
    // The row is as tall as the tallest of the icon and the two font line heights.
    const int h = std::max({kIconSize, name.height(), QFontMetrics(trailingFont()).height()});
    // For a name 100 px wide and a figure 30 px wide: 18+8+100+8+4+8+30 = 176.
    const int w = kIconSize + kSpacing + name.horizontalAdvance(stat_.name) + kSpacing + kMinGap + kSpacing + trailingWidth();
    return {w, h};
}

QSize ProcRow::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // The minimum leaves no width for the name, so the row can shrink until the name vanishes
    // without cutting the icon or the figure; with a figure of 30 px this is 76.
    return {kIconSize + kSpacing + kSpacing + kMinGap + kSpacing + trailingWidth(), hint.height()};
}

void ProcRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Out-of-range opacities are clamped to 0…1 rather than passed to the painter.
    p.setOpacity(std::clamp(opacity_, 0.0, 1.0));
    const Appearance appearance = appearanceOf(this);
    const int h = height();

    // The icon is centred vertically in the row.
    const QRect iconFrame(0, (h - kIconSize) / 2, kIconSize, kIconSize);
    if (!stat_.icon.isNull())
        stat_.icon.paint(&p, iconFrame, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    else
        drawPlaceholder(p, iconFrame, SystemColors::color(SystemColorName::TertiaryLabel, appearance), devicePixelRatioF());

    const int tw = trailingWidth();
    const int nameLeft = kIconSize + kSpacing;
    // The name ends before the gaps reserved for the figure; on a row too narrow, nameRight is not
    // past nameLeft and no name is drawn.
    const int nameRight = width() - tw - kSpacing - kMinGap - kSpacing;
    if (nameRight > nameLeft) {
        const QFont nf = nameFont();
        p.setFont(nf);
        p.setPen(palette().color(QPalette::WindowText));
        // The name is cut with an ellipsis to the width that remains.
        const QString shown = QFontMetrics(nf).elidedText(stat_.name, Qt::ElideRight, nameRight - nameLeft);
        p.drawText(QRect(nameLeft, 0, nameRight - nameLeft, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

    if (tw > 0) {
        p.setFont(trailingFont());
        p.setPen(color_);
        p.drawText(QRect(width() - tw, 0, tw, h), Qt::AlignRight | Qt::AlignVCenter, trailing_);
    }
}
