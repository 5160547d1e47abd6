/*
 * A widget of fixed size that paints an antialiased filled circle with no outline in one colour.
 */
#include "framework/Dot.h"

#include <QPainter>

Dot::Dot(const QColor& color, int diameter, QWidget* parent) : QWidget(parent), color_(color)
{
    setFixedSize(diameter, diameter);
}

void Dot::setColor(const QColor& color)
{
    // Skips the repaint when the colour is unchanged.
    if (color == color_)
        return;
    color_ = color;
    update();
}

void Dot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(QRectF(rect()));
}
