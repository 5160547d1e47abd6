/*
 * Sets and reads EWMH properties on Qt's own X11 windows through the xcb connection Qt already
 * holds; only the DISPLAY check opens a short-lived connection of its own. Each call that needs
 * Qt's connection gets it through connection() and returns early when there is none, so on other
 * Qt platforms nothing changes. Atoms are interned by name on every call, each with a round trip.
 * Property writes are buffered and pushed out by xcb_flush before the call returns.
 */
#include "platform/X11Window.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Interns name and creates the atom if the server lacks it, because only_if_exists is 0.
// XCB_ATOM_NONE comes back only when no reply arrives.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

// Qt's xcb connection, or null off the xcb platform, so callers need a single check to bail out.
xcb_connection_t* connection()
{
    if (!X11Window::isX11())
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The screen number of DISPLAY (":0.1" is screen 1), 0 when none is given.
int defaultScreenNumber()
{
    const char* display = std::getenv("DISPLAY");
    // For "host:0.1" the search from the last colon finds ".1" and atoi gives 1; ":0" has no dot,
    // so the result is 0.
    const char* colon = display ? std::strrchr(display, ':') : nullptr;
    const char* dot = colon ? std::strchr(colon, '.') : nullptr;
    return dot ? std::atoi(dot + 1) : 0;
}

std::vector<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t win, xcb_atom_t property)
{
    std::vector<xcb_atom_t> atoms;
    // Reads at most 1024 32-bit units of the property. A missing property, another type or another
    // format leaves the list empty.
    xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, win, property, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The value length is in bytes, so dividing by 4 gives the number of 32-bit atoms.
            atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    return atoms;
}

bool isMapped(xcb_connection_t* c, xcb_window_t win)
{
    bool mapped = false;
    if (xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, win), nullptr)) {
        mapped = reply->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(reply);
    }
    return mapped;
}
} // namespace

namespace X11Window {

bool isX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void makeDock(QWidget* window, const QRect& screenGeometry, int thickness)
{
    xcb_connection_t* c = connection();
    if (!window || !c)
        return;
    const auto win = xcb_window_t(window->winId());
    const qreal dpr = window->devicePixelRatioF();

    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, type, XCB_ATOM_ATOM, 32, 1, &dock);

    // Logical sizes become device pixels with the 0.5 rounding: thickness 25 at ratio 1.5 gives
    // 37.5 + 0.5, which truncates to 38.
    const uint32_t top = uint32_t(thickness * dpr + 0.5);
    const uint32_t startX = uint32_t(screenGeometry.left() * dpr);
    // right() is the last pixel inside the screen, so the pixel one past it is scaled and 1 is
    // taken off. A screen from 0 to 1919 at ratio 1.5 spans 0 to 2879.
    const uint32_t endX = uint32_t((screenGeometry.right() + 1) * dpr) - 1;
    // EWMH order is the left, right, top and bottom widths, then start and end pairs for each
    // side. Only top and its x range are set, so the strip covers this screen alone.
    const uint32_t partial[12] = {0, 0, top, 0, 0, 0, 0, 0, startX, endX, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12, partial);
    // The older four-value form, with the same top width.
    const uint32_t strut[4] = {0, 0, top, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut);
    const uint32_t allDesktops = 0xFFFFFFFFu;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(c);
}

bool canOpenDisplay()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    // xcb_connect reports failure through an error-flagged connection rather than null, so both
    // are checked, and any connection is closed again.
    const bool ok = c && xcb_connection_has_error(c) == 0;
    if (c)
        xcb_disconnect(c);
    return ok;
}

bool compositorRunning()
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    // A compositing manager owns the selection _NET_WM_CM_S followed by the screen number, e.g.
    // _NET_WM_CM_S0 on screen 0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(defaultScreenNumber());
    const xcb_atom_t selection = atom(c, name.c_str());
    if (selection == XCB_ATOM_NONE)
        return false;
    bool owned = false;
    if (xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr)) {
        owned = reply->owner != XCB_NONE;
        std::free(reply);
    }
    return owned;
}

void setSkipTaskbar(QWidget* window, bool skip)
{
    xcb_connection_t* c = connection();
    if (!window || !c)
        return;
    const auto win = xcb_window_t(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skips[2] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (isMapped(c, win)) {
        // A mapped window's state belongs to the window manager: ask it.
        xcb_window_t root = XCB_NONE;
        if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr)) {
            root = tree->root;
            std::free(tree);
        }
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = win;
        message.type = state;
        message.data.data32[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
        message.data.data32[1] = skips[0];
        message.data.data32[2] = skips[1];
        message.data.data32[3] = 1; // from an application
        // Sent to the root window with the substructure masks, as EWMH prescribes for
        // _NET_WM_STATE requests.
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        // Unmapped: edits the property directly and keeps any other states already in it. Each
        // skip atom is added only when absent and removed only when present, so a repeated call
        // changes nothing.
        std::vector<xcb_atom_t> atoms = atomList(c, win, state);
        for (xcb_atom_t a : skips) {
            const auto it = std::find(atoms.begin(), atoms.end(), a);
            if (skip && it == atoms.end())
                atoms.push_back(a);
            else if (!skip && it != atoms.end())
                atoms.erase(it);
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                            atoms.data());
    }
    xcb_flush(c);
}

bool skipsTaskbar(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!window || !c)
        return false;
    const std::vector<xcb_atom_t> atoms =
        atomList(c, xcb_window_t(window->winId()), atom(c, "_NET_WM_STATE"));
    const auto has = [&](const char* name) {
        return std::find(atoms.begin(), atoms.end(), atom(c, name)) != atoms.end();
    };
    // True only when both states are present; a window holding just one of them reports false.
    return has("_NET_WM_STATE_SKIP_TASKBAR") && has("_NET_WM_STATE_SKIP_PAGER");
}

} // namespace X11Window
