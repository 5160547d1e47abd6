// zorvat-nettop itself, on real TCP connections of this test process.
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Both tests first check that this path is executable, so a missing build fails with a message
// instead of a process that never starts.
const QString kTool = QStringLiteral(ZV_BINARY_DIR "/zorvat-nettop");

// The two numbers read for this process from the last two columns of a block line: `in` from the
// next-to-last column, `out` from the last.
struct Totals {
    quint64 in = 0, out = 0;
};

// A connected pair on 127.0.0.1, both ends in this process.
struct LoopbackPair {
    // All three start at -1, and `closeAll` skips negative descriptors. A constructor that returns
    // early therefore leaves `ok()` false, and closing stays harmless.
    int listener = -1, client = -1, server = -1;

    LoopbackPair()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The value-initialised address has port zero, so `bind` takes any free loopback port.
        // `getsockname` writes the chosen port back into `addr` so that `connect` can reach it.
        // Any failure returns with `client` and `server` still -1.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return;
        // With a backlog of one and a single `connect`, this `accept4` takes the one pending
        // connection.
        server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~LoopbackPair() { closeAll(); }
    void closeAll()
    {
        // Each closed descriptor is reset to -1. An explicit call followed by the destructor's
        // call therefore closes nothing twice.
        for (int* fd : {&client, &server, &listener})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }
    bool ok() const { return client >= 0 && server >= 0; }

    // Sends n bytes from one end and reads them all at the other.
    static bool transfer(int from, int to, std::size_t n)
    {
        // The reader runs on its own thread because a large write, such as 300000 bytes, can fill
        // the socket buffers and block until the other end drains them. It stops early on end of
        // file or a read error.
        std::thread reader([to, n] {
            std::vector<char> buf(65536);
            std::size_t got = 0;
            while (got < n) {
                const ssize_t r = ::read(to, buf.data(), buf.size());
                if (r <= 0)
                    return;
                got += std::size_t(r);
            }
        });
        std::vector<char> data(n, 'z');
        std::size_t sent = 0;
        // `write` may accept less than asked, so the loop resumes at `sent`. A zero or negative
        // return breaks out and makes the result false.
        while (sent < n) {
            const ssize_t w = ::write(from, data.data() + sent, n - sent);
            if (w <= 0)
                break;
            sent += std::size_t(w);
        }
        // Joining before returning means every byte that was sent has also been read, or the
        // reader has given up.
        reader.join();
        return sent == n;
    }
};

// Reads the tool's output block by block.
class ToolRun {
public:
    explicit ToolRun(const QStringList& args)
    {
        // Keeping stderr on its own channel keeps it out of the stdout text that `nextBlock`
        // parses.
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        proc_.start(kTool, args);
    }
    ~ToolRun()
    {
        // Killing and then waiting reaps the child before the `QProcess` is destroyed, even while
        // the tool would otherwise keep printing.
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    QProcess& process() { return proc_; }

    // Waits for the next complete block (a header line followed by data lines
    // up to the next header) and returns this process's totals in it, if listed.
    std::optional<std::optional<Totals>> nextBlock(int timeoutMs = 10000)
    {
        // An empty outer optional means a timeout or the tool exiting. An empty inner optional
        // means a complete block that does not list this process.
        QElapsedTimer t;
        t.start();
        for (;;) {
            // A block is known to be complete only when the next header appears. For
            // "time..\nrow\ntime..", `first` is 0 and `second` is the newline before the second
            // "time". The block keeps that newline, and the removal leaves the second header for
            // the next call.
            const qsizetype first = buffer_.indexOf("time");
            const qsizetype second = first < 0 ? -1 : buffer_.indexOf("\ntime", first + 4);
            if (second >= 0) {
                const QByteArray block = buffer_.mid(first, second + 1 - first);
                buffer_.remove(0, second + 1);
                return totalsIn(block);
            }
            if (t.elapsed() > timeoutMs || proc_.state() == QProcess::NotRunning)
                return std::nullopt;
            // Each wait is capped at 200 ms, so the timeout and the tool's exit are checked again
            // at least that often.
            proc_.waitForReadyRead(200);
            buffer_ += proc_.readAllStandardOutput();
        }
    }

private:
    static std::optional<Totals> totalsIn(const QByteArray& block)
    {
        // A process column is matched by its ending ".<pid>", for example "name.4321" when this
        // process is 4321.
        const QByteArray me = "." + QByteArray::number(qint64(::getpid()));
        for (const QByteArray& line : block.split('\n')) {
            // `simplified` collapses runs of spaces, so `split(' ')` yields clean fields. The name
            // is third from last, with at least one field before it.
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() >= 4 && f[f.size() - 3].endsWith(me))
                return Totals{f[f.size() - 2].toULongLong(), f[f.size() - 1].toULongLong()};
        }
        return std::nullopt;
    }

    QProcess proc_;
    QByteArray buffer_;
};

TEST(NettopTool, ReportsThisProcessBytesAndKeepsThemAfterTheSocketsClose)
{
    ASSERT_TRUE(QFileInfo(kTool).isExecutable()) << "build the zorvat-nettop target first";
    // `kOut` bytes go from client to server and `kBack` bytes come back, so 312345 bytes are sent
    // in all.
    constexpr std::size_t kOut = 300000, kBack = 12345;
    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    ASSERT_TRUE(LoopbackPair::transfer(pair.client, pair.server, kOut));
    ASSERT_TRUE(LoopbackPair::transfer(pair.server, pair.client, kBack));

    ToolRun run({"-P", "-x", "-J", "bytes_in,bytes_out", "-l", "0", "-s", "0.2"});
    // Both ends are ours: each byte counts once received and once sent.
    std::optional<Totals> seen;
    // The loop reads up to 20 blocks until this process's out total covers both transfers. A block
    // that omits the process resets `seen` to empty and the loop goes on.
    for (int i = 0; i < 20 && !(seen && seen->out >= kOut + kBack); ++i) {
        const auto block = run.nextBlock();
        ASSERT_TRUE(block.has_value()) << "no block from the tool";
        seen = *block;
    }
    ASSERT_TRUE(seen.has_value()) << "this process was never listed";
    EXPECT_GE(seen->out, kOut + kBack);
    EXPECT_GE(seen->in, kOut + kBack);

    // After the sockets close, the process must stay listed for four more blocks, with totals that
    // never go down.
    pair.closeAll();
    Totals last = *seen;
    for (int i = 0; i < 4; ++i) {
        const auto block = run.nextBlock();
        ASSERT_TRUE(block.has_value());
        ASSERT_TRUE(block->has_value()) << "a process is still listed after its sockets closed";
        EXPECT_GE((*block)->in, last.in);
        EXPECT_GE((*block)->out, last.out);
        last = **block;
    }
}

TEST(NettopTool, CountAndArguments)
{
    ASSERT_TRUE(QFileInfo(kTool).isExecutable()) << "build the zorvat-nettop target first";
    {
        // -l 3: three blocks, three headers, then it exits on its own.
        QProcess p;
        p.start(kTool, {"-l", "3", "-s", "0.1"});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0);
        const QByteArray out = p.readAllStandardOutput();
        // "\ntime" counts every header but the first. The first header is added when the output
        // begins with "time".
        EXPECT_EQ(out.count("\ntime") + (out.startsWith("time") ? 1 : 0), 3) << out.toStdString();
    }
    // Each bad argument list must exit with code 2 and write nothing to stdout.
    for (const QStringList& bad : {QStringList{"-s", "0"}, QStringList{"-s", "x"}, QStringList{"-J", "bytes_in"},
                                   QStringList{"-l", "-1"}, QStringList{"extra"}, QStringList{"-q"}}) {
        QProcess p;
        p.start(kTool, bad);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitCode(), 2) << bad.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

} // namespace
