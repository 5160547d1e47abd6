// Posts one notification per title and body pair given as arguments, through
// Notifier on this process's session bus, and exits once they are on the bus.
#include "framework/Notifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() % 2 != 0 || !QDBusConnection::sessionBus().isConnected())
        return 2;
    Notifier::requestAuthorization();
    for (qsizetype i = 0; i < args.size(); i += 2)
        Notifier::post(args[i], args[i + 1]);
    // A call that waits for its answer: everything sent before it has left.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    return 0;
}
