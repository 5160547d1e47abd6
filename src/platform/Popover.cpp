#include "platform/Popover.h"

#include "platform/StatusBar.h"
#include "platform/StatusItem.h"
#include "platform/SystemColors.h"
#include "platform/X11Window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Room for the shadow around the frame: it falls mostly downwards.
constexpr QMargins kShadow(8, 2, 8, 10);
constexpr int kShadowOffset = 2;
} // namespace

Popover::Popover(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kFrame, kFrame, kFrame, kFrame);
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

QRect Popover::frameRect() const { return rect().marginsRemoved(shadowMargins_); }

void Popover::setShadow(bool on)
{
    if (on == shadow_)
        return;
    // Translucency is chosen when the native window is made: make it again.
    if (testAttribute(Qt::WA_WState_Created))
        destroy();
    setAttribute(Qt::WA_TranslucentBackground, on);
    shadow_ = on;
    shadowMargins_ = on ? kShadow : QMargins();
    layout()->setContentsMargins(shadowMargins_ + QMargins(kFrame, kFrame, kFrame, kFrame));
}

void Popover::show(const QRect& anchor)
{
    if (!view_)
        return;
    anchor_ = anchor;
    // Without a compositor a translucent margin would show black.
    setShadow(X11Window::compositorRunning());
    layout()->activate();
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QSize size = sizeHint().expandedTo(minimumSizeHint()).shrunkBy(shadowMargins_);
    setGeometry(placement(size, anchor, available).marginsAdded(shadowMargins_));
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
    if (frameRect().contains(e->position().toPoint())) {
        QWidget::mousePressEvent(e);
        return;
    }
    // Presses on the strip are not handed on: on the item that holds the
    // popover the press only closes it (its release must not open it again);
    // another item is clicked at once, so one click switches popovers.
    const QPoint global = e->globalPosition().toPoint();
    StatusItem* item = StatusBar::system().itemAt(global);
    const bool ownItem = anchor_.contains(global) || (item && item->globalRect().intersects(anchor_));
    setAttribute(Qt::WA_NoMouseReplay, ownItem || item);
    if (item && !ownItem) {
        QPointer<StatusItem> target(item);
        const Qt::MouseButton button = e->button();
        const Qt::KeyboardModifiers modifiers = e->modifiers();
        QMetaObject::invokeMethod(
            item,
            [target, button, modifiers] {
                if (target)
                    emit target->clicked(button, modifiers);
            },
            Qt::QueuedConnection);
    }
    e->accept();
    close();
}

void Popover::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void Popover::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (wasShown_) {
        wasShown_ = false;
        emit didClose();
        // A closed popover keeps its view but not its window: the window's
        // backing store (the popover's size in pixels, half a megabyte for a
        // tall one) would otherwise stay for good. Made again at the next show.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!isVisible() && windowHandle())
                    destroy();
            },
            Qt::QueuedConnection);
    }
}

void Popover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect frame = frameRect();
    if (shadow_) {
        // Layers that grow by a pixel each: where more of them overlap, the
        // shadow is darker, fading out over its reach.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 9));
        const QRectF base = QRectF(frame).translated(0, kShadowOffset);
        for (int i = kShadow.left(); i >= 0; --i)
            p.drawRoundedRect(base.adjusted(-i, -i, i, i), i + 1, i + 1);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    const QColor background = palette().color(QPalette::Window);
    p.fillRect(frame, background);
    p.setPen(SystemColors::color(SystemColorName::Separator, SystemColors::appearanceOf(palette())));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame.adjusted(0, 0, -1, -1));
}
