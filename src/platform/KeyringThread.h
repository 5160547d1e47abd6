#pragma once
// The keyring answers over D-Bus, and a Secret Service that stopped answering
// holds every call for D-Bus's 25-second time-out. So the main thread never
// calls it: its keyring work runs on one thread of its own, in the order it
// was asked for, and the answer comes back to the main thread within a
// deadline, as the work's result or, once the deadline passes first, as the
// failure the caller gave. A late result is dropped, and work whose deadline
// passed while it waited for its turn is not run at all, so a frozen keyring
// never piles up work.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class KeyringThread {
public:
    // Long enough for a loaded machine's keyring, short enough to wait for.
    static constexpr std::chrono::milliseconds deadline{5000};

    // done runs on the main thread, once, unless the owner is gone by then.
    template <class Result>
    static void run(QObject* owner, std::chrono::milliseconds deadline, std::function<Result()> work, Result failed,
                    std::function<void(Result)> done);

private:
    static void post(std::function<void()> task);
};

template <class Result>
void KeyringThread::run(QObject* owner, std::chrono::milliseconds deadline, std::function<Result()> work,
                        Result failed, std::function<void(Result)> done)
{
    using Clock = std::chrono::steady_clock;
    // given is touched on the main thread only; expires never changes.
    struct Answer {
        std::function<void(Result)> done;
        Clock::time_point expires;
        bool given = false;
    };
    const auto answer = std::make_shared<Answer>(Answer{std::move(done), Clock::now() + deadline});
    QTimer::singleShot(deadline, owner, [answer, failed = std::move(failed)]() mutable {
        if (!std::exchange(answer->given, true))
            answer->done(std::move(failed));
    });
    QPointer<QObject> guard(owner);
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    post([answer, guard, app, work = std::move(work)] {
        if (Clock::now() >= answer->expires)
            return;
        Result result = work();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app.data(),
            [answer, guard, result = std::move(result)]() mutable {
                if (guard && !std::exchange(answer->given, true))
                    answer->done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}
