/*
 * Builds the widgets that the usage popovers assemble into account sections. Label draws its own
 * text, cut with an ellipsis to the current contents width, and works out its colour again
 * whenever its palette or parent changes, so it follows the appearance. Capsule reuses that
 * drawing over a rounded background, and UsageBar paints a track with a clamped fill. The free
 * functions combine these pieces into rows and stacks and return widgets without a parent, which
 * the caller's layout then adopts.
 */
#include "usage/UsagePopoverParts.h"

#include "framework/Dot.h"
#include "settings/ColorHex.h"
#include "system/SystemPopoverParts.h"
#include "usage/claude/ClaudeCodeUsage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace UsagePopoverParts {

using SystemPopoverParts::appearanceOf;

// The plain-text format stops markup in the text from being interpreted. The recolor call at the
// end applies the style's colour for the appearance this widget currently sees.
Label::Label(const QString& text, const QFont& font, SystemColorName style, QWidget* parent)
    : QLabel(parent), style_(style)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
    recolor();
}

// This variant takes a fixed colour, so style_ stays empty and recolor always falls back to
// color_.
Label::Label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QLabel(parent), color_(color)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
    recolor();
}

// Only the width drops to zero; the height stays QLabel's own, so a row is never shorter than one
// line.
QSize Label::minimumSizeHint() const
{
    // May shrink to nothing: the ellipsis takes over.
    return QSize(0, QLabel::minimumSizeHint().height());
}

QString Label::shownText() const
{
    // The text is cut to fit contentsRect, so margins such as Capsule's 5 px on each side reduce
    // the room. For example, a text 80 px wide in a 60 px contents rect comes back cut, with a
    // trailing ellipsis.
    const QRect r = contentsRect();
    return fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
}

void Label::paintEvent(QPaintEvent*)
{
    // This replaces QLabel's own drawing. It draws the cut text on a single line, with the label's
    // alignment, in the WindowText colour that recolor keeps current.
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

void Label::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // The tooltip holds the full text only while the drawn text differs from it, meaning the width
    // forced an ellipsis. The tooltip is cleared once a resize makes the label wide enough again.
    setToolTip(shownText() == text() ? QString() : text());
}

void Label::changeEvent(QEvent* event)
{
    // A parent change can place the label under a different appearance, and a palette change may
    // mean the appearance switched. In both cases the colour is worked out again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        recolor();
    QLabel::changeEvent(event);
}

void Label::recolor()
{
    // style_ holds a value only when the label was built with the system-style constructor.
    const QColor c = style_ ? SystemColors::color(*style_, appearanceOf(this)) : color_;
    if (palette().color(QPalette::WindowText) == c)
        return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    // Setting the palette sends a PaletteChange; the check above ends it.
    setPalette(p);
}

UsageBar::UsageBar(double fraction, const QColor& color, double height, QWidget* parent)
    : QWidget(parent), fraction_(fraction), color_(color)
{
    // The height rounds up to whole pixels, so 4.5 becomes 5, while the width expands with the
    // layout.
    setFixedHeight(int(std::ceil(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double UsageBar::fillWidth(double fraction, double width)
{
    // NaN fails the comparison with 0, so it draws empty; +infinity draws full and -infinity
    // empty. Finite values are clamped, so 1.3 fills the whole width and -0.2 fills none.
    const double share = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : (fraction > 0 ? 1.0 : 0.0);
    return width * share;
}

void UsageBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // A radius of half the height turns both ends into semicircles.
    const double radius = r.height() / 2;
    // The track colour is resolved on every paint, so it follows the appearance without any stored
    // state.
    QColor track = SystemColors::color(SystemColorName::Label, appearanceOf(this));
    track.setAlphaF(0.1f);
    QPainterPath trackPath;
    trackPath.addRoundedRect(r, radius, radius);
    p.fillPath(trackPath, track);
    const double fill = fillWidth(fraction_, r.width());
    // Nothing is drawn over the track for a zero share, such as from a NaN or negative fraction.
    if (fill <= 0)
        return;
    QPainterPath fillPath;
    fillPath.addRoundedRect(QRectF(r.x(), r.y(), fill, r.height()), radius, radius);
    p.fillPath(fillPath, color_);
}

Capsule::Capsule(const QString& text, QWidget* parent)
    : Label(text, textFont(9), SystemColorName::SecondaryLabel, parent)
{
    // The margins keep the text clear of the rounded ends, and the ellipsis cut happens inside
    // them.
    setContentsMargins(5, 1, 5, 1);
    setAlignment(Qt::AlignCenter);
}

void Capsule::paintEvent(QPaintEvent* event)
{
    {
        // The painter is scoped so that it ends before Label::paintEvent opens its own painter on
        // the same widget.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor back = SystemColors::color(SystemColorName::SecondaryLabel, appearanceOf(this));
        back.setAlphaF(0.15f);
        const QRectF r(rect());
        QPainterPath path;
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(path, back);
    }
    Label::paintEvent(event);
}

QFont textFont(double points, QFont::Weight weight, bool digits)
{
    // The font starts from the shared popover font at the given size and weight; for digits only
    // the family changes.
    QFont f = SystemPopoverParts::font(points, weight);
    // DejaVu Sans draws every digit at one width.
    if (digits)
        f.setFamily(QStringLiteral("DejaVu Sans"));
    return f;
}

QColor accountColor(const QString& colorHex, SystemColorName fallback, Appearance appearance)
{
    // A string that ColorHex::parse rejects falls back to the system colour for the given
    // appearance.
    return ColorHex::parse(colorHex).value_or(SystemColors::color(fallback, appearance));
}

QString dollars(double amount)
{
    // The output always has two decimals, so NaN or infinity gives $0.00.
    return QString::asprintf("$%.2f", std::isfinite(amount) ? amount : 0.0);
}

QString wholePart(double value)
{
    constexpr double limit = 9.2e18; // inside the 64-bit range
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Clamping before the cast keeps the value within long long, and trunc drops the fraction
    // toward zero, so -3.7 gives -3.
    return QString::number(static_cast<long long>(std::trunc(std::clamp(value, -limit, limit))));
}

QWidget* stack(int spacing, std::initializer_list<QWidget*> children)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Null children are skipped, so callers can pass optional pieces inline. The zero margins
    // leave only the given spacing between them.
    for (QWidget* child : children)
        if (child)
            layout->addWidget(child);
    return box;
}

QWidget* sectionHeader(const QString& label, const QColor& color, QWidget* trailing)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new Dot(color, 8), 0, Qt::AlignVCenter);
    auto* name = new Label(label, textFont(12, QFont::DemiBold), SystemColorName::Label);
    name->setObjectName(QStringLiteral("accountLabel"));
    layout->addWidget(name, 0, Qt::AlignVCenter);
    // The stretch pushes `trailing` to the right edge. The name keeps its preferred width and only
    // shrinks to an ellipsis when the row is too narrow.
    layout->addStretch(1);
    if (trailing)
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

QWidget* percentRow(const QString& title, double fraction, const QColor& color)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Label(title, textFont(11, QFont::Medium), SystemColorName::Label));
    layout->addStretch(1);
    // The percentage text comes from SystemPopoverParts::percentText and uses the equal-width
    // digit font.
    auto* percent = new Label(SystemPopoverParts::percentText(fraction), textFont(11, QFont::Medium, true), color);
    percent->setObjectName(QStringLiteral("percentage"));
    layout->addWidget(percent);
    return row;
}

QWidget* tokenBlock(const QString& caption, const TokenUsage& tokens, const QColor& color)
{
    auto* figures = new QWidget;
    auto* row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The three figures always appear in this order, each formatted by ClaudeCodeUsage::format
    // with its name underneath in the small secondary style.
    const std::pair<const char*, qint64> stats[] = {
        {"Today", tokens.today}, {"Week", tokens.week}, {"All time", tokens.allTime}};
    for (const auto& [name, value] : stats) {
        auto* count = new Label(ClaudeCodeUsage::format(value), textFont(11, QFont::Medium, true), color);
        count->setObjectName(QStringLiteral("tokenFigure"));
        QWidget* stat = stack(1, {count, new Label(QString::fromLatin1(name), textFont(8), SystemColorName::SecondaryLabel)});
        // Equal shares of the row, whatever the figures' widths.
        stat->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // With an Ignored horizontal policy and stretch 1 on each, a 240 px row splits into three
        // 80 px columns.
        row->addWidget(stat, 1);
    }
    QLabel* title = SystemPopoverParts::caption(caption, 8);
    // Forcing plain text keeps markup in the caption from being interpreted, just as in Label.
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("tokenCaption"));
    return stack(3, {title, figures});
}

} // namespace UsagePopoverParts
