#include "audio/MicPermission.h"

#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

MicPermission::Status MicPermission::authorizationStatus()
{
    return MicAccess::current().authorizationStatus();
}

void MicPermission::request(std::function<void(bool)> completion)
{
    MicAccess& access = MicAccess::current();
    switch (access.authorizationStatus()) {
    case Status::notDetermined:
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
