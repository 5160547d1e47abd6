/*
 * Hosts a foreign X11 client window inside a Qt widget using XEmbed. The widget's native window is
 * the host, and its first X child is treated as the client. Resizes stretch the client over the
 * widget, and Qt focus changes are mirrored as X input focus plus XEmbed messages. A native event
 * filter answers the client's focus requests and hides from Qt the focus-out that the top-level
 * gets when X focus moves down into the client.
 */
#include "platform/XEmbedContainer.h"

#include "platform/X11Window.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// XEmbed message codes; xembedFocusCurrent is the detail sent with FOCUS_IN.
enum : unsigned {
    xembedWindowActivate = 1,
    xembedWindowDeactivate = 2,
    xembedRequestFocus = 3,
    xembedFocusIn = 4,
    xembedFocusOut = 5,
    xembedFocusCurrent = 0,
};

xcb_connection_t* connection()
{
    if (!X11Window::isX11())
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

XEmbedContainer::XEmbedContainer(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    if (xcb_connection_t* c = connection()) {
        setAttribute(Qt::WA_NativeWindow);
        // The child paints every pixel; our own background would only flicker.
        setAttribute(Qt::WA_OpaquePaintEvent);
        static const char name[] = "_XEMBED";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        if (reply) {
            xembedAtom_ = reply->atom;
            std::free(reply);
        }
        // The filter sees every xcb event of the application. The destructor removes it again,
        // since the filter refers to this object.
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

XEmbedContainer::~XEmbedContainer()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

WId XEmbedContainer::hostWindow()
{
    // winId() creates the native window if it does not exist yet.
    return connection() ? winId() : 0;
}

WId XEmbedContainer::clientWindow() const
{
    xcb_connection_t* c = connection();
    // internalWinId() creates nothing, so before a native window exists there is no client and the
    // result is 0.
    const WId host = internalWinId();
    if (!c || !host)
        return 0;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(host)), nullptr);
    if (!tree)
        return 0;
    WId child = 0;
    if (xcb_query_tree_children_length(tree) > 0)
        child = xcb_query_tree_children(tree)[0];
    std::free(tree);
    return child;
}

void XEmbedContainer::fitClient()
{
    xcb_connection_t* c = connection();
    const WId child = clientWindow();
    if (!c || !child)
        return;
    const qreal dpr = devicePixelRatioF();
    // The client covers the widget in device pixels from the host's origin: 200 by 30 at ratio
    // 1.25 gives 250 by 38.
    const uint32_t values[] = {0, 0, uint32_t(width() * dpr + 0.5), uint32_t(height() * dpr + 0.5)};
    xcb_configure_window(c, xcb_window_t(child),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

void XEmbedContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitClient();
}

void XEmbedContainer::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    giveFocus();
}

void XEmbedContainer::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // When the whole window lost the focus to another one, it is not ours to take back.
    takeFocus(event->reason() != Qt::ActiveWindowFocusReason);
}

void XEmbedContainer::sendXEmbed(unsigned long window, unsigned message, unsigned detail)
{
    xcb_connection_t* c = connection();
    if (!c || !xembedAtom_)
        return;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = xcb_atom_t(xembedAtom_);
    // XEmbed layout: time, message code, detail.
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = message;
    event.data.data32[2] = detail;
    xcb_send_event(c, 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
}

void XEmbedContainer::giveFocus()
{
    xcb_connection_t* c = connection();
    const WId child = clientWindow();
    // Hands focus to the client only while the top-level is active, so an inactive window never
    // takes the X focus.
    if (!c || !child || !isActiveWindow())
        return;
    // Set first, so takeFocus knows there is client focus to undo.
    clientFocused_ = true;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(child), XCB_CURRENT_TIME);
    sendXEmbed(child, xembedWindowActivate, 0);
    sendXEmbed(child, xembedFocusIn, xembedFocusCurrent);
    xcb_flush(c);
}

void XEmbedContainer::takeFocus(bool refocusTopLevel)
{
    xcb_connection_t* c = connection();
    if (!c || !clientFocused_)
        return;
    // Cleared before anything is sent, so a second call, or one without an earlier giveFocus, does
    // nothing.
    clientFocused_ = false;
    if (const WId child = clientWindow()) {
        sendXEmbed(child, xembedFocusOut, 0);
        sendXEmbed(child, xembedWindowDeactivate, 0);
    }
    // Puts X keyboard focus back on the top-level so Qt receives key events again.
    if (refocusTopLevel)
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window()->winId()), XCB_CURRENT_TIME);
    xcb_flush(c);
}

bool XEmbedContainer::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !internalWinId())
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The mask drops the bit X sets on events delivered through SendEvent, so client messages sent
    // that way also match.
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (m->window != xcb_window_t(internalWinId()) || m->type != xcb_atom_t(xembedAtom_) || m->format != 32)
            return false;
        // setFocus leads to focusInEvent and so to giveFocus. When the widget already has Qt
        // focus, no focus-in would come, so giveFocus is called directly.
        if (m->data.data32[1] == xembedRequestFocus) {
            if (hasFocus())
                giveFocus();
            else
                setFocus(Qt::MouseFocusReason);
        }
        return true;
    }
    case XCB_FOCUS_OUT: {
        // The focus went down into the embedded window, still inside our
        // window: for Qt the window stays active.
        auto* f = reinterpret_cast<xcb_focus_out_event_t*>(event);
        const WId top = window()->internalWinId();
        // Swallowed only when the client holds focus, the event is for the top-level and the
        // detail is Inferior; any other focus-out reaches Qt.
        return clientFocused_ && top && f->event == xcb_window_t(top) && f->detail == XCB_NOTIFY_DETAIL_INFERIOR;
    }
    default:
        return false;
    }
}
