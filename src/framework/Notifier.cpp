#include "framework/Notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace Notifier {

void post(const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), true);
    call << QStringLiteral("ZorVat")   // app_name
         << uint(0)                     // replaces_id: a new notification each time
         << QString()                   // app_icon
         << title << body
         << QStringList()               // actions
         << hints
         << int(-1);                    // expire_timeout: the daemon's default
    // Fire and forget: the reply (the notification's id) is of no use.
    call.setAutoStartService(true);
    bus.send(call);
}

void requestAuthorization() {}

} // namespace Notifier
