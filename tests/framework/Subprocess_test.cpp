#include "framework/Subprocess.h"

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace {

// True once nothing runs under pid any more (gone, or a zombie left to init).
bool notRunning(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    const QByteArray stat = zvtest::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close >= 0 && stat.mid(close + 2, 1) == "Z";
}

qint64 readPid(const QString& file)
{
    return QString::fromLatin1(zvtest::readFile(file)).trimmed().toLongLong();
}

TEST(Subprocess, ReturnsStandardOutputWithArgumentsPassedAsIs)
{
    EXPECT_EQ(Subprocess::run("/bin/echo", {"hello", "world"}, 5), QByteArray("hello world\n"));
    // No shell: nothing in an argument is interpreted.
    EXPECT_EQ(Subprocess::run("/usr/bin/printf", {"%s|", "a b", "$HOME", ";", "*"}, 5), QByteArray("a b|$HOME|;|*|"));
    // A failing program's output still counts; an empty output is not a failure.
    EXPECT_EQ(Subprocess::run("/bin/sh", {"-c", "echo out; exit 3"}, 5), QByteArray("out\n"));
    EXPECT_EQ(Subprocess::run("/bin/true", {}, 5), QByteArray(""));
    // Standard input is empty, not the caller's.
    EXPECT_EQ(Subprocess::run("/bin/cat", {}, 5), QByteArray(""));
    // Large outputs come through whole.
    const auto big = Subprocess::run("/usr/bin/head", {"-c", "5000000", "/dev/zero"}, 10);
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->size(), 5000000);
}

TEST(Subprocess, MissingOrRelativeProgramReturnsNothingAtOnce)
{
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Subprocess::run("/no/such/program", {}, 20), std::nullopt);
    EXPECT_EQ(Subprocess::run("echo", {"no search path"}, 20), std::nullopt);
    EXPECT_EQ(Subprocess::run("/etc/hostname", {}, 20), std::nullopt); // not executable
    EXPECT_LT(t.elapsed(), 10000);
}

TEST(Subprocess, ChattyStandardErrorDoesNotBlockTheChild)
{
    // Megabytes on standard error, a little on standard output.
    QElapsedTimer t;
    t.start();
    const auto out = Subprocess::run("/bin/sh", {"-c", "head -c 8000000 /dev/zero >&2; echo done"}, 20);
    EXPECT_EQ(out, QByteArray("done\n"));
    EXPECT_LT(t.elapsed(), 10000);
}

struct TimeoutCase {
    const char* what;
    const char* script; // writes its own pid to $1/child and any grandchild's to $1/grandchild
};

TEST(Subprocess, TimedOutChildAndItsGroupAreEndedAndReaped)
{
    const TimeoutCase cases[] = {
        {"sleeps with a grandchild", "echo $$ > $1/child; sleep 60 & echo $! > $1/grandchild; echo partial; wait"},
        {"ignores SIGTERM", "trap '' TERM; echo $$ > $1/child; sleep 60 & echo $! > $1/grandchild; wait; sleep 60"},
        {"closes its output and lives on", "exec >&-; echo $$ > $1/child; sleep 60 & echo $! > $1/grandchild; wait"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QElapsedTimer t;
        t.start();
        const auto out = Subprocess::run("/bin/sh", {"-c", c.script, "sh", dir.path()}, 1.0);
        const qint64 elapsed = t.elapsed();
        EXPECT_EQ(out, std::nullopt);
        EXPECT_GE(elapsed, 950);
        const qint64 child = readPid(dir.filePath("child"));
        const qint64 grandchild = readPid(dir.filePath("grandchild"));
        ASSERT_GT(child, 0);
        ASSERT_GT(grandchild, 0);
        // Our own child: reaped before run() returned, so not even a zombie is left.
        EXPECT_EQ(::kill(pid_t(child), 0), -1);
        EXPECT_EQ(errno, ESRCH);
        // The grandchild was in the child's group; init reaps it.
        EXPECT_TRUE(zvtest::waitUntil([&] { return notRunning(grandchild); }, std::chrono::seconds(3)));
    }
}

TEST(Subprocess, SafeFromSeveralThreadsAtOnce)
{
    std::vector<QThread*> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 6; ++i) {
        threads.push_back(QThread::create([i, &good] {
            const auto out = Subprocess::run("/bin/echo", {QString::number(i)}, 10);
            if (out == QByteArray::number(i) + "\n")
                ++good;
        }));
        threads.back()->start();
    }
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }
    EXPECT_EQ(good.load(), 6);
}

// What both run() and long-lived readers rely on: the child gets a clean
// signal state whatever the caller has, /dev/null around its output, and a
// group of its own that endGroup() ends.
TEST(Subprocess, SpawnedChildHasItsOwnGroupAndCleanSignalsAndEndGroupEndsIt)
{
    sigset_t term, oldMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &oldMask), 0);
    struct sigaction ignore = {}, oldUsr2 = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &oldUsr2), 0);
    const auto child = Subprocess::spawn("/bin/sh", {"-c", "echo $$; exec sleep 60"});
    ::sigaction(SIGUSR2, &oldUsr2, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ASSERT_TRUE(child.has_value());
    ASSERT_GT(child->pid, 0);
    ASSERT_GE(child->output, 0);

    char line[32] = {};
    const ssize_t n = ::read(child->output, line, sizeof line - 1);
    ::close(child->output);
    ASSERT_GT(n, 0);
    EXPECT_EQ(QByteArray(line).trimmed().toLongLong(), child->pid);
    const QString proc = QStringLiteral("/proc/%1/").arg(child->pid);
    ASSERT_TRUE(zvtest::waitUntil([&] { return zvtest::readFile(proc + "comm") == "sleep\n"; }, std::chrono::seconds(5)));

    const QByteArray status = zvtest::readFile(proc + "status");
    EXPECT_TRUE(status.contains("\nSigBlk:\t0000000000000000\n")) << status.constData();
    const qsizetype ign = status.indexOf("\nSigIgn:\t");
    ASSERT_GE(ign, 0);
    const quint64 ignored = status.mid(ign + 9, 16).toULongLong(nullptr, 16);
    EXPECT_EQ(ignored & (quint64(1) << (SIGUSR2 - 1)), 0u) << status.constData();
    EXPECT_EQ(QFile::symLinkTarget(proc + "fd/0"), QStringLiteral("/dev/null"));
    EXPECT_EQ(QFile::symLinkTarget(proc + "fd/2"), QStringLiteral("/dev/null"));
    const QByteArray stat = zvtest::readFile(proc + "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    ASSERT_GT(fields.size(), 3);
    EXPECT_EQ(fields[2].toLongLong(), child->pid); // process group

    Subprocess::endGroup(child->pid, std::chrono::milliseconds(500));
    // Reaped by endGroup: not even a zombie is left.
    EXPECT_EQ(::kill(pid_t(child->pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);

    EXPECT_FALSE(Subprocess::spawn("bin/sh", {"-c", "true"}).has_value());
    EXPECT_FALSE(Subprocess::spawn("/nonexistent/zorvat-tool", {}).has_value());
}

// A user's command: no output is read, so nothing blocks on a pipe, and what
// the command leaves running in its group is waited for up to the time-out,
// then ended.
TEST(Subprocess, RunSilentlyWaitsForTheWholeGroupAndEndsItAtTheTimeOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        const char* script;
        double timeout;
        bool finished;
        qint64 minMs, maxMs;
    };
    const Case cases[] = {
        // Output of any size goes nowhere; standard input is empty.
        {"chatty on both outputs", "head -c 8000000 /dev/zero; head -c 8000000 /dev/zero >&2; cat", 20, true, 0, 10000},
        {"leaves a short job behind", "sleep 0.4 & echo $! > $1/grandchild", 20, true, 350, 10000},
        {"leaves a long job behind", "sleep 60 & echo $! > $1/grandchild", 1.0, false, 950, 10000},
        {"runs past its time-out", "echo $$ > $1/child; sleep 60 & echo $! > $1/grandchild; wait", 1.0, false, 950, 10000},
        {"ignores SIGTERM", "trap '' TERM; sleep 60 & echo $! > $1/grandchild; wait; sleep 60", 1.0, false, 950, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dir.filePath("grandchild"));
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(Subprocess::runSilently("/bin/sh", {"-c", c.script, "sh", dir.path()}, c.timeout), c.finished);
        EXPECT_GE(t.elapsed(), c.minMs);
        EXPECT_LT(t.elapsed(), c.maxMs);
        const qint64 grandchild = readPid(dir.filePath("grandchild"));
        if (grandchild > 0) {
            EXPECT_TRUE(zvtest::waitUntil([&] { return notRunning(grandchild); }, std::chrono::seconds(3)));
        }
        if (const qint64 child = readPid(dir.filePath("child")); child > 0 && !c.finished) {
            EXPECT_EQ(::kill(pid_t(child), 0), -1); // reaped
            QFile::remove(dir.filePath("child"));
        }
    }
    EXPECT_FALSE(Subprocess::runSilently("/no/such/program", {}, 5));
    EXPECT_FALSE(Subprocess::runSilently("sh", {"-c", "true"}, 5));
}

} // namespace
