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
    int x = anchor.center().x() - size.width() / 2;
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
    anchorPressClose_.invalidate();
    layout()->activate();
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    setGeometry(placement(sizeHint().expandedTo(minimumSizeHint()), anchor, available));
    wasShown_ = true;
    QWidget::show();
    activateWindow();
    // No control starts focused.
    setFocus(Qt::PopupFocusReason);
}

void Popover::performClose()
{
    close();
}

bool Popover::closedByAnchorPress() const
{
    return anchorPressClose_.isValid() && anchorPressClose_.elapsed() < 1000;
}

void Popover::mousePressEvent(QMouseEvent* e)
{
    if (!rect().contains(e->position().toPoint())) {
        const bool onAnchor = anchor_.contains(e->globalPosition().toPoint());
        setAttribute(Qt::WA_NoMouseReplay, onAnchor);
        if (onAnchor)
            anchorPressClose_.start();
    }
    QWidget::mousePressEvent(e);
}

void Popover::closeEvent(QCloseEvent* e)
{
    QWidget::closeEvent(e);
}

void Popover::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (wasShown_) {
        wasShown_ = false;
        emit didClose();
    }
}
