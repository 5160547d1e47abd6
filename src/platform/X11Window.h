#pragma once
// The few X11 calls the application makes itself: the strip's dock window
// properties and the check for a display before Qt tries to open one.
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
} // namespace X11Window
