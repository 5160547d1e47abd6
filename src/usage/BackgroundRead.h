#pragma once
// Work off the main thread with its result handed back to it.
// runInBackground runs the work on a pool thread, then done on the main
// thread unless the owner is gone by then. BackgroundRead allows one such
// read at a time: a start while one is in flight is dropped, not queued; it
// lives inside its owner.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <utility>

template <class Result>
void runInBackground(QObject* owner, std::function<Result()> work, std::function<void(Result)> done)
{
    QPointer<QObject> guard(owner);
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    QThreadPool::globalInstance()->start([guard, app, work = std::move(work), done = std::move(done)]() mutable {
        Result result = work();
        if (!app)
            return;
        // The application outlives every owner; the guard tells whether this one is still there.
        QMetaObject::invokeMethod(
            app.data(),
            [guard, result = std::move(result), done = std::move(done)]() mutable {
                if (guard)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

class BackgroundRead {
public:
    // False when a read is already in flight (nothing is started).
    template <class Result>
    bool start(QObject* owner, std::function<Result()> work, std::function<void(Result)> done)
    {
        if (inFlight_)
            return false;
        inFlight_ = true;
        // Runs only while the owner, and so this object inside it, exists.
        runInBackground<Result>(owner, std::move(work), [this, done = std::move(done)](Result result) {
            inFlight_ = false;
            done(std::move(result));
        });
        return true;
    }

    bool inFlight() const { return inFlight_; }

private:
    bool inFlight_ = false;
};
