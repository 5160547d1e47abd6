/*
 * Sends the ShowItems call without waiting for its answer, and opens the containing folder through
 * QDesktopServices only if that call fails. When there is no session bus, it goes straight to that
 * folder.
 */
#include "platform/FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {
void openFolder(const QString& path)
{
    // absolutePath is the folder that holds path, not path itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
} // namespace

namespace FileManager {

void revealItem(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URLs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()} << QString();
    // The call times out after 5000 ms. The watcher is parented to the application, so it lives
    // until finished fires and then deletes itself.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* w) {
        // Any error, a timeout included, falls back to opening the folder.
        if (w->isError())
            openFolder(path);
        w->deleteLater();
    });
}

} // namespace FileManager
