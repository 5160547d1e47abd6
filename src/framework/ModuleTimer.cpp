/*
 * Builds ModuleTimers that either register their callback with a TickScheduler or, for fixed rates
 * off its grid, run a private precise QTimer. The destructor removes the scheduler entry, so
 * deleting the timer, or its parent, ends the callbacks.
 */
#include "framework/ModuleTimer.h"

#include "framework/TickScheduler.h"

#include <cmath>

ModuleTimer::ModuleTimer(QObject* parent) : QObject(parent) {}

ModuleTimer* ModuleTimer::runLoop(double seconds, double tolerance, QObject* parent, std::function<void()> fire,
                                  TickScheduler* scheduler)
{
    auto* timer = new ModuleTimer(parent);
    // The interval is rounded to milliseconds and kept at 1 or more, so 0.0004 s gives 1 ms rather
    // than 0.
    timer->interval_ = int(std::max<long>(1, std::lround(seconds * 1000.0)));
    timer->tolerance_ = tolerance;
    timer->scheduler_ = scheduler ? scheduler : &TickScheduler::shared();
    timer->id_ = timer->scheduler_->add(timer->interval_, tolerance, timer, std::move(fire));
    return timer;
}

ModuleTimer* ModuleTimer::fixedRate(double perSecond, QObject* parent, std::function<void()> fire)
{
    auto* timer = new ModuleTimer(parent);
    const double rate = perSecond > 0 ? perSecond : 1.0;
    timer->interval_ = int(std::lround(1000.0 / rate));
    const double step = TickScheduler::kFixedPerSecond / rate;
    // Only a whole step of 1 or more joins the grid. If kFixedPerSecond is 24, a rate of 12 gives
    // step 2.0 and fires every second tick, while a rate of 10 gives 2.4 and falls through to a
    // timer of its own.
    if (step >= 1 && std::fabs(step - std::round(step)) < 1e-9) {
        timer->scheduler_ = &TickScheduler::shared();
        timer->id_ = timer->scheduler_->addFixed(int(std::round(step)), timer, std::move(fire));
        timer->precise_ = true;
        return timer;
    }
    timer->own_ = new QTimer(timer);
    timer->own_->setTimerType(Qt::PreciseTimer);
    timer->own_->setInterval(timer->interval_);
    connect(timer->own_, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
        fire();
        // After each firing, this wake-up and its interval are handed to the shared scheduler.
        TickScheduler::shared().shareWakeup(timer->interval_);
    });
    timer->own_->start();
    return timer;
}

ModuleTimer::~ModuleTimer()
{
    // Only scheduler-backed timers have an entry to remove. An own QTimer is a child of this
    // object and is deleted with it.
    if (scheduler_)
        scheduler_->remove(id_);
}

bool ModuleTimer::isActive() const
{
    return own_ ? own_->isActive() : scheduler_->contains(id_);
}
