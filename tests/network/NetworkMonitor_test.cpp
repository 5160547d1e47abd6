// Interface counters, rates and totals, the address rules, and a live run on
// a veth pair between this namespace and one the test makes.

#include "network/InterfaceInfo.h"
#include "network/NetworkModule.h"
#include "network/NetworkMonitor.h"
#include "network/NetworkSettings.h"
#include "network/NetworkViewModel.h"
#include "platform/NetCounters.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

struct Iface {
    QString name;
    quint64 rx, tx;
    int type = 1;
};

// A /proc and /sys tree holding the given interfaces, rewritable between samples.
class CounterTree {
public:
    void write(const std::vector<Iface>& ifaces)
    {
        QByteArray dev = "Inter-|   Receive                                                |  Transmit\n"
                         " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
                         "drop fifo colls carrier compressed\n";
        for (const Iface& i : ifaces) {
            dev += QStringLiteral("%1: %2 7 0 0 0 0 0 0 %3 9 0 0 0 0 0 0\n")
                       .arg(i.name, 6)
                       .arg(i.rx)
                       .arg(i.tx)
                       .toUtf8();
            zvtest::writeFile(dir.path() + "/sys/class/net/" + i.name + "/type", QByteArray::number(i.type) + "\n");
        }
        zvtest::writeFile(dir.path() + "/proc/net/dev", dev);
    }
    NetCounters counters() const { return NetCounters(dir.path() + "/proc", dir.path() + "/sys"); }
    QTemporaryDir dir;
};

} // namespace

TEST(NetCounters, ReadsTheKernelFormatAndLeavesOutLoopbackByType)
{
    NetCounters counters(ZV_FIXTURES "/counters/proc", ZV_FIXTURES "/counters/sys");
    std::vector<NetCounters::Entry> entries;
    ASSERT_TRUE(counters.read(entries));
    ASSERT_EQ(entries.size(), 3u); // lo (type 772) is not listed
    EXPECT_EQ(entries[0].name, "eth0");
    EXPECT_EQ(entries[0].received, 18446744073709551000ull); // full 64 bits
    EXPECT_EQ(entries[0].sent, 512u);
    EXPECT_EQ(entries[1].name, "wlp2s0");
    EXPECT_EQ(entries[1].received, 1000u);
    EXPECT_EQ(entries[1].sent, 2000u);
    EXPECT_EQ(entries[2].name, "tailscale0");

    NetCounters missing(QStringLiteral("/nonexistent"), QStringLiteral("/nonexistent"));
    EXPECT_FALSE(missing.read(entries));
    EXPECT_TRUE(entries.empty());
}

TEST(NetCounters, LoopbackIsRecognisedByTypeNotName)
{
    CounterTree tree;
    // A loopback-type interface under another name is left out; one named "lo" of another type stays.
    tree.write({{"lo", 5, 5, 1}, {"dummyloop", 5, 5, 772}, {"eth0", 1, 2}});
    NetCounters counters = tree.counters();
    std::vector<NetCounters::Entry> entries;
    ASSERT_TRUE(counters.read(entries));
    QStringList names;
    for (const auto& e : entries)
        names << e.name;
    EXPECT_EQ(names, (QStringList{"lo", "eth0"}));
}

TEST(NetworkMonitor, RatesTotalsAndRestarts)
{
    CounterTree tree;
    double now = 100;
    tree.write({{"en0", 10000, 5000}, {"en1", 7, 7}});
    NetworkMonitor monitor(tree.counters(), [&] { return now; });

    // The first sample primes: every interface at zero, no totals.
    auto s = monitor.sample();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s["en0"], (NetSample{0, 0}));
    EXPECT_EQ(s["en1"], (NetSample{0, 0}));
    EXPECT_TRUE(monitor.primed());
    EXPECT_EQ(monitor.sessionDown(), 0u);

    // One second later: the deltas are the rates; a new interface starts at zero.
    now = 101;
    tree.write({{"en0", 10000 + 2048, 5000 + 512}, {"en1", 7, 7}, {"utun3", 900, 900}});
    s = monitor.sample();
    EXPECT_EQ(s["en0"], (NetSample{2048, 512}));
    EXPECT_EQ(s["utun3"], (NetSample{0, 0}));
    EXPECT_EQ(monitor.sessionDown(), 2048u);
    EXPECT_EQ(monitor.sessionUp(), 512u);

    // Half a second: rates scale with the elapsed time; the new interface now has one.
    now = 101.5;
    tree.write({{"en0", 12048 + 1000, 5512 + 3000}, {"utun3", 1900, 900}});
    s = monitor.sample();
    EXPECT_EQ(s["en0"], (NetSample{2000, 6000}));
    EXPECT_EQ(s["utun3"], (NetSample{2000, 0}));
    EXPECT_EQ(s.count("en1"), 0u); // gone: not listed
    EXPECT_EQ(monitor.sessionDown(), 2048u + 1000 + 1000);

    // A received counter that went backwards reports 0 that way; the sent one still counts.
    now = 102.5;
    tree.write({{"en0", 100, 8512 + 4096}, {"utun3", 1900, 900}, {"en1", 50, 50}});
    s = monitor.sample();
    EXPECT_EQ(s["en0"], (NetSample{0, 4096}));
    EXPECT_EQ(s["en1"], (NetSample{0, 0})); // came back: starts anew
    EXPECT_EQ(monitor.sessionDown(), 4048u);
    EXPECT_EQ(monitor.sessionUp(), 512u + 3000 + 4096);

    // ...and the lower value is the new baseline.
    now = 103.5;
    tree.write({{"en0", 300, 12608}, {"utun3", 1900, 900}, {"en1", 50, 50}});
    EXPECT_EQ(monitor.sample()["en0"], (NetSample{200, 0}));

    // A clock that did not advance (or went back) gives zeros and leaves the totals.
    const auto totals = std::pair(monitor.sessionDown(), monitor.sessionUp());
    tree.write({{"en0", 900, 20000}, {"utun3", 1900, 900}, {"en1", 50, 50}});
    now = 103.0;
    s = monitor.sample();
    EXPECT_EQ(s["en0"], (NetSample{0, 0}));
    EXPECT_EQ(std::pair(monitor.sessionDown(), monitor.sessionUp()), totals);
}

TEST(NetworkMonitor, AFailedWalkForgetsEveryInterface)
{
    CounterTree tree;
    double now = 0;
    tree.write({{"en0", 100, 100}});
    NetworkMonitor monitor(tree.counters(), [&] { return now; });
    monitor.sample();
    QFile::remove(tree.dir.path() + "/proc/net/dev");
    now = 1;
    EXPECT_TRUE(monitor.sample().empty());
    tree.write({{"en0", 5000, 5000}});
    now = 2;
    EXPECT_EQ(monitor.sample()["en0"], (NetSample{0, 0})); // new again after the gap
    EXPECT_EQ(monitor.sessionDown(), 0u);
}

TEST(InterfaceInfo, AddressRules)
{
    using F = IfAddrs::Family;
    const std::vector<IfAddrs::Entry> entries = {
        {"lo", F::IPv4, "127.0.0.1"},
        {"lo0", F::IPv6, "::1"},
        {"en0", F::IPv4, "192.168.1.5"},
        {"en0", F::IPv6, "FE80::1%en0"},
        {"en0", F::IPv6, "fe80::2%en0"},     // a second link-local does not replace the first
        {"en0", F::IPv6, "2001:db8::5"},
        {"en0", F::IPv6, "2001:db8::6"},     // nor does a second global one
        {"en0", F::IPv4, "10.0.0.2"},        // the last IPv4 wins
        {"utun3", F::IPv6, "fe80::abcd%utun3"},
    };
    const InterfaceInfo::Addresses a = InterfaceInfo::addresses(entries);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a.at("en0").ipv4, QString("10.0.0.2"));
    EXPECT_EQ(a.at("en0").ipv6LinkLocal, QString("FE80::1")); // zone removed, case kept
    EXPECT_EQ(a.at("en0").ipv6Global, QString("2001:db8::5"));
    EXPECT_EQ(a.at("utun3"), (InterfaceAddresses{std::nullopt, std::nullopt, QString("fe80::abcd")}));
}

// ---- Live: traffic over a veth pair into a network namespace ------------------

namespace {

bool run(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A namespace with one end of a veth pair; the other end stays here. Removed on destruction.
struct VethPair {
    QString ns, here, there, hereIP, thereIP;
    bool ok = false;
    VethPair()
    {
        const int id = int(getpid() % 100000);
        ns = QStringLiteral("zvnet%1").arg(id);
        here = QStringLiteral("zvn%1a").arg(id);
        there = QStringLiteral("zvn%1b").arg(id);
        const int sub = 4 * (id % 60);
        hereIP = QStringLiteral("10.213.%1.%2").arg(id % 250).arg(sub + 1);
        thereIP = QStringLiteral("10.213.%1.%2").arg(id % 250).arg(sub + 2);
        ok = run({"netns", "add", ns})
            && run({"link", "add", here, "type", "veth", "peer", "name", there, "netns", ns})
            && run({"addr", "add", hereIP + "/30", "dev", here}) && run({"link", "set", here, "up"})
            && run({"netns", "exec", ns, "ip", "addr", "add", thereIP + "/30", "dev", there})
            && run({"netns", "exec", ns, "ip", "link", "set", there, "up"})
            && run({"netns", "exec", ns, "ip", "link", "set", "lo", "up"});
    }
    ~VethPair()
    {
        run({"link", "del", here});
        run({"netns", "del", ns});
    }
};

bool sendAll(int fd, size_t n)
{
    std::vector<char> buf(65536, 'x');
    while (n > 0) {
        const ssize_t w = ::send(fd, buf.data(), std::min(n, buf.size()), MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        n -= size_t(w);
    }
    return true;
}

size_t recvAll(int fd, size_t n)
{
    std::vector<char> buf(65536);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, buf.data(), buf.size(), 0);
        if (r <= 0)
            break;
        got += size_t(r);
    }
    return got;
}

// The namespace end connects to a listener here, sends `toHere` bytes and reads `toThere`.
bool exchange(const VethPair& pair, size_t toHere, size_t toThere)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, pair.hereIP.toLatin1().constData(), &addr.sin_addr);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0) {
        ::close(listener);
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

    bool clientOk = false;
    std::thread client([&] {
        // This thread alone moves into the namespace; its sockets live there.
        const int nsfd = ::open(("/run/netns/" + pair.ns).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (nsfd < 0 || ::setns(nsfd, CLONE_NEWNET) != 0)
            return;
        ::close(nsfd);
        int fd = -1;
        for (int attempt = 0; attempt < 50 && fd < 0; ++attempt) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(fd);
                fd = -1;
                usleep(100000);
            }
        }
        if (fd < 0)
            return;
        clientOk = sendAll(fd, toHere) && recvAll(fd, toThere) == toThere;
        ::close(fd);
    });
    const int conn = ::accept(listener, nullptr, nullptr);
    bool serverOk = conn >= 0 && recvAll(conn, toHere) == toHere && sendAll(conn, toThere);
    if (conn >= 0) {
        ::shutdown(conn, SHUT_WR);
        recvAll(conn, 1); // until the client closes
        ::close(conn);
    }
    client.join();
    ::close(listener);
    return serverOk && clientOk;
}

} // namespace

TEST(NetworkLive, VethTrafficShowsAsThatInterfacesRate)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a network namespace needs root";
    VethPair pair;
    if (!pair.ok)
        GTEST_SKIP() << "network namespaces are not available here";

    // The addresses of the end that stays here.
    const InterfaceInfo::Addresses addresses = InterfaceInfo::addresses();
    ASSERT_TRUE(addresses.count(pair.here));
    EXPECT_EQ(addresses.at(pair.here).ipv4, pair.hereIP);
    EXPECT_FALSE(addresses.count("lo"));

    zvtest::ScopedXdgHome home;
    UserDefaults defaults(home.configHome() + "/net.plist");
    GlobalSettings global(defaults);
    NetworkSettings settings(defaults, &global);
    settings.setInterfaceMode(InterfaceMode::custom);
    settings.setSelectedInterfaces({pair.here});
    double now = 1000;
    NetworkModule::Dependencies deps;
    deps.settings = &settings;
    deps.monitor = NetworkMonitor(NetCounters(), [&] { return now; });
    deps.openActivityMonitor = [](SystemApp::ActivityTab) {};
    NetworkModule module(deps);

    module.tick(); // primes
    const size_t toHere = 3'000'000, toThere = 700'000;
    ASSERT_TRUE(exchange(pair, toHere, toThere));
    now += 2;
    module.tick();

    // Rates over the two (fake) seconds: the payload plus TCP/IP headers, not more than a little.
    const auto& rows = module.model().interfaces();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, pair.here);
    EXPECT_EQ(rows[0].lanIP, pair.hereIP);
    EXPECT_GE(rows[0].current.down, toHere / 2.0);
    EXPECT_LE(rows[0].current.down, toHere * 1.15 / 2.0);
    EXPECT_GE(rows[0].current.up, toThere / 2.0);
    EXPECT_LE(rows[0].current.up, toThere * 1.15 / 2.0 + 200'000); // plus acknowledgements
    // The custom selection counts only this interface.
    EXPECT_EQ(module.model().current(), rows[0].current);
    EXPECT_GE(module.model().sessionDown(), double(toHere));
    EXPECT_TRUE(settings.knownInterfaces().contains(pair.here));
}
