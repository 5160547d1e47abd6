/*
 * Tests the process sampler from the bottom up: ProcReader parsing a fixture process tree, the
 * static name helpers on a table of command lines, entries() turning two readings into processor
 * shares and sizes, the asynchronous request() with its completion on the main thread, and live
 * rankings of helper child processes. The live tests link chosen /proc entries into a temporary
 * folder, so the sampler ranks only processes the test started plus the test process itself.
 * Processor shares need an earlier reading: entries() compares against a baseline, and rank()
 * measures against the reading its previous call left.
 */
#include "platform/ProcReader.h"
#include "system/ProcessSampler.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

#include <time.h>
#include <unistd.h>

namespace {

// Build-supplied path of the fixture trees; proc-before and proc-after are the two readings
// compared below.
const QString kFixtures = QStringLiteral(ZV_FIXTURES);
// Desktop-entry search folders: through them pid 700 gets the application name and icon checked in
// the request test.
const QStringList kDataDirs{kFixtures + "/xdg-home", kFixtures + "/xdg-data"};

// Keyed by pid so tests can look entries up whatever order entries() returns them in; a repeated
// pid keeps the last one.
std::map<std::int64_t, ProcessSampler::Entry> byPid(const std::vector<ProcessSampler::Entry>& list)
{
    std::map<std::int64_t, ProcessSampler::Entry> m;
    for (const auto& e : list)
        m[e.pid] = e;
    return m;
}

struct NameCase {
    const char* command;
    const char* expected;
};

TEST(ProcessSamplerNames, FriendlyNameTable)
{
    // Each row pairs a full command line with the name expected, from plain binaries through
    // interpreter-launched scripts and modules; a blank command comes back unchanged.
    const NameCase cases[] = {
        {"/usr/sbin/cfprefsd agent", "cfprefsd"},
        {"/usr/local/bin/python3.11 -m shop.cli serve", "shop"},
        {"/home/u/shop/.venv/bin/python manage.py runserver", "manage.py (shop)"},
        {"/home/u/api/.venv/bin/python /home/u/api/.venv/bin/uvicorn app.main:app --port 8000", "app.main (api)"},
        {"node /srv/shop/dist/server.js", "server.js (shop)"},
        {"python3 tool.py", "tool.py"},
        {"python3", "python3"},
        {"python -m shop --name shop", "shop"},
        {"java -jar /opt/svc/lib/svc.jar", "svc.jar"},
        {"/Applications/Some App.app/Contents/MacOS/Some App", "Some"},
        // Helpers and launchers.
        {"/usr/bin/python3 /usr/local/bin/gunicorn --chdir /srv/blog blog.wsgi:application", "gunicorn (blog)"},
        {"/usr/bin/python3 /usr/local/bin/celery -A tasks worker", "celery"},
        {"/usr/bin/python3 /opt/tools/streamlit", "streamlit"},
        {"ruby /home/u/site/bin/rails server", "rails"},
        {"bash /home/u/proj/scripts/deploy.sh --fast", "deploy.sh (proj)"},
        {"node /srv/shop/build/dist/bin/app.js", "app.js"},
        {"/usr/bin/perl -w /usr/share/x/tool.PL", "tool.PL (x)"},
        {"python3 -u --config /etc/svc/conf.yaml worker.py", "worker.py (conf.yaml)"},
        {"/usr/lib/firefox-esr/firefox-esr -contentproc", "firefox-esr"},
        {"/home/u/venv/bin/python", "python (u)"},
        {"  ", "  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessSampler::friendlyName(QString::fromUtf8(c.command)), QString::fromUtf8(c.expected)) << c.command;
}

TEST(ProcessSamplerNames, Helpers)
{
    // Each call pins one input form and the result cleanModule must give for it.
    EXPECT_EQ(ProcessSampler::cleanModule("shop.wsgi"), "shop");
    EXPECT_EQ(ProcessSampler::cleanModule("app.main:app"), "app.main");
    EXPECT_EQ(ProcessSampler::cleanModule("/x/y/Shop.Server"), "Shop");
    EXPECT_EQ(ProcessSampler::cleanModule("single"), "single");

    EXPECT_EQ(ProcessSampler::projectFromVenv("/home/u/shop/.venv/bin/python"), QString("shop"));
    // A venv folder right at the root has no directory in front of it to name the project.
    EXPECT_EQ(ProcessSampler::projectFromVenv("/venv/bin/python"), std::nullopt);
    // An empty name before the first marker moves on to the next one.
    EXPECT_EQ(ProcessSampler::projectFromVenv("/venv/x/api/.venv/bin/python"), QString("api"));
    EXPECT_EQ(ProcessSampler::projectFromVenv("/usr/bin/python3"), std::nullopt);

    EXPECT_EQ(ProcessSampler::parentDirName("/srv/shop/dist/server.js"), QString("shop"));
    // dist and SRC are passed over to reach the project name, but with build/dist/bin in between
    // nothing is found, and a bare or root-level file has no parent to name.
    EXPECT_EQ(ProcessSampler::parentDirName("/srv/shop/build/dist/bin/app.js"), std::nullopt);
    EXPECT_EQ(ProcessSampler::parentDirName("app.js"), std::nullopt);
    EXPECT_EQ(ProcessSampler::parentDirName("/app.js"), std::nullopt);
    EXPECT_EQ(ProcessSampler::parentDirName("proj/SRC/x.py"), QString("proj"));
}

TEST(ProcReader, ReadsFixtureTree)
{
    // Reads the fixture tree straight from disk, with no baseline involved.
    const ProcReading r = ProcReader(kFixtures + "/proc-after").read();
    std::vector<std::int64_t> pids;
    for (const auto& p : r.processes)
        pids.push_back(p.pid);
    // Non-process entries and a folder without files are left out; pid order.
    EXPECT_EQ(pids, (std::vector<std::int64_t>{1, 2, 15, 100, 300, 301, 400, 500, 600, 700, 701}));
    // The fixture gives resident size in pages and the reader turns it into bytes with this
    // machine's page size, so the expectation must use the same figure.
    const long page = sysconf(_SC_PAGESIZE);
    for (const auto& p : r.processes) {
        if (p.pid == 301) {
            // A command name holding ') (' must come through whole while the fields after it, the
            // ticks and start time below, still parse correctly.
            EXPECT_EQ(p.comm, QByteArray("odd ) (name"));
            EXPECT_EQ(p.cpuTicks, 30u);
            EXPECT_EQ(p.startTime, 701u);
            EXPECT_EQ(p.rssBytes, 1500u * std::uint64_t(page));
            EXPECT_FALSE(p.kernelThread);
        }
        if (p.pid == 15) {
            EXPECT_TRUE(p.kernelThread);
        }
    }
    // A missing root gives an empty reading rather than failing.
    EXPECT_TRUE(ProcReader(kFixtures + "/no-such-folder").read().processes.empty());
}

TEST(ProcessSamplerEntries, SharesNamesAndOddProcessesBetweenTwoReadings)
{
    ProcReading before = ProcReader(kFixtures + "/proc-before").read();
    ProcReading after = ProcReader(kFixtures + "/proc-after").read();
    // Fixed times make the interval exactly 2 s whatever the actual read times were.
    before.time = 10.0;
    after.time = 12.0;
    const double tps = after.ticksPerSecond;
    // The baseline keeps what entries() needs from the first reading; passing it by pointer lets
    // nullptr mean there was no earlier reading.
    const ProcessSampler::Baseline base = ProcessSampler::baselineOf(before);
    const auto m = byPid(ProcessSampler::entries(&base, after));

    EXPECT_EQ(m.count(200), 0u) << "a process gone by the second reading is not listed";
    // All eleven processes of the second reading appear, including those absent from the first.
    ASSERT_EQ(m.size(), 11u);
    struct Case {
        std::int64_t pid;
        double ticks; // over the two seconds
        const char* name;
    };
    const Case cases[] = {
        {1, 0, "init"},
        {2, 0, "kthreadd"},
        {15, 50, "kworker/0:1-events"},   // kernel thread: its kernel name
        {100, 200, "manage.py (shop)"},
        {300, 0, "caf\xef\xbf\xbd"},     // invalid UTF-8 costs one replacement character
        {301, 20, "odd-helper"},          // one-string title: cut at the first space
        {400, 30, "newcomer"},            // new: all of its time is recent
        {500, 10, "reused"},              // pid reused by a new process
        {701, 0, "server.js (shop)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        ASSERT_EQ(m.count(c.pid), 1u);
        const auto& e = m.at(c.pid);
        // Share of one core over 2 s: with 100 ticks per second, pid 100's 200 ticks give 200 /
        // 100 / 2 * 100 = 100.
        EXPECT_NEAR(e.cpu, c.ticks / tps / 2.0 * 100.0, 1e-9);
        EXPECT_EQ(e.name, QString::fromUtf8(c.name));
    }
    EXPECT_EQ(m.at(300).executable, QString::fromUtf8("caf\xef\xbf\xbd"));
    EXPECT_EQ(m.at(700).executable, "zvdemo");
    EXPECT_EQ(m.at(2).executable, "");
    // rss is in KiB here: with 4096-byte pages, 90000 pages give 360000.
    EXPECT_DOUBLE_EQ(m.at(600).rss, 90000.0 * sysconf(_SC_PAGESIZE) / 1024.0);

    // Without an earlier reading there is no share to measure.
    for (const auto& e : ProcessSampler::entries(nullptr, after))
        EXPECT_EQ(e.cpu, 0.0);
}

TEST(ProcessSamplerRequest, RanksByMemoryWithApplicationsOnTheMainThread)
{
    ProcessSampler sampler(kFixtures + "/proc-after", kDataDirs);
    int calls = 0;
    std::vector<ProcStat> got;
    bool onMain = false;
    // request() returns at once and later calls back on the main thread with at most limit
    // entries, ranked by the metric.
    sampler.request(ProcMetric::memory, 4, [&](std::vector<ProcStat> list) {
        ++calls;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        got = std::move(list);
    });
    EXPECT_EQ(calls, 0) << "the request returns before it completes";
    ASSERT_TRUE(zvtest::waitUntil([&] { return calls > 0; }, std::chrono::seconds(5)));
    // Flushing further posted work lets a second, unwanted callback show up in the count before it
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    ASSERT_EQ(got.size(), 4u);
    const double page = double(sysconf(_SC_PAGESIZE));
    // 700 and 701 have equal sizes and keep pid order.
    EXPECT_EQ(got[0].id, 600);
    EXPECT_EQ(got[1].id, 700);
    EXPECT_EQ(got[2].id, 701);
    EXPECT_EQ(got[3].id, 100);
    // value is in bytes for the memory metric, while Entry::rss above is in KiB.
    EXPECT_DOUBLE_EQ(got[0].value, 90000 * page);
    EXPECT_EQ(got[0].name, "bigmem");
    // bigmem has no icon, unlike the application at 700 checked next.
    EXPECT_TRUE(got[0].icon.isNull());
    EXPECT_EQ(got[1].name, "ZV Demo") << "an application shows its desktop entry's name";
    ASSERT_FALSE(got[1].icon.isNull());
    EXPECT_FALSE(got[1].icon.pixmap(18, 18).isNull());
    EXPECT_EQ(got[2].name, "server.js (shop)");

    // Limit 0 still completes, once, with nothing.
    calls = 0;
    sampler.request(ProcMetric::cpu, 0, [&](std::vector<ProcStat> list) {
        ++calls;
        got = std::move(list);
    });
    ASSERT_TRUE(zvtest::waitUntil([&] { return calls > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(got.empty());

    // A tree that cannot be read gives an empty list, not silence.
    ProcessSampler broken(kFixtures + "/no-such-folder", kDataDirs);
    calls = 0;
    // Seeded non-empty, so an empty result proves the callback ran and replaced it.
    got = {ProcStat{}};
    broken.request(ProcMetric::memory, 8, [&](std::vector<ProcStat> list) {
        ++calls;
        got = std::move(list);
    });
    ASSERT_TRUE(zvtest::waitUntil([&] { return calls > 0; }, std::chrono::seconds(5)));
    EXPECT_TRUE(got.empty());
}

class LiveChild {
public:
    // Starts the helper binary with a mode and an amount and waits up to 30 s for its first
    // output; ok() is false if either wait fails, and the tests stop there.
    LiveChild(const char* mode, long amount)
    {
        proc_.start(QStringLiteral(ZV_BUSY_CHILD), {mode, QString::number(amount)});
        ok_ = proc_.waitForStarted(5000) && proc_.waitForReadyRead(30000);
    }
    ~LiveChild()
    {
        // Kills and reaps the child even when a check failed midway, so no busy process outlives
        // the test.
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    bool ok() const { return ok_; }
    qint64 pid() const { return proc_.processId(); }

private:
    QProcess proc_;
    bool ok_ = false;
};

// A process folder holding only the processes a test chose, each a link to
// its live /proc entry: the sampler reads real figures, but ranks them among
// processes the test controls rather than whatever else the machine runs.
class ChosenProcesses {
public:
    void add(qint64 pid)
    {
        // Each entry is a symlink named by pid pointing at the live /proc folder, so the sampler's
        // reads go through to the kernel's figures.
        const QByteArray target = "/proc/" + QByteArray::number(pid);
        // ASSERT in a void function only returns from add(); the failed link still fails the test.
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(dir_.filePath(QString::number(pid))).constData()), 0);
    }
    QString root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// Processor time a process has used so far, as the kernel's own clock for it counts it.
double cpuSeconds(qint64 pid)
{
    // Returns -1 when the process's clock cannot be had, for example once it has exited; the test
    // asserts cpu0 is not negative.
    clockid_t clock{};
    timespec ts{};
    if (::clock_getcpuclockid(pid_t(pid), &clock) != 0 || ::clock_gettime(clock, &ts) != 0)
        return -1;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Wall time that never jumps backwards, paired with cpuSeconds over the same second.
double monotonicSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

TEST(ProcessSamplerLive, BusyChildRanksFirstByProcessorShare)
{
    // Six busy threads against one: however loaded the machine, the scheduler
    // gives the six several times the one's share.
    LiveChild busy("cpu", 6);
    LiveChild single("cpu", 1);
    ASSERT_TRUE(busy.ok());
    ASSERT_TRUE(single.ok());
    ChosenProcesses chosen;
    chosen.add(busy.pid());
    chosen.add(single.pid());
    // The test process itself makes the third of three ranked entries.
    chosen.add(QCoreApplication::applicationPid());
    ProcessSampler sampler(chosen.root(), QStringList());

    // The first ranking leaves a reading behind; the second is measured against it.
    ASSERT_EQ(sampler.rank(ProcMetric::cpu, 3).size(), 3u);
    // Kernel figures are taken right around the sleep so they cover nearly the interval the
    // sampler measures.
    const double cpu0 = cpuSeconds(busy.pid()), wall0 = monotonicSeconds();
    QThread::msleep(1000);
    const double cpu1 = cpuSeconds(busy.pid()), wall1 = monotonicSeconds();
    const auto top = sampler.rank(ProcMetric::cpu, 3);
    ASSERT_GE(cpu0, 0);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].entry.pid, busy.pid());
    EXPECT_EQ(top[1].entry.pid, single.pid());
    // All threads count, and the share is of one core: the kernel's clock for
    // the whole process over nearly the same second agrees.
    const double expected = (cpu1 - cpu0) / (wall1 - wall0) * 100.0;
    // Allows 10 percent plus 5 points, since the two measurements do not start at the same
    // instant.
    EXPECT_NEAR(top[0].entry.cpu, expected, 0.1 * expected + 5.0);
    EXPECT_GT(top[0].entry.cpu, 2.0 * top[1].entry.cpu) << "busy threads add up beyond one busy thread";
}

TEST(ProcessSamplerLive, MemoryHungryChildRanksFirstByMemory)
{
    // A first child gives the ranking something besides the test process.
    LiveChild small("mem", 16);
    ASSERT_TRUE(small.ok());
    ChosenProcesses chosen;
    chosen.add(small.pid());
    chosen.add(QCoreApplication::applicationPid());
    ProcessSampler sampler(chosen.root(), QStringList());
    const auto before = sampler.rank(ProcMetric::memory, 1);
    ASSERT_EQ(before.size(), 1u);
    // rss is in KiB, so this is the current largest size in MiB plus 64: 51200 KiB asks for 114,
    // and the final check reads the amount as MiB the same way.
    const long want = long(before[0].entry.rss / 1024.0) + 64;

    LiveChild hungry("mem", want);
    ASSERT_TRUE(hungry.ok());
    chosen.add(hungry.pid());
    // The new link is seen on this call, so the sampler reads the folder anew each time.
    const auto top = sampler.rank(ProcMetric::memory, 3);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].entry.pid, hungry.pid());
    // At least 95 percent of the asked size must be resident, leaving 5 percent slack.
    EXPECT_GE(top[0].entry.rss, double(want) * 1024.0 * 0.95);
}

} // namespace
