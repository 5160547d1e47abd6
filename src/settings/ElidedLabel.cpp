/*
 * Lays out the text with QTextLayout at a given width and stops at maxLines_ lines; the last line
 * takes whatever text remains, elided. The same layoutLines call serves painting,
 * height-for-width, visibleLines and the tooltip. The tooltip holds the full text only when the
 * last line had to be cut. New text refreshes geometry, painting and tooltip; a font change
 * refreshes geometry and painting; a resize refreshes the tooltip.
 */
#include "settings/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

// A maxLines below 1 becomes 1.
ElidedLabel::ElidedLabel(int maxLines, QWidget* parent) : QWidget(parent), maxLines_(std::max(1, maxLines))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
    updateToolTip();
}

QStringList ElidedLabel::layoutLines(int width, bool* cut) const
{
    if (cut)
        *cut = false;
    QStringList lines;
    // Empty text or a width of zero or less gives no lines.
    if (text_.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics fm(font());
    QString flat = text_;
    // Line breaks become spaces, so only wrapping splits the text into lines.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == maxLines_ - 1) {
            // The last line we show takes the rest of the text, cut to fit.
            const QString rest = flat.mid(line.textStart()).trimmed();
            lines << fm.elidedText(rest, Qt::ElideRight, width);
            // cut is set only when eliding changed the remaining text.
            if (cut)
                *cut = lines.last() != rest;
            break;
        }
        lines << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList ElidedLabel::visibleLines() const { return layoutLines(width()); }

int ElidedLabel::heightForWidth(int width) const
{
    // Counts at least one line, so empty text still gets one line of height.
    const int n = std::max<qsizetype>(1, layoutLines(width).size());
    return n * QFontMetrics(font()).lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    // Prefers the width of the whole text on one line, capped at 400 pixels.
    const int w = std::min(fm.horizontalAdvance(text_) + 1, 400);
    return {w, heightForWidth(w)};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    // The minimum is one character and an ellipsis wide and one line high.
    return {fm.horizontalAdvance(QStringLiteral("M…")), fm.lineSpacing()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    const int step = QFontMetrics(font()).lineSpacing();
    const QStringList lines = layoutLines(width());
    // Centres the block vertically; when the lines are taller than the widget they start at the
    // top.
    const int top = std::max(0, (height() - int(lines.size()) * step) / 2);
    for (qsizetype i = 0; i < lines.size(); ++i)
        p.drawText(QRect(0, top + int(i) * step, width(), step), int(Qt::AlignLeft | Qt::AlignVCenter), lines[i]);
}

void ElidedLabel::resizeEvent(QResizeEvent*) { updateToolTip(); }

void ElidedLabel::updateToolTip()
{
    bool cut = false;
    layoutLines(width(), &cut);
    setToolTip(cut ? text_ : QString());
}

void ElidedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}
