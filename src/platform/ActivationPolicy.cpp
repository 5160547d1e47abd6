/*
 * Keeps one process-wide policy and maps it onto the X11 skip-taskbar state of ordinary windows.
 * set() updates the application windows already visible. An application-wide event filter applies
 * the current policy to every window as it is shown.
 */
#include "platform/ActivationPolicy.h"

#include "platform/X11Window.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

ActivationPolicy& ActivationPolicy::shared()
{
    // Created on the first call and never deleted, so it outlives every window.
    static ActivationPolicy* policy = new ActivationPolicy;
    return *policy;
}

ActivationPolicy::ActivationPolicy()
{
    // Qt sends a window's show event before it maps the window: the states set
    // then are the ones the window manager reads.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool ActivationPolicy::isApplicationWindow(const QWidget* widget)
{
    const Qt::WindowType type = widget->windowType();
    // Only widgets whose native window has already been created qualify.
    return (type == Qt::Window || type == Qt::Dialog) && widget->testAttribute(Qt::WA_WState_Created);
}

void ActivationPolicy::set(ActivationPolicyKind policy)
{
    // Setting the current policy again changes nothing and emits nothing.
    if (policy == current_)
        return;
    current_ = policy;
    // Hidden windows are skipped here; the filter sets them on their next show.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && isApplicationWindow(w))
            X11Window::setSkipTaskbar(w, policy == ActivationPolicyKind::Accessory);
    emit changed(policy);
}

bool ActivationPolicy::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && isApplicationWindow(w))
            X11Window::setSkipTaskbar(w, current_ == ActivationPolicyKind::Accessory);
    }
    // The event always passes on; the filter only reacts to it.
    return QObject::eventFilter(watched, event);
}
