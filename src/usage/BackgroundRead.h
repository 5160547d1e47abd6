#pragma once
// One background read at a time: start() runs the work on a pool thread and
// hands its result back to the main thread, where done runs unless the owner
// is gone by then. A start while a read is in flight is dropped, not queued.
// Lives inside its owner.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <utility>

class BackgroundRead {
public:
    // False when a read is already in flight (nothing is started).
    template <class Result>
    bool start(QObject* owner, std::function<Result()> work, std::function<void(Result)> done)
    {
        if (inFlight_)
            return false;
        inFlight_ = true;
        QPointer<QObject> guard(owner);
        QPointer<QCoreApplication> app(QCoreApplication::instance());
        QThreadPool::globalInstance()->start(
            [this, guard, app, work = std::move(work), done = std::move(done)]() mutable {
                Result result = work();
                if (!app)
                    return;
                // The application outlives every module; the guard tells whether this one is still there.
                QMetaObject::invokeMethod(
                    app.data(),
                    [this, guard, result = std::move(result), done = std::move(done)]() mutable {
                        if (!guard)
                            return;
                        inFlight_ = false;
                        done(std::move(result));
                    },
                    Qt::QueuedConnection);
            });
        return true;
    }

    bool inFlight() const { return inFlight_; }

private:
    bool inFlight_ = false;
};
