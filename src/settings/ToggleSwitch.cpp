#include "settings/ToggleSwitch.h"

#include <QPainter>
#include <QSignalBlocker>

ToggleSwitch::ToggleSwitch(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::setCheckedSilently(bool on)
{
    const QSignalBlocker block(this);
    setChecked(on);
}

void ToggleSwitch::setOnSelection(bool onSelection)
{
    if (onSelection == onSelection_)
        return;
    onSelection_ = onSelection;
    update();
}

// Room around the track for the focus ring.
constexpr int kFocusMargin = 3;

QSize ToggleSwitch::sizeHint() const { return {28 + 2 * kFocusMargin, 16 + 2 * kFocusMargin}; }

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(kFocusMargin, kFocusMargin, -kFocusMargin, -kFocusMargin);
    const double radius = track.height() / 2;
    const QColor selection = palette().color(QPalette::Highlight);
    // On the selection colour the "on" track is the selected text's colour
    // with a knob of the selection colour; "off" stays the grey track.
    const QColor on = onSelection_ ? palette().color(QPalette::HighlightedText) : selection;
    QColor fill = isChecked() ? on : palette().color(QPalette::Mid);
    if (!isEnabled())
        fill.setAlphaF(0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);

    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    QColor knobColor = onSelection_ && isChecked() ? selection : QColor(Qt::white);
    if (!isEnabled())
        knobColor.setAlphaF(0.7);
    p.setBrush(knobColor);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        // A ring a pixel clear of the track, so it shows on the "on" colour too
        // (and on the selection colour in the selected text's).
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(onSelection_ ? palette().color(QPalette::HighlightedText) : selection, 2));
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }
}
