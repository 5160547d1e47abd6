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

} // namespace
