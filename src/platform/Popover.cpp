#include "platform/Popover.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

Popover::Popover(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setFocusPolicy(Qt::StrongFocus);
}

Popover::~Popover() = default;

void Popover::setContentView(QWidget* view)
{
    if (view_ == view)
        return;
    delete view_.data();
    view_ = view;
    if (view)
        layout()->addWidget(view);
}

QRect Popover::placement(const QSize& size, const QRect& anchor, const QRect& available)
{
    int x = anchor.left() + anchor.width() / 2 - size.width() / 2;
    int y = anchor.bottom() + 1;
    if (available.isValid()) {
        x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
        y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    }
    return QRect(QPoint(x, y), size);
}

void Popover::show(const QRect& anchor)
{
    if (!view_)
        return;
    anchor_ = anchor;
    layout()->activate();
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    setGeometry(placement(sizeHint().expandedTo(minimumSizeHint()), anchor, available));
    wasShown_ = true;
    QWidget::show();
    // The popover takes the keyboard; no control starts focused.
    setFocus(Qt::PopupFocusReason);
}

void Popover::performClose()
{
    close();
}

void Popover::mousePressEvent(QMouseEvent* e)
{
    if (!rect().contains(e->position().toPoint())) {
        // A press on the item itself only closes the popover: it is not
        // handed on, so its release does not open the popover again.
        setAttribute(Qt::WA_NoMouseReplay, anchor_.contains(e->globalPosition().toPoint()));
    }
    QWidget::mousePressEvent(e);
}

void Popover::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (wasShown_) {
        wasShown_ = false;
        emit didClose();
    }
}
