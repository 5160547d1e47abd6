// Processor sampling: the tick arithmetic, the /proc/stat reader and the
// monitor's first-call, count-change and failure rules, and a live busy child.

#include "TestSupport.h"
#include "platform/KernelCounters.h"
#include "system/CPUMonitor.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sched.h>

#include <array>
#include <climits>
#include <cstdint>

namespace {

// One processor line of /proc/stat: user nice system idle iowait irq softirq steal.
using StatRow = std::array<std::uint64_t, 8>;

void writeStat(const QString& root, const std::vector<StatRow>& rows)
{
    QByteArray text = "cpu  1 2 3 4 5 6 7 8 0 0\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        text += "cpu" + QByteArray::number(qulonglong(i));
        for (std::uint64_t v : rows[i])
            text += ' ' + QByteArray::number(qulonglong(v));
        text += " 0 0\n";
    }
    text += "intr 1 2 3\nctxt 5\n";
    zvtest::writeFile(root + "/stat", text);
}

std::vector<std::int32_t> ticks(std::initializer_list<std::int64_t> values)
{
    std::vector<std::int32_t> out;
    for (std::int64_t v : values)
        out.push_back(std::int32_t(std::uint32_t(std::uint64_t(v))));
    return out;
}

TEST(CPUMonitorLoad, DifferencesToFractions)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> previous, current; // user, system, idle, nice
        double want;
    };
    const std::int64_t top = INT32_MAX;
    const Case cases[] = {
        {"30/10/50/10 is half busy", ticks({100, 100, 100, 100}), ticks({130, 110, 150, 110}), 0.5},
        {"no tick elapsed", ticks({5, 5, 5, 5}), ticks({5, 5, 5, 5}), 0.0},
        {"idle ran backwards: limited to 1", ticks({0, 0, 100, 0}), ticks({30, 0, 80, 0}), 1.0},
        {"busy ran backwards: 0", ticks({10, 0, 0, 0}), ticks({5, 0, 20, 0}), 0.0},
        {"total below zero: 0", ticks({50, 0, 50, 0}), ticks({40, 0, 40, 0}), 0.0},
        // The user counter passes the largest signed value: its bits now read negative.
        {"signed wrap", ticks({top - 16, 0, 0, 0}), ticks({top + 16, 0, 32, 0}), 0.5},
        {"unsigned wrap at 2^32", ticks({4294967290LL, 0, 0, 0}), ticks({4294967306LL, 0, 16, 0}), 0.5},
        {"fully busy", ticks({0, 0, 0, 0}), ticks({60, 30, 0, 10}), 1.0},
    };
    for (const Case& c : cases) {
        const CPULoad load = CPUMonitor::load(c.previous, c.current);
        ASSERT_EQ(load.perCore.size(), 1u) << c.what;
        EXPECT_DOUBLE_EQ(load.perCore[0], c.want) << c.what;
        EXPECT_DOUBLE_EQ(load.overall, c.want) << c.what;
    }
}

TEST(CPUMonitorLoad, WrapGivesTheSmallPositiveDifference)
{
    // 16 below the signed limit to 16 past it: 32 user ticks, 32 idle ticks.
    const CPULoad load = CPUMonitor::load(ticks({INT32_MAX - 16, 0, 0, 0}), ticks({std::int64_t(INT32_MAX) + 16, 0, 32, 0}));
    EXPECT_DOUBLE_EQ(load.perCore[0], 32.0 / 64.0);
}

TEST(CPUMonitorLoad, OverallIsTheMeanOfTheFractionsNotOfTheTicks)
{
    // Processor 0: 1000 busy ticks of 1000; processor 1: 0 busy of 10.
    // Pooled ticks would give 1000/1010; the mean of fractions gives 0.5.
    const CPULoad load = CPUMonitor::load(ticks({0, 0, 0, 0, 0, 0, 0, 0}), ticks({1000, 0, 0, 0, 0, 0, 10, 0}));
    ASSERT_EQ(load.perCore.size(), 2u);
    EXPECT_DOUBLE_EQ(load.perCore[0], 1.0);
    EXPECT_DOUBLE_EQ(load.perCore[1], 0.0);
    EXPECT_DOUBLE_EQ(load.overall, 0.5);
}

TEST(KernelCountersTest, ReadsTheFourCountersFromProcStat)
{
    KernelCounters counters(ZV_FIXTURES "/cpu/proc-real", ZV_FIXTURES "/cpu/sys-flat");
    std::vector<std::int32_t> out;
    ASSERT_TRUE(counters.processorTicks(out));
    ASSERT_EQ(out.size(), 16u); // four processors; the aggregate line is not one of them
    // cpu0 192691 17 105658 59246 152 3 542 9: system takes irq and softirq,
    // idle takes iowait, steal is left out.
    EXPECT_EQ(out[0], 192691);
    EXPECT_EQ(out[1], 105658 + 3 + 542);
    EXPECT_EQ(out[2], 59246 + 152);
    EXPECT_EQ(out[3], 17);
    EXPECT_EQ(out[12], 191160);
}

TEST(KernelCountersTest, MissingOrEmptyFileFails)
{
    QTemporaryDir dir;
    std::vector<std::int32_t> out{1, 2, 3};
    KernelCounters missing(dir.path(), dir.path());
    EXPECT_FALSE(missing.processorTicks(out));
    EXPECT_TRUE(out.empty());
    zvtest::writeFile(dir.path() + "/stat", "cpu  1 2 3 4\nintr 0\n");
    EXPECT_FALSE(missing.processorTicks(out));
}

TEST(KernelCountersTest, KeepsTheLow32BitsOfLargeCounters)
{
    QTemporaryDir dir;
    writeStat(dir.path(), {{(1ULL << 32) + 7, 0, 0, 0, 0, 0, 0, 0}});
    KernelCounters counters(dir.path(), dir.path());
    std::vector<std::int32_t> out;
    ASSERT_TRUE(counters.processorTicks(out));
    EXPECT_EQ(out[0], 7);
}

TEST(CPUMonitorTest, FirstCallZerosThenRealFractionsAndRestartOnCountChange)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    std::vector<StatRow> rows(8, StatRow{100, 100, 100, 100, 0, 0, 0, 0});
    writeStat(root, rows);
    CPUMonitor monitor(KernelCounters(root, root));

    CPULoad first = monitor.sample();
    EXPECT_EQ(first.perCore, std::vector<double>(8, 0.0));
    EXPECT_EQ(first.overall, 0.0);

    // Processor 3: user 30, system 10 (5 + irq 2 + softirq 3), idle 50 (45 + iowait 5), nice 10.
    rows[3] = {130, 110, 105, 145, 5, 2, 3, 999};
    // Processor 5: fully busy.
    rows[5] = {200, 100, 100, 100, 0, 0, 0, 0};
    writeStat(root, rows);
    CPULoad second = monitor.sample();
    ASSERT_EQ(second.perCore.size(), 8u);
    EXPECT_DOUBLE_EQ(second.perCore[3], 0.5);
    EXPECT_DOUBLE_EQ(second.perCore[5], 1.0);
    EXPECT_DOUBLE_EQ(second.perCore[0], 0.0);
    EXPECT_DOUBLE_EQ(second.overall, 1.5 / 8);

    // A processor goes offline: that call starts over with zeros.
    rows.pop_back();
    for (StatRow& r : rows)
        r[0] += 50;
    writeStat(root, rows);
    CPULoad third = monitor.sample();
    EXPECT_EQ(third.perCore, std::vector<double>(7, 0.0));
    EXPECT_EQ(third.overall, 0.0);

    // A failed read returns zero and keeps the last good reading.
    QFile::remove(root + "/stat");
    const CPULoad failed = monitor.sample();
    EXPECT_TRUE(failed.perCore.empty());
    EXPECT_EQ(failed.overall, 0.0);
    for (StatRow& r : rows)
        r[3] += 100; // 100 idle ticks since the last good reading
    writeStat(root, rows);
    const CPULoad after = monitor.sample();
    ASSERT_EQ(after.perCore.size(), 7u);
    EXPECT_DOUBLE_EQ(after.overall, 0.0);
}

// A child that spins on one processor makes that processor (and so the
// overall mean) busy in the live counters of this machine.
TEST(CPUMonitorLive, BusyChildRaisesTheLoad)
{
    const int n = KernelCounters::activeProcessorCount();
    ASSERT_GE(n, 1);
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int target = -1;
    for (int c = CPU_SETSIZE - 1; c >= 0 && target < 0; --c)
        if (CPU_ISSET(c, &allowed))
            target = c;
    ASSERT_GE(target, 0);

    CPUMonitor monitor;
    monitor.sample();
    QThread::msleep(300);
    const CPULoad before = monitor.sample();

    QProcess child;
    child.setChildProcessModifier([target] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(target, &one);
        sched_setaffinity(0, sizeof one, &one);
    });
    child.start(QStringLiteral(ZV_BUSY_CHILD), {QStringLiteral("cpu"), QStringLiteral("1")});
    ASSERT_TRUE(child.waitForStarted(5000) && child.waitForReadyRead(10000));
    monitor.sample();
    QThread::msleep(1000);
    const CPULoad during = monitor.sample();
    child.kill();
    child.waitForFinished(5000);

    // No split on this machine: index = processor number among the online ones.
    ASSERT_EQ(during.perCore.size(), size_t(n));
    ASSERT_LT(size_t(target), during.perCore.size());
    EXPECT_GE(during.perCore[size_t(target)], 0.95) << "before: " << before.perCore[size_t(target)];
    EXPECT_GE(during.overall, 0.95 / n);
    EXPECT_GT(during.overall, 0.0);
}

} // namespace
