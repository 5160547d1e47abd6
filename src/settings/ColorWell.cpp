/*
 * Draws a button as a rounded frame around a colour swatch, with a checkerboard under translucent
 * colours, a focus ring and a grey veil when disabled. A click opens one QColorDialog per well.
 * The choice comes out only through colorPicked: the well does not change color_ itself, so the
 * owner must call setColor to show the new colour.
 */
#include "settings/ColorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QPainterPath>

ColorWell::ColorWell(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent)
{
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &ColorWell::openDialog);
}

void ColorWell::setColor(const QColor& color)
{
    // Setting the same colour again skips the repaint.
    if (color == color_)
        return;
    color_ = color;
    update();
}

QColorDialog* ColorWell::dialog() const { return dialog_; }

QSize ColorWell::sizeHint() const { return {44, 22}; }

void ColorWell::openDialog()
{
    // A second click brings the open chooser forward instead of creating another. dialog_ is a
    // QPointer and turns null when the dialog deletes itself on close.
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    auto* dialog = new QColorDialog(this);
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    // Qt's own chooser: platform choosers do not all offer an opacity control.
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    // Only after the opacity control exists: a colour set before it reads back opaque.
    dialog->setCurrentColor(color_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(accessibleName().isEmpty() ? QStringLiteral("Colors") : accessibleName());
    // colorSelected fires only when the user accepts the chooser, not on each change made inside
    // it.
    connect(dialog, &QColorDialog::colorSelected, this, &ColorWell::colorPicked);
    dialog_ = dialog;
    dialog->open();
}

void ColorWell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel pen on whole pixels, so the frame edge stays sharp.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(palette().color(QPalette::Button));
    p.drawRoundedRect(outer, 5, 5);

    // The swatch sits 3 pixels inside the frame, and the rounded clip keeps both the checkerboard
    // and the colour inside its corners.
    const QRectF swatch = outer.adjusted(3, 3, -3, -3);
    QPainterPath clip;
    clip.addRoundedRect(swatch, 3, 3);
    p.save();
    p.setClipPath(clip);
    p.setPen(Qt::NoPen);
    // A checkerboard under translucent colours shows their opacity.
    if (color_.alpha() < 255) {
        const int cell = 5;
        // Cells are 5 pixels and alternate white and light grey; the clip trims the last partial
        // row and column.
        for (int y = 0; y * cell < swatch.height(); ++y)
            for (int x = 0; x * cell < swatch.width(); ++x) {
                p.setBrush((x + y) % 2 ? QColor(200, 200, 200) : QColor(255, 255, 255));
                p.drawRect(QRectF(swatch.left() + x * cell, swatch.top() + y * cell, cell, cell));
            }
    }
    // The colour is drawn over the checkerboard, so a translucent colour lets the pattern show
    // through.
    p.setBrush(color_);
    p.drawRect(swatch);
    p.restore();
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
    // The veil is drawn last so it covers both the frame and the swatch.
    if (!isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(128, 128, 128, 110));
        p.drawRoundedRect(outer, 5, 5);
    }
}
