/*
 * Runs every periodic refresh from one shared QTimer instead of a timer per module. Run-loop
 * entries fire on their own interval, aligned to a grid counted from the epoch when the interval
 * allows, and may fire up to a tolerance early. Fixed-rate entries count ticks of kFixedPerSecond
 * per second, so entries with the same step fire in the same wake-up. Each wake-up fires what is
 * due, then purge() drops removed or context-less entries and rearm() sets the timer for the
 * earliest next firing. Callbacks run while waking_ is set, and removals made then take effect
 * only afterwards.
 */
#include "framework/TickScheduler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

// A wake-up may read the clock a moment before a timer's due time.
constexpr qint64 kSlackMs = 2;

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Non-finite tolerances become 0, and others are held to 0…0.5 of the interval.
double clampedTolerance(double tolerance)
{
    return std::isfinite(tolerance) ? std::clamp(tolerance, 0.0, 0.5) : 0.0;
}

} // namespace

TickScheduler& TickScheduler::shared()
{
    static TickScheduler* scheduler = new TickScheduler();
    return *scheduler;
}

// The epoch is read once here; both grid alignment and fixed tick times count from it.
TickScheduler::TickScheduler(Clock clock, QObject* parent)
    : QObject(parent), clock_(clock ? std::move(clock) : steadyMs), epoch_(clock_())
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TickScheduler::wake);
}

TickScheduler::~TickScheduler() = default;

// Intervals that are not whole grid multiples just fire one interval from now. Otherwise, for
// example with interval 1000 and tolerance 0.15, the earliest allowed time is now+850, which is
// rounded up to the next grid point after the epoch and kept strictly after now.
qint64 TickScheduler::firstFire(qint64 now, qint64 epoch, qint64 intervalMs, double tolerance)
{
    if (intervalMs % kGridMs != 0)
        return now + intervalMs;
    const double tol = clampedTolerance(tolerance);
    const qint64 earliest = now + intervalMs - qint64(std::floor(tol * double(intervalMs)));
    const qint64 steps = (std::max<qint64>(earliest - epoch, 0) + kGridMs - 1) / kGridMs;
    qint64 first = epoch + steps * kGridMs;
    while (first <= now)
        first += kGridMs;
    return first;
}

int TickScheduler::add(qint64 intervalMs, double tolerance, QObject* context, std::function<void()> fire)
{
    auto entry = std::make_unique<Entry>();
    entry->id = nextId_++;
    entry->interval = std::max<qint64>(intervalMs, 1);
    entry->next = firstFire(clock_(), epoch_, entry->interval, tolerance);
    // How early shareWakeup() may fire this entry to join a fixed-rate wake-up (150 ms in the
    // example above).
    entry->early = qint64(std::floor(clampedTolerance(tolerance) * double(entry->interval)));
    entry->context = context;
    entry->fire = std::move(fire);
    const int id = entry->id;
    entries_.push_back(std::move(entry));
    rearm();
    return id;
}

int TickScheduler::addFixed(int step, QObject* context, std::function<void()> fire)
{
    auto entry = std::make_unique<Entry>();
    entry->id = nextId_++;
    entry->step = std::max(1, step);
    // The step in milliseconds, rounded to the nearest, so interval() answers for fixed entries
    // too.
    entry->interval = (qint64(entry->step) * 1000 + kFixedPerSecond / 2) / kFixedPerSecond;
    // On the multiples of its step, so timers of one rate fire together.
    entry->next = (fixedTickAtOrBefore(clock_()) / entry->step + 1) * entry->step;
    entry->context = context;
    entry->fire = std::move(fire);
    const int id = entry->id;
    fixed_.push_back(std::move(entry));
    rearm();
    return id;
}

qint64 TickScheduler::fixedTickTime(qint64 tick) const
{
    // Rounds to the nearest millisecond, so consecutive ticks can be unevenly spaced.
    return epoch_ + (tick * 1000 + kFixedPerSecond / 2) / kFixedPerSecond;
}

qint64 TickScheduler::nextFixedTick() const
{
    qint64 next = -1;
    for (const auto& e : fixed_)
        if (!e->removed && e->context && (next < 0 || e->next < next))
            next = e->next;
    return next;
}

qint64 TickScheduler::fixedTickAtOrBefore(qint64 ms) const
{
    // A wake-up may read the clock a moment before its tick.
    const qint64 at = ms + kSlackMs;
    // The integer estimate can land one tick off because of that rounding; the two loops correct
    // it in either direction.
    qint64 tick = std::max<qint64>(0, at - epoch_) * kFixedPerSecond / 1000;
    while (tick > 0 && fixedTickTime(tick) > at)
        --tick;
    while (fixedTickTime(tick + 1) <= at)
        ++tick;
    return tick;
}

void TickScheduler::remove(int id)
{
    Entry* entry = find(id);
    if (!entry)
        return;
    // A callback that is running may be the one removed: drop it after the wake-up.
    entry->removed = true;
    // Inside a wake-up, fireDue() or wake() purges and rearms once the callbacks are done.
    if (!waking_) {
        purge();
        rearm();
    }
}

TickScheduler::Entry* TickScheduler::find(int id) const
{
    for (const auto* list : {&entries_, &fixed_})
        for (const auto& e : *list)
            if (e->id == id && !e->removed)
                return e.get();
    return nullptr;
}

bool TickScheduler::contains(int id) const { return find(id) != nullptr; }

qint64 TickScheduler::interval(int id) const
{
    const Entry* e = find(id);
    return e ? e->interval : -1;
}

qint64 TickScheduler::nextFire(int id) const
{
    const Entry* e = find(id);
    if (!e)
        return -1;
    return e->step ? fixedTickTime(e->next) : e->next;
}

void TickScheduler::purge()
{
    for (auto* list : {&entries_, &fixed_})
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [](const std::unique_ptr<Entry>& e) { return e->removed || !e->context; }),
                    list->end());
}

void TickScheduler::wake()
{
    const qint64 now = clock_();
    // A fixed-rate wake-up also lets run-loop entries due before the next fixed tick fire now,
    // which saves a separate wake-up for them.
    if (fireFixed(now)) {
        if (const qint64 next = nextFixedTick(); next >= 0)
            shareWakeup(std::max<qint64>(1, fixedTickTime(next) - now));
    } else {
        // Only wake-ups made for run-loop entries are counted here.
        ++wakeups_;
        fireDue(now, [](const Entry&, qint64 now) { return now + kSlackMs; });
    }
    purge();
    rearm();
}

bool TickScheduler::fireFixed(qint64 now)
{
    const qint64 tick = fixedTickAtOrBefore(now);
    due_.clear();
    // Ids are collected first and looked up again before each call, because a callback may remove
    // other entries.
    for (const auto& e : fixed_) {
        if (e->removed || !e->context || e->next > tick)
            continue;
        due_.push_back(e->id);
        // Ticks missed while the loop was busy are dropped.
        e->next = (tick / e->step + 1) * e->step;
    }
    if (due_.empty())
        return false;
    waking_ = true;
    for (int id : due_) {
        Entry* e = find(id);
        if (e && e->context)
            e->fire();
    }
    waking_ = false;
    return true;
}

void TickScheduler::shareWakeup(qint64 periodMs)
{
    if (waking_)
        return;
    const qint64 now = clock_();
    // Entries due before the next fixed tick may fire up to their tolerance (at most one period)
    // early; the rest only within the clock slack.
    const auto dueBy = [periodMs](const Entry& e, qint64 at) {
        // Only what would otherwise wake the loop before the next fixed tick.
        return e.next < at + periodMs - kSlackMs ? at + std::min(e.early, periodMs) : at + kSlackMs;
    };
    bool any = false;
    for (const auto& e : entries_)
        any = any || (!e->removed && e->context && e->next <= dueBy(*e, now));
    if (any)
        fireDue(now, dueBy);
}

template <typename DueBy>
void TickScheduler::fireDue(qint64 now, DueBy dueBy)
{
    due_.clear();
    for (const auto& e : entries_) {
        const qint64 limit = dueBy(*e, now);
        if (e->removed || e->next > limit)
            continue;
        due_.push_back(e->id);
        // The phase stays; firings missed while the loop was busy are dropped.
        const qint64 behind = limit - e->next;
        e->next += (behind / e->interval + 1) * e->interval;
    }
    waking_ = true;
    for (int id : due_) {
        Entry* e = find(id);
        if (e && e->context)
            e->fire();
    }
    waking_ = false;
    purge();
    rearm();
}

void TickScheduler::rearm()
{
    if (waking_)
        return;
    qint64 next = std::numeric_limits<qint64>::max();
    for (const auto& e : entries_)
        if (!e->removed && e->context)
            next = std::min(next, e->next);
    if (const qint64 tick = nextFixedTick(); tick >= 0)
        next = std::min(next, fixedTickTime(tick));
    if (next == std::numeric_limits<qint64>::max()) {
        timer_.stop();
        return;
    }
    // A due time already in the past gives a delay of 0, so the timer fires on the next event-loop
    // pass.
    const qint64 delay = std::clamp<qint64>(next - clock_(), 0, std::numeric_limits<int>::max());
    // In the steady state the same period repeats: leave the running timer
    // alone rather than register a new one every wake-up.
    if (timer_.isActive() && timer_.interval() == int(delay) && std::abs(timer_.remainingTime() - int(delay)) <= 2)
        return;
    timer_.start(int(delay));
}
