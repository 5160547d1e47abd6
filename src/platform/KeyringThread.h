#pragma once
// The keyring answers over D-Bus, and a Secret Service that stopped answering
// holds every call for D-Bus's 25-second time-out. Every keyring call of the
// application runs here, on one thread of its own, in the order it was asked
// for: never on the main thread, and never on Qt's global pool, whose threads
// painting and the log scans wait for. The answer comes back to the main
// thread within a deadline, as the work's result or, once the deadline passes
// first, as the failure the caller gave. Work whose deadline passed while it
// waited for its turn is not run at all, so a frozen keyring never piles up
// work. Work that was under way at its deadline may still have done what it
// was asked (stored or removed a secret), so its result is handed over too
// when it ends. Nothing ever waits for this thread, quitting included.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class KeyringThread {
public:
    // Long enough for a loaded machine's keyring, short enough to wait for.
    static constexpr std::chrono::milliseconds deadline{5000};

    // How an answer reached the caller.
    enum class Answer {
        onTime,  // the work's result (`failed` when the work was not run); the only answer
        overdue, // the deadline passed first: `failed`; a late answer follows
        late,    // after overdue, once the work ended: its result (`failed` when it was not run)
    };

    // done runs on the main thread, unless the owner is gone by then: once
    // (onTime), or twice (overdue, then late).
    template <class Result>
    static void run(QObject* owner, std::chrono::milliseconds deadline, std::function<Result()> work, Result failed,
                    std::function<void(Result, Answer)> done);

private:
    static void post(std::function<void()> task);
};

template <class Result>
void KeyringThread::run(QObject* owner, std::chrono::milliseconds deadline, std::function<Result()> work,
                        Result failed, std::function<void(Result, Answer)> done)
{
    using Clock = std::chrono::steady_clock;
    // overdue and ended are touched on the main thread only; expires never changes.
    struct Call {
        std::function<void(Result, Answer)> done;
        Result failed;
        Clock::time_point expires;
        bool overdue = false;
        bool ended = false;
    };
    const auto call = std::make_shared<Call>(Call{std::move(done), std::move(failed), Clock::now() + deadline});
    QTimer::singleShot(deadline, owner, [call] {
        if (call->ended || std::exchange(call->overdue, true))
            return;
        call->done(call->failed, Answer::overdue);
    });
    QPointer<QObject> guard(owner);
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    post([call, guard, app, work = std::move(work)] {
        std::optional<Result> result;
        if (Clock::now() < call->expires)
            result = work();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app.data(),
            [call, guard, result = std::move(result)]() mutable {
                if (!guard || std::exchange(call->ended, true))
                    return;
                call->done(result ? std::move(*result) : call->failed,
                           call->overdue ? Answer::late : Answer::onTime);
            },
            Qt::QueuedConnection);
    });
}
