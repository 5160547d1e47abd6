#pragma once
// Local desktop notifications through the session's notification daemon
// (D-Bus org.freedesktop.Notifications).

#include <QString>

namespace Notifier {

// Shows a notification now, without sound. Returns at once; failures (no
// session bus, no daemon) are ignored.
void post(const QString& title, const QString& body);

// Desktop notifications need no permission here: there is nothing to ask.
void requestAuthorization();

} // namespace Notifier
