/*
 * Reads and requests microphone access through MicAccess::current(), and posts
 * micPermissionChanged through the default NotificationCenter when an answer arrives. Answers that
 * come back from MicAccess are queued onto the application object, so the post and any completion
 * run on the main thread. Without a QCoreApplication instance they run at once, on whatever thread
 * answered.
 */
#include "audio/MicPermission.h"

#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace {

void postOnMain()
{
    auto post = [] { NotificationCenter::defaultCenter().post(QString::fromLatin1(micPermissionChanged)); };
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, post, Qt::QueuedConnection);
    else
        post();
}

} // namespace

MicPermission::Status MicPermission::authorizationStatus()
{
    MicAccess& access = MicAccess::current();
    const Status status = access.authorizationStatus();
    // Not known only because nothing has connected yet: find out now, and
    // tell the panes and modules once the answer is in.
    if (status == Status::notDetermined)
        access.findStatus([] {
            // Reads the status again inside the callback. A lookup that still leaves it not
            // determined posts nothing, so listeners only hear of a settled answer.
            if (MicAccess::current().authorizationStatus() != Status::notDetermined)
                postOnMain();
        });
    return status;
}

void MicPermission::request(std::function<void(bool)> completion)
{
    MicAccess& access = MicAccess::current();
    switch (access.authorizationStatus()) {
    case Status::notDetermined:
        // The completion is moved into the access callback and then into the queued lambda, so it
        // runs at most once, and only after the notification is posted.
        access.requestAccess([completion = std::move(completion)](bool granted) mutable {
            auto answer = [completion = std::move(completion), granted] {
                NotificationCenter::defaultCenter().post(QString::fromLatin1(micPermissionChanged));
                if (completion)
                    completion(granted);
            };
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, std::move(answer), Qt::QueuedConnection);
            else
                answer();
        });
        return;
    case Status::authorized:
        NotificationCenter::defaultCenter().post(QString::fromLatin1(micPermissionChanged));
        if (completion)
            completion(true);
        return;
    case Status::denied:
    case Status::restricted:
    // Denied, restricted and any other status open the settings and post nothing. The completion
    // still gets false before request() returns.
    default:
        openSystemSettings();
        if (completion)
            completion(false);
        return;
    }
}

void MicPermission::openSystemSettings()
{
    MicAccess::current().openSettings();
}
