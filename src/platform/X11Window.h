#pragma once
// The few X11 calls the application makes itself: the strip's dock window
// properties, the taskbar states of the other windows, the compositor check
// and the check for a display before Qt tries to open one.
// Everything here does nothing on other Qt platforms.

#include <QRect>

class QWidget;

namespace X11Window {
// True when the application runs on Qt's xcb platform.
bool isX11();
// Marks the widget's native window as a dock on every desktop that reserves
// `thickness` logical pixels at the top of the screen. Call after winId(),
// before show().
void makeDock(QWidget* window, const QRect& screenGeometry, int thickness);
// Whether an X display can be opened with the current DISPLAY (no Qt needed).
bool canOpenDisplay();
// Whether a compositing manager runs on the default screen (translucent
// windows show as intended only then).
bool compositorRunning();
// Adds or removes the skip-taskbar and skip-pager states of a top-level
// window: on the property while it is unmapped (Qt keeps what it finds there
// when it maps the window), through the window manager once it is mapped.
void setSkipTaskbar(QWidget* window, bool skip);
// Whether the window's _NET_WM_STATE holds both skip states.
bool skipsTaskbar(QWidget* window);
} // namespace X11Window
