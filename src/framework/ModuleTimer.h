#pragma once
// A module's repeating timer, on the TickScheduler's wake-ups: run-loop
// timers, which may move by a tolerance, and fixed-rate timers (the audio
// modules' 24, 12 and 8 per second) on its precise grid of 24 a second, so
// audio modules running together wake the loop once per tick rather than
// once each. A rate that is not 24 divided by a whole number keeps a precise
// timer of its own and lends its wake-ups to the run-loop timers.
// Reads like the QTimer it replaces: interval(), isActive(), timerType().

#include <QObject>
#include <QTimer>

#include <functional>

class TickScheduler;

class ModuleTimer : public QObject {
    Q_OBJECT
public:
    // Every `seconds`, moved by at most tolerance × the interval.
    static ModuleTimer* runLoop(double seconds, double tolerance, QObject* parent, std::function<void()> fire,
                                TickScheduler* scheduler = nullptr);
    // perSecond times a second (1 when not positive), on a precise timer.
    static ModuleTimer* fixedRate(double perSecond, QObject* parent, std::function<void()> fire);
    ~ModuleTimer() override;

    // Milliseconds between firings.
    int interval() const { return interval_; }
    bool isActive() const;
    // Coarse for run-loop timers, precise for fixed rates.
    Qt::TimerType timerType() const { return scheduler_ && !precise_ ? Qt::CoarseTimer : Qt::PreciseTimer; }
    double tolerance() const { return tolerance_; }

private:
    explicit ModuleTimer(QObject* parent);

    int interval_ = 0;
    double tolerance_ = 0;
    QTimer* own_ = nullptr;              // fixed rate off the grid
    bool precise_ = false;               // fixed rate on the scheduler's grid
    TickScheduler* scheduler_ = nullptr; // run loop
    int id_ = 0;
};
