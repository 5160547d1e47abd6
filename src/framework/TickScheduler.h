#pragma once
// One wake-up source for the modules' timers. A run-loop timer whose
// interval is a whole number of quarter seconds fires on a grid of quarter
// seconds shared by all such timers, so modules refreshing every 0.25, 1 and
// 5 seconds tick together in one turn of the event loop and wake the
// application at most four times a second. A run-loop timer with any other
// interval keeps a phase of its own. Fixed-rate timers (the audio modules'
// 24, 12 and 8 a second) tick on a precise grid of 24 a second that meets the
// quarter-second grid every sixth tick: those running together fire in one
// turn, and the run-loop timers due before the next tick fire in it too,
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
    static constexpr int kFixedPerSecond = 24;

    // The scheduler of the application, created on first use.
    static TickScheduler& shared();

    explicit TickScheduler(Clock clock = {}, QObject* parent = nullptr);
    ~TickScheduler() override;

    // A repeating timer: fire runs every intervalMs (at least 1) while context
    // exists. The first firing may move by up to tolerance × the interval (and
    // at most one grid step) to land on the shared grid. Returns its id.
    int add(qint64 intervalMs, double tolerance, QObject* context, std::function<void()> fire);
    // A precise timer firing on every `step`-th tick of the grid of
    // kFixedPerSecond a second (step ≥ 1). remove() ends it too.
    int addFixed(int step, QObject* context, std::function<void()> fire);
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
    // How often the scheduler woke the event loop for run-loop timers alone.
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
        int step = 0; // fixed-rate timers: ticks of the fixed grid between firings
    };
    void wake();
    // Fires the timers for which dueBy(entry) is at or after their due time.
    template <typename DueBy>
    void fireDue(qint64 now, DueBy dueBy);
    // Fires the fixed-rate timers due at now; false when none was.
    bool fireFixed(qint64 now);
    void rearm();
    void purge();
    qint64 fixedTickTime(qint64 tick) const;
    // The next tick a fixed-rate timer waits for; -1 when there is none.
    qint64 nextFixedTick() const;
    qint64 fixedTickAtOrBefore(qint64 ms) const;
    Entry* find(int id) const;

    Clock clock_;
    qint64 epoch_;
    QTimer timer_;
    // Entries are allocated once; a callback may add or remove timers while
    // others are being fired.
    std::vector<std::unique_ptr<Entry>> entries_; // run-loop timers
    std::vector<std::unique_ptr<Entry>> fixed_;   // fixed-rate timers; next is a tick of their grid
    std::vector<int> due_; // reused by every wake-up
    int nextId_ = 1;
    int wakeups_ = 0;
    bool waking_ = false;
};
