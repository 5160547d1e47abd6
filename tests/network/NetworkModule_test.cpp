// The network module: interface modes, rows and sums, histories, peaks,
// Tailscale naming, timers, and the popover's open and close path.

#include "network/NetworkModule.h"
#include "network/NetworkSettings.h"
#include "network/NetworkViewModel.h"
#include "platform/AddressWatcher.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <unistd.h>

namespace {

// Cumulative byte counts written into the fixture counter file. The module sees rates as the
// difference between two ticks one second apart.
struct Counter {
    QString name;
    quint64 rx, tx;
};

// A module over a fixture counter tree, a fake clock (one second per tick) and fixed addresses.
struct ModuleFixture {
    // Members are built in declaration order, and each one uses those above it. `home` comes
    // first, `defaults` is under it, and `global` and `settings` are built on `defaults`.
    zvtest::ScopedXdgHome home;
    UserDefaults defaults{home.configHome() + "/mod.plist"};
    GlobalSettings global{defaults};
    NetworkSettings settings{defaults, &global};
    QTemporaryDir dir;
    // The monitor's clock lambda reads this value. `tick` adds one before each module tick, so
    // counter differences come out as bytes per second.
    double now = 0;
    InterfaceInfo::Addresses addresses;
    int wanCalls = 0;
    bool appMonitorRunning = false;
    NetworkModule::AppsReceiver receiver;
    std::unique_ptr<NetworkModule> module;

    // starter: the per-application reader; default a fake that only records.
    explicit ModuleFixture(std::function<std::function<void()>(double, NetworkModule::AppsReceiver)> starter = {})
    {
        NetworkModule::Dependencies deps;
        deps.settings = &settings;
        // The counter reader is rooted at the "proc" and "sys" subtrees of the temporary
        // directory, so only fixture files are read.
        deps.monitor = NetworkMonitor(NetCounters(dir.path() + "/proc", dir.path() + "/sys"), [this] { return now; });
        deps.addresses = [this] { return addresses; };
        deps.openActivityMonitor = [](SystemApp::ActivityTab) {};
        // The WAN lookup answers at once, inside the call, and counts how often the module asks.
        deps.fetchWAN = [this](auto done) {
            ++wanCalls;
            done(QStringLiteral("203.0.113.7"));
        };
        // The default reader only records that it runs and keeps the receiver, so tests can push
        // application usage by hand. The stop function it returns clears the flag.
        deps.startAppMonitor = [this](double, NetworkModule::AppsReceiver r) {
            appMonitorRunning = true;
            receiver = std::move(r);
            return std::function<void()>([this] { appMonitorRunning = false; });
        };
        // A starter passed in, such as the real process reader, replaces the recording fake.
        if (starter)
            deps.startAppMonitor = std::move(starter);
        module = std::make_unique<NetworkModule>(std::move(deps));
    }

    void counters(const std::vector<Counter>& list)
    {
        // The file has two header lines, then one line per interface. `rx` is the first field
        // after the name and `tx` the ninth, with seven zeros between them as in the format
        // string.
        QByteArray dev = "Inter-| header\n face | header\n";
        for (const Counter& c : list)
            dev += QStringLiteral("%1: %2 0 0 0 0 0 0 0 %3 0 0 0 0 0 0 0\n").arg(c.name).arg(c.rx).arg(c.tx).toUtf8();
        zvtest::writeFile(dir.path() + "/proc/net/dev", dev);
    }
    // Sets the counters, advances the clock a second and ticks.
    void tick(const std::vector<Counter>& list)
    {
        counters(list);
        // The clock advances before the tick so the module sees exactly one second since the
        // previous sample.
        now += 1;
        module->tick();
    }
    QStringList rowIds() const
    {
        QStringList ids;
        for (const InterfaceState& s : module->model().interfaces())
            ids << s.id;
        return ids;
    }
};

// These helpers fill only the IPv4 slot or only the IPv6 slot and leave the other two empty.
InterfaceAddresses v4(const char* ip) { return {QString(ip), std::nullopt, std::nullopt}; }
InterfaceAddresses v6(const char* ip) { return {std::nullopt, QString(ip), std::nullopt}; }

} // namespace

TEST(NetworkModule, InterfaceModesChooseRowsAndSums)
{
    // en0 (IPv4) moves 1000/100 B/s, utun3 (IPv6 only) 200/20, en5 has no address and no traffic.
    struct Case {
        // Each case gives a mode and a selection, with the rows and the summed rate that they must
        // produce after the second tick.
        InterfaceMode mode;
        QSet<QString> selection;
        QStringList rows;
        NetSample sum;
    } cases[] = {
        {InterfaceMode::automatic, {}, {"en0", "utun3"}, {1200, 120}},
        {InterfaceMode::all, {}, {"en0", "utun3"}, {1200, 120}},
        {InterfaceMode::custom, {"en5"}, {}, {0, 0}},
        {InterfaceMode::custom, {"utun3", "gone0"}, {"utun3"}, {200, 20}},
        {InterfaceMode::custom, {}, {}, {0, 0}},
    };
    // Each case uses a fresh fixture, so settings, histories and the fake clock never leak between
    // cases.
    for (const Case& c : cases) {
        ModuleFixture f;
        f.settings.setInterfaceMode(c.mode);
        f.settings.setSelectedInterfaces(c.selection);
        f.addresses = {{"en0", v4("192.168.1.5")}, {"utun3", v6("2001:db8::3")}};
        // The first tick only primes the counters. The second yields 1000/100 for en0 and 200/20
        // for utun3. en5 has no address and no traffic, so no mode lists it yet, even when custom
        // mode selects it. The absent "gone0" is ignored.
        f.tick({{"en0", 0, 0}, {"utun3", 0, 0}, {"en5", 0, 0}});
        f.tick({{"en0", 1000, 100}, {"utun3", 200, 20}, {"en5", 0, 0}});
        const std::string name = NetworkModes::name(c.mode).toStdString();
        EXPECT_EQ(f.rowIds(), c.rows) << name;
        EXPECT_EQ(f.module->model().current(), c.sum) << name;
        EXPECT_EQ(f.module->aggregate().back(), c.sum) << name;
        // The pane is offered the active interfaces whatever the mode.
        EXPECT_EQ(f.settings.knownInterfaces(), (QStringList{"en0", "utun3"})) << name;

        // en5 starts passing traffic: it becomes active; all and a selection of en5 count it.
        f.tick({{"en0", 1000, 100}, {"utun3", 200, 20}, {"en5", 30, 3}});
        // Automatic and all modes count en5 once it moves bytes; custom mode counts it only if
        // selected. On this third tick en0 and utun3 are unchanged and give zero, so the sum is
        // en5's 30/3 or nothing at all.
        const bool counted = c.mode != InterfaceMode::custom || c.selection.contains("en5");
        EXPECT_EQ(f.module->model().current(), (counted ? NetSample{30, 3} : NetSample{})) << name;
        EXPECT_EQ(f.rowIds().contains("en5"), counted) << name;
    }
}

TEST(NetworkModule, RowsOrderIPv4FirstThenByNameAndCarryTheirAddress)
{
    ModuleFixture f;
    f.settings.setInterfaceMode(InterfaceMode::automatic);
    f.addresses = {{"en2", v4("10.0.0.2")}, {"en10", v4("10.0.0.10")}, {"en0", v4("10.0.0.1")},
                   {"awdl0", {std::nullopt, std::nullopt, QString("fe80::1")}}, {"bridge0", v6("2001:db8::9")}};
    // zz9 has no address. It is listed only after the second tick, when it has moved 5 bytes.
    f.tick({{"en2", 0, 0}, {"en10", 0, 0}, {"en0", 0, 0}, {"awdl0", 0, 0}, {"bridge0", 0, 0}, {"zz9", 0, 0}});
    f.tick({{"en2", 0, 0}, {"en10", 0, 0}, {"en0", 0, 0}, {"awdl0", 0, 0}, {"bridge0", 0, 0}, {"zz9", 5, 0}});
    // IPv4 interfaces come first, ordered by name as text, so "en10" sorts before "en2". Then the
    // others follow by name.
    EXPECT_EQ(f.rowIds(), (QStringList{"en0", "en10", "en2", "awdl0", "bridge0", "zz9"}));
    const auto& rows = f.module->model().interfaces();
    // A row without IPv4 takes its `lanIP` from the IPv6 slot or the third slot. zz9 has neither,
    // so it has none.
    EXPECT_EQ(rows[3].lanIP, QString("fe80::1"));
    EXPECT_EQ(rows[4].lanIP, QString("2001:db8::9"));
    EXPECT_FALSE(rows[5].lanIP);
    EXPECT_EQ(rows[5].current, (NetSample{5, 0}));
    for (const auto& r : rows)
        EXPECT_TRUE(r.included);
}

// Only the old keys are stored: `net.includeAll` false maps to custom mode with the stored
// selection. Reading the settings does not write `net.interfaceMode`.
TEST(NetworkModule, LegacyIncludeAllSwitchDrivesTheSelection)
{
    // Stored before the interface mode existed: includeAll false means the stored selection.
    zvtest::ScopedXdgHome home;
    UserDefaults defaults(home.configHome() + "/legacy.plist");
    defaults.set("net.includeAll", false);
    defaults.set("net.selectedInterfaces", QVariantList{"en1"});
    GlobalSettings global(defaults);
    NetworkSettings settings(defaults, &global);
    EXPECT_EQ(settings.interfaceMode(), InterfaceMode::custom);
    EXPECT_EQ(settings.selectedInterfaces(), QSet<QString>{"en1"});
    EXPECT_FALSE(defaults.contains("net.interfaceMode"));
}

TEST(NetworkModule, HistoriesAreCappedAndFollowInterfaces)
{
    ModuleFixture f;
    f.settings.setInterfaceMode(InterfaceMode::all);
    // There are 61 ticks: the first is the zero that primes the counters, and the next 60 are each
    // 100 B/s on en0. The cap of 60 drops the priming zero.
    for (int i = 0; i < 61; ++i)
        f.tick({{"en0", quint64(i) * 100, 0}, {"en1", 0, 0}});
    EXPECT_EQ(f.module->aggregate().size(), 60u);
    EXPECT_EQ(f.module->ifaceHistory().at("en0").size(), 60u);
    // The oldest went first: the priming zero is gone, every kept sample is 100 B/s.
    EXPECT_EQ(f.module->aggregate().front(), (NetSample{100, 0}));
    EXPECT_EQ(f.module->model().aggregate().size(), 60u);

    // en1 disappears: its history goes at once; when it returns it starts from one sample.
    f.tick({{"en0", 6100, 0}});
    EXPECT_FALSE(f.module->ifaceHistory().count("en1"));
    f.tick({{"en0", 6200, 0}, {"en1", 0, 0}});
    EXPECT_EQ(f.module->ifaceHistory().at("en1").size(), 1u);

    // A failed walk: no interface, every history dropped, a zero sum appended, no rows, no known names.
    QFile::remove(f.dir.path() + "/proc/net/dev");
    f.now += 1;
    f.module->tick();
    EXPECT_TRUE(f.module->ifaceHistory().empty());
    EXPECT_EQ(f.module->aggregate().back(), (NetSample{}));
    EXPECT_TRUE(f.module->model().interfaces().empty());
    EXPECT_TRUE(f.settings.knownInterfaces().isEmpty());
}

TEST(NetworkModule, PeaksNeverDecreaseAndTotalsArePublished)
{
    ModuleFixture f;
    f.settings.setInterfaceMode(InterfaceMode::all);
    f.tick({{"en0", 0, 0}});
    // The peaks come from this tick's rates, 5000/700. The next tick, 1000/100, is lower and
    // leaves them unchanged.
    f.tick({{"en0", 5000, 700}});
    f.tick({{"en0", 6000, 800}});
    EXPECT_EQ(f.module->model().peakDown(), 5000);
    EXPECT_EQ(f.module->model().peakUp(), 700);
    // From here nothing is counted, so `current` is zero. The peak stays at 5000. The session
    // totals still reach 9000 = 5000 + 1000 + 3000 and 900 = 700 + 100 + 100.
    f.settings.setInterfaceMode(InterfaceMode::custom); // counts nothing now
    f.settings.setSelectedInterfaces({});
    f.tick({{"en0", 9000, 900}});
    EXPECT_EQ(f.module->model().current(), (NetSample{}));
    EXPECT_EQ(f.module->model().peakDown(), 5000);
    EXPECT_EQ(f.module->model().sessionDown(), 9000);
    EXPECT_EQ(f.module->model().sessionUp(), 900);
}

TEST(NetworkModule, TailscaleInterfaceIsNamedByItsAddress)
{
    ModuleFixture f;
    // IPv4 rows sort by name, so en0 is row 0 and utun4 is row 1.
    f.addresses = {{"utun4", v4("100.64.0.5")}, {"en0", v4("192.168.1.5")}};
    f.tick({{"utun4", 0, 0}, {"en0", 0, 0}});
    EXPECT_EQ(f.module->model().interfaces()[1].displayName, "utun4"); // no status yet

    // The Tailscale name appears after the next tick, because the status address matches utun4's
    // IPv4 address. A later status with no address brings back the plain name.
    f.module->model().setTailscale(TailscaleStatus{"host.tailnet.ts.net", QString("100.64.0.5"), "Running", true});
    f.tick({{"utun4", 0, 0}, {"en0", 0, 0}});
    EXPECT_EQ(f.module->model().interfaces()[1].displayName, "Tailscale (utun4)");
    EXPECT_EQ(f.module->model().interfaces()[0].displayName, "en0");

    f.module->model().setTailscale(TailscaleStatus{"host", std::nullopt, "Running", true});
    f.tick({{"utun4", 0, 0}, {"en0", 0, 0}});
    EXPECT_EQ(f.module->model().interfaces()[1].displayName, "utun4");
}

TEST(NetworkModule, PopoverOpenAndClose)
{
    ModuleFixture f;
    f.tick({{"en0", 0, 0}});
    const size_t before = f.module->aggregate().size();
    // Showing the popover runs one extra tick, starts the application reader and fetches the WAN
    // address, all before it returns.
    f.module->detailPopoverWillShow();
    EXPECT_EQ(f.module->aggregate().size(), before + 1); // one extra tick
    EXPECT_TRUE(f.appMonitorRunning);
    EXPECT_EQ(f.wanCalls, 1);
    EXPECT_EQ(f.module->model().wanIP(), QString("203.0.113.7"));
    // The captured receiver delivers one application row, as the reader would.
    f.receiver({AppUsage{42, "curl", {}, 100, 10}});
    EXPECT_EQ(f.module->model().topApps().size(), 1u);

    // Closing stops the reader and clears the application list. A second close finds nothing to
    // stop.
    f.module->detailPopoverDidClose();
    EXPECT_FALSE(f.appMonitorRunning);
    EXPECT_TRUE(f.module->model().topApps().empty());
    f.module->detailPopoverDidClose(); // twice is harmless
    EXPECT_FALSE(f.module->appMonitorRunning());
}

// Children of this process running the given program, zombies included.
int childrenRunning(const QByteArray& comm)
{
    // Each numbered directory under /proc is scanned, and its stat line is parsed.
    int n = 0;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = zvtest::readFile("/proc/" + entry + "/stat");
        // The program name lies between the first '(' and the last ')', because the name itself
        // may hold spaces or parentheses.
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // After ") " the first field is the state and the second is the parent pid. Zombies keep
        // their stat entry, so an unreaped child still counts.
        const QList<QByteArray> f = stat.mid(close + 2).split(' ');
        if (stat.mid(open + 1, close - open - 1) == comm && f.size() > 1 && f[1].toLongLong() == ::getpid())
            ++n;
    }
    return n;
}

TEST(NetworkModule, TheRealReaderRunsOnlyWhileThePopoverIsShown)
{
    const QString tool = QStringLiteral(ZV_BINARY_DIR "/zorvat-nettop");
    ASSERT_TRUE(QFileInfo(tool).isExecutable()) << qPrintable(tool);
    // This fixture uses the real process reader over the built tool and the real /proc, in place
    // of the recording fake.
    ModuleFixture f(NetworkModule::processNetMonitorStarter(ProcessNetMonitor::Sources{tool, QStringLiteral("/proc"), std::nullopt}));
    f.tick({{"en0", 0, 0}});
    EXPECT_EQ(childrenRunning("zorvat-nettop"), 0);

    // Two rounds show that the reader starts again after a stop and that each close leaves no
    // child, running or unreaped.
    for (int round = 0; round < 2; ++round) {
        f.module->detailPopoverWillShow();
        EXPECT_TRUE(f.module->appMonitorRunning());
        EXPECT_EQ(childrenRunning("zorvat-nettop"), 1);
        f.module->detailPopoverDidClose();
        EXPECT_FALSE(f.module->appMonitorRunning());
        EXPECT_EQ(childrenRunning("zorvat-nettop"), 0) << "a reader is left running or unreaped";
    }

    // Stopping the module with the popover shown ends the reader too.
    f.module->start();
    f.module->detailPopoverWillShow();
    EXPECT_EQ(childrenRunning("zorvat-nettop"), 1);
    f.module->stop();
    EXPECT_EQ(childrenRunning("zorvat-nettop"), 0);
}

TEST(NetworkModule, SettingsChangeRestartsOnlyTheSampleTimer)
{
    ModuleFixture f;
    f.counters({{"en0", 0, 0}});
    // Embedded start creates all three timers and runs the probes at once, which is why one WAN
    // call is already counted.
    f.module->startEmbedded();
    EXPECT_EQ(f.wanCalls, 1); // probes run at start
    ASSERT_TRUE(f.module->timer() && f.module->tailscaleTimer() && f.module->wanTimer());
    EXPECT_EQ(f.module->tailscaleTimer()->interval(), 10'000);
    EXPECT_EQ(f.module->wanTimer()->interval(), 120'000);
    EXPECT_EQ(f.module->timer()->interval(), 1000);
    ModuleTimer* tailscale = f.module->tailscaleTimer();
    ModuleTimer* wan = f.module->wanTimer();

    f.settings.setIntervalOverride(0.5);
    // The new interval takes effect asynchronously, so the test polls for up to two seconds. The
    // Tailscale and WAN timers must be the same objects and still active.
    ASSERT_TRUE(zvtest::waitUntil([&] { return f.module->timer()->interval() == 500; }, std::chrono::seconds(2)));
    EXPECT_EQ(f.module->tailscaleTimer(), tailscale);
    EXPECT_EQ(f.module->wanTimer(), wan);
    EXPECT_TRUE(tailscale->isActive() && wan->isActive());

    // Embedded: each image is announced instead of set on a status item.
    int announced = 0;
    // In embedded mode each tick's image is passed to this callback, which counts one call per
    // tick.
    f.module->setOnImageChanged([&] { ++announced; });
    f.module->tick();
    EXPECT_EQ(announced, 1);

    // Stopping destroys all three timers, so each accessor then returns null.
    f.module->stop();
    EXPECT_FALSE(f.module->timer());
    EXPECT_FALSE(f.module->tailscaleTimer());
    EXPECT_FALSE(f.module->wanTimer());
}

TEST(NetworkModule, AddressesAreListedAgainOnlyWhenAnnouncedOrWhenThePopoverOpens)
{
    zvtest::ScopedXdgHome home;
    UserDefaults defaults{home.configHome() + "/mod.plist"};
    GlobalSettings global{defaults};
    NetworkSettings settings{defaults, &global};
    QTemporaryDir dir;
    zvtest::writeFile(dir.path() + "/proc/net/dev", "h\nh\n en0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    double now = 0;
    int listings = 0;
    std::function<void()> announce;
    NetworkModule::Dependencies deps;
    deps.settings = &settings;
    deps.monitor = NetworkMonitor(NetCounters(dir.path() + "/proc", dir.path() + "/sys"), [&] { return now; });
    deps.addresses = [&] {
        ++listings;
        InterfaceInfo::Addresses a;
        a[QStringLiteral("en0")] = v4(listings == 1 ? "10.0.0.1" : "10.0.0.2");
        return a;
    };
    // The module hands its change callback to the watcher dependency. The test keeps it and fires
    // it by hand.
    deps.watchAddresses = [&](std::function<void()> changed) { announce = std::move(changed); };
    NetworkModule module(deps);
    // The callback must already be registered, during construction.
    ASSERT_TRUE(announce);
    for (int i = 0; i < 5; ++i) {
        now += 1;
        module.tick();
    }
    // Five ticks with no announcement list the addresses only once.
    EXPECT_EQ(listings, 1);
    ASSERT_EQ(module.model().interfaces().size(), 1u);
    EXPECT_EQ(module.model().interfaces()[0].lanIP, QStringLiteral("10.0.0.1"));

    // An announcement causes exactly one new listing, on the next tick. The tick after it lists
    // nothing.
    announce();
    now += 1;
    module.tick();
    EXPECT_EQ(listings, 2);
    EXPECT_EQ(module.model().interfaces()[0].lanIP, QStringLiteral("10.0.0.2"));
    module.tick();
    EXPECT_EQ(listings, 2);

    // Opening the popover lists the addresses again, without any announcement.
    module.detailPopoverWillShow(); // what the popover shows is read afresh
    EXPECT_EQ(listings, 3);
    module.detailPopoverDidClose();
}

TEST(AddressWatcher, AnnouncementsOfAddressesAndInterfacesCount)
{
    // Builds a zeroed netlink message of one type. Its length field is the header plus a 16-byte
    // payload, as `NLMSG_LENGTH` computes it.
    const auto message = [](std::uint16_t type, std::uint32_t payload = 16) {
        QByteArray m(int(NLMSG_LENGTH(payload)), '\0');
        auto* h = reinterpret_cast<nlmsghdr*>(m.data());
        h->nlmsg_len = NLMSG_LENGTH(payload);
        h->nlmsg_type = type;
        return m;
    };
    // Each case is a raw buffer and whether it must count as an address or interface change.
    struct Case {
        const char* what;
        QByteArray data;
        bool change;
    } cases[] = {
        {"a new address", message(RTM_NEWADDR), true},
        {"a removed address", message(RTM_DELADDR), true},
        {"an interface that changed", message(RTM_NEWLINK), true},
        {"a route only", message(RTM_NEWROUTE), false},
        {"a route, then an address", message(RTM_NEWROUTE) + message(RTM_DELADDR), true},
        {"the end of a dump first", message(NLMSG_DONE) + message(RTM_NEWADDR), false},
        {"a header cut short", message(RTM_NEWADDR).left(10), false},
        {"a length beyond the buffer", [&] {
             QByteArray m = message(RTM_NEWADDR);
             reinterpret_cast<nlmsghdr*>(m.data())->nlmsg_len = 4096;
             return m;
         }(), false},
        {"a length below a header", [&] {
             QByteArray m = message(RTM_NEWADDR);
             reinterpret_cast<nlmsghdr*>(m.data())->nlmsg_len = 4;
             return m;
         }(), false},
        {"nothing", QByteArray(), false},
    };
    // A route alone does not count. Parsing stops at `NLMSG_DONE`, so a later address is not seen.
    // Cut-short or inconsistent lengths yield false.
    for (const Case& c : cases)
        EXPECT_EQ(AddressWatcher::announcesChange(c.data.constData(), size_t(c.data.size())), c.change) << c.what;
    // On this machine the kernel's announcements can be listened to.
    AddressWatcher watcher;
    // On this machine, opening the kernel's announcement socket must succeed.
    EXPECT_TRUE(watcher.isWatching());
}
