#pragma once
// A module's repeating timer. Run-loop timers, which may move by a tolerance,
// share the TickScheduler's wake-ups; fixed-rate timers (the audio modules'
// 24, 12 and 8 per second) keep a precise timer of their own at their rate
// and lend its wake-ups to the run-loop timers due before their next tick.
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
    Qt::TimerType timerType() const { return own_ ? Qt::PreciseTimer : Qt::CoarseTimer; }
    double tolerance() const { return tolerance_; }

private:
    explicit ModuleTimer(QObject* parent);

    int interval_ = 0;
    double tolerance_ = 0;
    QTimer* own_ = nullptr;              // fixed rate
    TickScheduler* scheduler_ = nullptr; // run loop
    int id_ = 0;
};
