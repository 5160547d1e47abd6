// The modules' shared wake-ups: the grid rule for the first firing, timers
// of quarter-second multiples firing together, removal at any moment.

#include "framework/ModuleTimer.h"
#include "framework/TickScheduler.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

TEST(TickScheduler, FirstFiringLandsOnTheGridWithinTheTolerance)
{
    struct Case {
        qint64 now, interval;
        double tolerance;
        qint64 first;
    } cases[] = {
        {1000, 250, 0.15, 1250},  // on the grid already: one interval later
        {1100, 250, 0.15, 1500},  // earliest 1313: the next grid point
        {1100, 1000, 0.15, 2000}, // earliest 1950
        {1100, 5000, 0.15, 5500}, // earliest 5350
        {1240, 500, 0.15, 1750},  // earliest 1665
        {1100, 300, 0.15, 1400},  // not a grid interval: exactly one interval
        {1100, 1000, 0, 2250},    // no tolerance: never early
        {1100, 1000, std::numeric_limits<double>::quiet_NaN(), 2250},
        {1100, 1000, 7.0, 1750},  // tolerance held at one half
    };
    for (const Case& c : cases)
        EXPECT_EQ(TickScheduler::firstFire(c.now, 1000, c.interval, c.tolerance), c.first)
            << c.now << " + " << c.interval << " ± " << c.tolerance;
}

TEST(TickScheduler, GridTimersFireTogetherAndWakeOncePerStep)
{
    TickScheduler scheduler;
    QObject context;
    // Each firing notes the wake-up it came in: timers fire together when
    // they fire in the same one (a clock read in each would tell the turns
    // apart on a busy machine, where time passes between two callbacks).
    std::vector<int> fastA, fastB, slow;
    scheduler.add(250, 0.15, &context, [&] { fastA.push_back(scheduler.wakeups()); });
    scheduler.add(250, 0.15, &context, [&] { fastB.push_back(scheduler.wakeups()); });
    scheduler.add(500, 0.15, &context, [&] { slow.push_back(scheduler.wakeups()); });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(zvtest::waitUntil([&] { return fastA.size() >= 4 && slow.size() >= 2; }, 30s));
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(fastA, fastB); // the same turns of the loop
    for (int wakeup : slow)
        EXPECT_NE(std::find(fastA.begin(), fastA.end(), wakeup), fastA.end()) << wakeup;
    // One wake-up per quarter second, however many timers are due, and no
    // more firings than quarter seconds passed.
    EXPECT_LE(scheduler.wakeups(), int(fastA.size()) + 1);
    EXPECT_LE(qint64(fastA.size()), elapsed / TickScheduler::kGridMs + 1);
}

TEST(TickScheduler, RemovalFromACallbackAndAGoneContextStopAFiring)
{
    TickScheduler scheduler;
    QObject keep;
    auto gone = std::make_unique<QObject>();
    int self = 0, other = 0, orphan = 0, kept = 0;
    int selfId = 0, otherId = 0;
    selfId = scheduler.add(250, 0, &keep, [&] {
        ++self;
        scheduler.remove(selfId);  // removes itself while running
        scheduler.remove(otherId); // and a timer due in the same turn
    });
    otherId = scheduler.add(250, 0, &keep, [&] { ++other; });
    scheduler.add(250, 0, gone.get(), [&] { ++orphan; });
    scheduler.add(250, 0, &keep, [&] { ++kept; });
    gone.reset();
    EXPECT_TRUE(zvtest::waitUntil([&] { return kept >= 3; }, 3s));
    EXPECT_EQ(self, 1);
    EXPECT_LE(other, 1); // it may have fired before the first in that turn
    EXPECT_EQ(orphan, 0);
    EXPECT_FALSE(scheduler.contains(selfId));
    EXPECT_EQ(scheduler.interval(otherId), -1);
}

TEST(ModuleTimer, RunLoopTimersAreCoarseFixedRatesPrecise)
{
    TickScheduler scheduler;
    QObject owner;
    int ticks = 0, audio = 0, odd = 0;
    ModuleTimer* runLoop = ModuleTimer::runLoop(0.25, 0.15, &owner, [&] { ++ticks; }, &scheduler);
    ModuleTimer* fixed = ModuleTimer::fixedRate(24, &owner, [&] { ++audio; });
    // Off the grid of 24 a second: a timer of its own.
    ModuleTimer* offGrid = ModuleTimer::fixedRate(10, &owner, [&] { ++odd; });
    EXPECT_EQ(runLoop->interval(), 250);
    EXPECT_EQ(runLoop->timerType(), Qt::CoarseTimer);
    EXPECT_TRUE(runLoop->isActive());
    EXPECT_EQ(fixed->interval(), 42);
    EXPECT_EQ(fixed->timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(fixed->isActive());
    EXPECT_EQ(offGrid->interval(), 100);
    EXPECT_EQ(offGrid->timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(zvtest::waitUntil([&] { return ticks >= 2 && audio >= 10 && odd >= 4; }, 3s));
    delete runLoop;
    EXPECT_EQ(scheduler.interval(1), -1); // its entry went with it
    delete fixed;
    const int heard = audio;
    zvtest::waitUntil([] { return false; }, 150ms);
    EXPECT_EQ(audio, heard);
}

// The audio modules' 24, 12 and 8 ticks a second come in the same turns of
// the event loop: every firing of the slower ones rides on one of the 24.
TEST(TickScheduler, FixedRatesFireTogetherOnOneGrid)
{
    TickScheduler scheduler;
    QObject owner;
    bool inTurn = false; // from a firing of the fastest to the end of its turn
    int fast = 0, half = 0, third = 0, alone = 0;
    const int fastId = scheduler.addFixed(1, &owner, [&] {
        ++fast;
        inTurn = true;
        QMetaObject::invokeMethod(&owner, [&] { inTurn = false; }, Qt::QueuedConnection);
    });
    scheduler.addFixed(2, &owner, [&] { ++half, alone += !inTurn; });
    const int thirdId = scheduler.addFixed(3, &owner, [&] { ++third, alone += !inTurn; });
    EXPECT_EQ(scheduler.interval(fastId), 42);
    EXPECT_EQ(scheduler.interval(thirdId), 125);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1100)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GE(fast, 12);
    EXPECT_GT(half, 0);
    EXPECT_GT(third, 0);
    EXPECT_LT(half, fast);
    EXPECT_LT(third, half);
    EXPECT_EQ(alone, 0);
    // None of them woke the loop as a run-loop timer would.
    EXPECT_EQ(scheduler.wakeups(), 0);
    scheduler.remove(fastId);
    EXPECT_FALSE(scheduler.contains(fastId));
}

TEST(TickScheduler, AFixedTickLendsItsWakeupToTimersDueBeforeItsNext)
{
    struct Case {
        qint64 at;            // when the 42-ms fixed tick fires
        double tolerance;     // of a 250-ms timer first due at 1250
        bool firesEarly;
    } cases[] = {
        {1215, 0.15, true},   // due in 35 ms, may move by 37
        {1210, 0.15, false},  // due in 40 ms: more than its tolerance
        {1240, 0.0, false},   // no tolerance: never early
        {1100, 0.5, false},   // the next fixed tick comes first
        {1250, 0.15, true},   // due now
    };
    for (const Case& c : cases) {
        qint64 now = 1000;
        TickScheduler scheduler([&] { return now; });
        QObject context;
        std::vector<qint64> fired;
        const int id = scheduler.add(250, c.tolerance, &context, [&] { fired.push_back(now); });
        ASSERT_EQ(scheduler.nextFire(id), 1250);
        now = c.at;
        scheduler.shareWakeup(42);
        EXPECT_EQ(fired.size(), c.firesEarly ? 1u : 0u) << c.at << " ± " << c.tolerance;
        // The phase stays on the grid, and lending is no wake-up of its own.
        EXPECT_EQ(scheduler.nextFire(id), c.firesEarly ? 1500 : 1250) << c.at;
        EXPECT_EQ(scheduler.wakeups(), 0);
    }
}

TEST(ModuleTimer, RunLoopTimersFireInTheTurnsOfAFixedRate)
{
    QObject owner;
    int audio = 0, grid = 0;
    TickScheduler& scheduler = TickScheduler::shared();
    const int wakeupsBefore = scheduler.wakeups();
    ModuleTimer::fixedRate(24, &owner, [&] { ++audio; });
    // On the application's scheduler: the one fixed rates lend their wake-ups to.
    ModuleTimer::runLoop(0.25, 0.15, &owner, [&] { ++grid; });
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2100)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_GE(grid, 6);
    EXPECT_GE(audio, 30);
    // A quarter-second firing wakes the loop by itself only when it falls in
    // the few milliseconds of each 42 its tolerance does not cover (or when
    // the machine held the loop back): most ride on an audio tick.
    EXPECT_LE(scheduler.wakeups() - wakeupsBefore, grid / 2) << grid << " firings";
}
