#pragma once
// One wake-up source for the modules' refresh timers. A timer whose interval
// is a whole number of quarter seconds fires on a grid of quarter seconds
// shared by all such timers, so modules refreshing every 0.25, 1 and 5
// seconds tick together in one turn of the event loop and wake the
// application at most four times a second. A timer with any other interval
// keeps a phase of its own. While a fixed-rate timer runs (an audio module's
// 24 ticks a second), the timers due before its next tick fire in its turn,
// early by no more than their tolerance, instead of waking the loop apart.
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class TickScheduler : public QObject {
    Q_OBJECT
public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    static constexpr qint64 kGridMs = 250;

    // The scheduler of the application, created on first use.
    static TickScheduler& shared();

    explicit TickScheduler(Clock clock = {}, QObject* parent = nullptr);
    ~TickScheduler() override;

    // A repeating timer: fire runs every intervalMs (at least 1) while context
    // exists. The first firing may move by up to tolerance × the interval (and
    // at most one grid step) to land on the shared grid. Returns its id.
    int add(qint64 intervalMs, double tolerance, QObject* context, std::function<void()> fire);
    void remove(int id);

    // Called by a fixed-rate timer that has just fired and fires again in
    // periodMs: timers due before then whose tolerance allows it fire now.
    void shareWakeup(qint64 periodMs);

    // When a timer added at now fires first: on the grid of epoch + k × kGridMs
    // at or after now + interval × (1 − tolerance) for grid intervals, else
    // after exactly one interval.
    static qint64 firstFire(qint64 now, qint64 epoch, qint64 intervalMs, double tolerance);

    bool contains(int id) const;
    // -1 for an unknown id.
    qint64 interval(int id) const;
    qint64 nextFire(int id) const;
    // How often the scheduler woke the event loop.
    int wakeups() const { return wakeups_; }
    qint64 now() const { return clock_(); }

private:
    struct Entry {
        int id = 0;
        qint64 interval = 0;
        qint64 next = 0;
        qint64 early = 0; // how much earlier than due it may fire
        QPointer<QObject> context;
        std::function<void()> fire;
        bool removed = false;
    };
    void wake();
    // Fires the timers for which dueBy(entry) is at or after their due time.
    template <typename DueBy>
    void fireDue(qint64 now, DueBy dueBy);
    void rearm();
    void purge();
    Entry* find(int id) const;

    Clock clock_;
    qint64 epoch_;
    QTimer timer_;
    // Entries are allocated once; a callback may add or remove timers while
    // others are being fired.
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<int> due_; // reused by every wake-up
    int nextId_ = 1;
    int wakeups_ = 0;
    bool waking_ = false;
};
