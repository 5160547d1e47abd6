#include "network/ProcessNetMonitor.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kTool = QStringLiteral(ZV_BINARY_DIR "/zorvat-nettop");

// True once nothing (not even a zombie) is left under pid.
bool gone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// True when no process of the group runs any more. Orphans of the group are
// reaped by whoever adopted them, maybe later: zombies do not count.
bool groupGoneNow(qint64 pgid)
{
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = zvtest::readFile("/proc/" + entry + "/stat");
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the name: state, ppid, pgrp.
        const QList<QByteArray> f = stat.mid(close + 2).split(' ');
        if (f.size() > 2 && f[2].toLongLong() == pgid && f[0] != "Z")
            return false;
    }
    return true;
}

// The child itself is reaped by stop(); members it started got SIGKILL and
// end as soon as the kernel gets to them.
bool groupGone(qint64 pgid)
{
    for (int i = 0; i < 100; ++i) {
        if (groupGoneNow(pgid))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// A stand-in reader in a temporary folder: records its arguments, prints the
// given output, and keeps running (with a child of its own) until ended.
class FakeTool {
public:
    enum Then { keepRunning, exitAtOnce };
    explicit FakeTool(const QByteArray& output, Then then = keepRunning)
    {
        writeFile(dir_.filePath("output.txt"), output);
        const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir_.filePath("args").toUtf8()
            + "'\ncat '" + dir_.filePath("output.txt").toUtf8() + "'\n"
            + (then == keepRunning ? "sleep 1000 &\nexec sleep 1000\n" : "exit 0\n");
        writeFile(path(), script);
        QFile::setPermissions(path(), QFile::permissions(path()) | QFileDevice::ExeOwner);
    }
    QString path() const { return dir_.filePath("nettop"); }
    QStringList arguments() const
    {
        return QString::fromUtf8(zvtest::readFile(dir_.filePath("args"))).split('\n', Qt::SkipEmptyParts);
    }

private:
    static void writeFile(const QString& p, const QByteArray& d) { zvtest::writeFile(p, d); }
    QTemporaryDir dir_;
};

// A /proc tree with two processes and a desktop entry for one of them.
class AppFixture {
public:
    AppFixture()
    {
        process(412, "firefox-esr", QByteArray("/usr/lib/firefox-esr/firefox-esr\0-P\0", 36));
        process(77, "curl", QByteArray("curl\0https://example.org\0", 25));
        QDir(dir_.path()).mkpath("share");
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        icon.save(dir_.filePath("share/firefox.png"));
        zvtest::writeFile(dir_.filePath("share/applications/firefox-esr.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\n"
                          "Icon="
                              + dir_.filePath("share/firefox.png").toUtf8() + "\n");
    }
    QString procRoot() const { return dir_.filePath("proc"); }
    QStringList dataDirs() const { return {dir_.filePath("share")}; }

private:
    void process(int pid, const QByteArray& comm, const QByteArray& cmdline)
    {
        const QString base = dir_.filePath(QStringLiteral("proc/%1").arg(pid));
        zvtest::writeFile(base + "/stat", QByteArray::number(pid) + " (" + comm
                                              + ") S 1 1 1 0 -1 4194560 0 0 0 0 10 5 0 0 20 0 1 0 12345 1000 10\n");
        zvtest::writeFile(base + "/cmdline", cmdline);
    }
    QTemporaryDir dir_;
};

struct Received {
    std::vector<std::vector<AppUsage>> lists;
    bool offMainThread = false;
};

void collect(ProcessNetMonitor& monitor, Received& into)
{
    monitor.onUpdate = [&into](const std::vector<AppUsage>& list) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            into.offMainThread = true;
        into.lists.push_back(list);
    };
}

const QByteArray kTwoBlocks =
    "time bytes_in bytes_out\n"
    "10:00:00.0 firefox-esr.412 1000 100\n"
    "10:00:00.0 curl.77 0 0\n"
    "time bytes_in bytes_out\n"
    "10:00:01.0 firefox-esr.412 3000 600\n"
    "10:00:01.0 curl.77 4000 4000\n"
    "time bytes_in bytes_out\n";

TEST(ProcessNetMonitor, IntervalAndArguments)
{
    struct Case {
        double given, stored;
        const char* seconds;
    } cases[] = {{0.2, 0.5, "1"}, {1.0, 1.0, "1"}, {1.5, 1.5, "2"}, {2.0, 2.0, "2"}};
    for (const Case& c : cases) {
        ProcessNetMonitor m(c.given, ProcessNetMonitor::Sources{"/nonexistent"});
        EXPECT_EQ(m.interval(), c.stored);
        EXPECT_EQ(m.arguments(), (QStringList{"-P", "-x", "-J", "bytes_in,bytes_out", "-l", "0", "-s", c.seconds}));
    }
    EXPECT_EQ(ProcessNetMonitor::defaultToolPath(), QCoreApplication::applicationDirPath() + "/zorvat-nettop");

    // The child really gets them.
    FakeTool tool("");
    ProcessNetMonitor m(1.5, ProcessNetMonitor::Sources{tool.path()});
    m.start();
    ASSERT_TRUE(zvtest::waitUntil([&] { return tool.arguments().size() == 8; }, 5000ms));
    EXPECT_EQ(tool.arguments(), m.arguments());
}

TEST(ProcessNetMonitor, DeliversRatesWithApplicationNamesAndIconsOnTheMainThread)
{
    AppFixture apps;
    FakeTool tool(kTwoBlocks);
    ProcessNetMonitor monitor(1.0, ProcessNetMonitor::Sources{tool.path(), apps.procRoot(), apps.dataDirs()});
    Received got;
    collect(monitor, got);
    monitor.start();
    ASSERT_TRUE(zvtest::waitUntil([&] { return !got.lists.empty(); }, 5000ms));
    EXPECT_FALSE(got.offMainThread);
    ASSERT_EQ(got.lists.size(), 1u);
    const auto& list = got.lists[0];
    ASSERT_EQ(list.size(), 2u);
    // curl moved 8000 bytes, firefox 2500: busiest first.
    EXPECT_EQ(list[0].id, 77);
    EXPECT_EQ(list[0].name, "curl"); // no application: the printed name, no icon
    EXPECT_TRUE(list[0].icon.isNull());
    EXPECT_DOUBLE_EQ(list[0].down, 4000);
    EXPECT_DOUBLE_EQ(list[0].up, 4000);
    EXPECT_EQ(list[1].id, 412);
    EXPECT_EQ(list[1].name, "Firefox ESR");
    EXPECT_FALSE(list[1].icon.isNull());
    EXPECT_DOUBLE_EQ(list[1].down, 2000);
    EXPECT_DOUBLE_EQ(list[1].up, 500);
}

TEST(ProcessNetMonitor, StopEndsTheChildAndItsGroupAndDropsListsNotYetDelivered)
{
    FakeTool tool(kTwoBlocks);
    Received got;
    qint64 pid = 0;
    {
        ProcessNetMonitor monitor(1.0, ProcessNetMonitor::Sources{tool.path()});
        collect(monitor, got);
        monitor.start();
        pid = monitor.processId();
        ASSERT_GT(pid, 0);
        monitor.start(); // already running: no second child
        EXPECT_EQ(monitor.processId(), pid);
        // No event loop turn until stop(): the list gets parsed and queued,
        // and stopping before the main thread runs its delivery must drop it.
        for (int i = 0; i < 100 && tool.arguments().isEmpty(); ++i)
            QThread::msleep(50);
        QThread::msleep(300);
        monitor.stop();
        EXPECT_EQ(monitor.processId(), 0);
        EXPECT_TRUE(gone(pid)) << "the child is still there (or left unreaped)";
        EXPECT_TRUE(groupGone(pid)) << "something the child started still runs";
        zvtest::waitUntil([] { return false; }, 300ms);
        EXPECT_TRUE(got.lists.empty());
        monitor.stop(); // harmless twice

        // Started again: a new child and a new baseline, so the same output delivers once more.
        monitor.start();
        pid = monitor.processId();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(zvtest::waitUntil([&] { return got.lists.size() == 1; }, 5000ms));
        EXPECT_EQ(got.lists[0].size(), 2u);
    }
    // Released while running: the child goes with it.
    EXPECT_TRUE(gone(pid));
    EXPECT_TRUE(groupGone(pid));
}

TEST(ProcessNetMonitor, AReaderThatCannotStartOrEndsEarlyIsQuiet)
{
    Received got;
    {
        ProcessNetMonitor monitor(1.0, ProcessNetMonitor::Sources{"/nonexistent/zorvat-nettop"});
        collect(monitor, got);
        monitor.start();
        EXPECT_EQ(monitor.processId(), 0);
        monitor.stop();
    }
    // A reader that prints two blocks and exits: the list arrives, then nothing more.
    FakeTool tool(kTwoBlocks, FakeTool::exitAtOnce);
    ProcessNetMonitor monitor(1.0, ProcessNetMonitor::Sources{tool.path()});
    collect(monitor, got);
    monitor.start();
    ASSERT_TRUE(zvtest::waitUntil([&] { return got.lists.size() == 1; }, 5000ms));
    zvtest::waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(got.lists.size(), 1u);
    const qint64 pid = monitor.processId();
    monitor.stop();
    EXPECT_TRUE(gone(pid));
}

TEST(ProcessNetMonitor, TheRealReaderReportsThisProcessMovingData)
{
    ASSERT_TRUE(QFileInfo(kTool).isExecutable()) << "build the zorvat-nettop target first";
    // A loopback connection that keeps moving data while the monitor runs.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(server, 0);
    std::atomic<bool> running{true};
    std::thread sink([&] {
        char buf[65536];
        while (::read(server, buf, sizeof buf) > 0) {
        }
    });
    std::thread source([&] {
        const std::vector<char> chunk(20000, 'x');
        while (running) {
            if (::write(client, chunk.data(), chunk.size()) <= 0)
                break;
            std::this_thread::sleep_for(20ms);
        }
        ::shutdown(client, SHUT_WR);
    });

    ProcessNetMonitor monitor(1.0, ProcessNetMonitor::Sources{kTool, QStringLiteral("/proc"), QStringList{}});
    Received got;
    collect(monitor, got);
    monitor.start();
    const std::int64_t me = ::getpid();
    std::optional<AppUsage> mine;
    zvtest::waitUntil(
        [&] {
            for (const auto& list : got.lists)
                for (const AppUsage& a : list)
                    if (a.id == me)
                        mine = a;
            return mine.has_value();
        },
        10000ms);
    running = false;
    source.join();
    sink.join();
    ::close(client);
    ::close(server);
    ::close(listener);

    ASSERT_TRUE(mine.has_value()) << "this process never showed up";
    // About 1 MB/s each way (both ends are ours); allow for scheduling.
    EXPECT_GT(mine->up, 100000);
    EXPECT_GT(mine->down, 100000);
    EXPECT_EQ(mine->name, QString::fromUtf8(zvtest::readFile("/proc/self/comm")).trimmed());
    const qint64 pid = monitor.processId();
    monitor.stop();
    EXPECT_TRUE(gone(pid));
}

} // namespace
