#include "framework/Notifier.h"

#include "platform/Symbols.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace {
// The installed icon's file where there is one (every daemon can show a
// file), else its name in the icon theme.
QString appIcon()
{
    const QString name = QString::fromLatin1(Symbols::applicationIconName);
    const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(name));
    return file.isEmpty() ? name : QUrl::fromLocalFile(file).toString();
}
} // namespace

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
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.zorvat.ZorVat"));
    call << QStringLiteral("ZorVat")   // app_name
         << uint(0)                     // replaces_id: a new notification each time
         << appIcon()                   // app_icon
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
