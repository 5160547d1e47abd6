// Graphics sampling on fixture trees: DRM sysfs figures, idle residency,
// per-process graphics time from fdinfo, and the PCI device name.

#include "platform/DrmClients.h"
#include "platform/DrmDevices.h"
#include "platform/PciIds.h"
#include "system/GPUMonitor.h"
#include "system/GPUReport.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kFixtures = QStringLiteral(ZV_FIXTURES);
QString fixture(const QString& name) { return kFixtures + QLatin1Char('/') + name; }
QString pciIds() { return fixture(QStringLiteral("gpu-pciids/pci.ids")); }

// A writable copy of a fixture tree (regular files only).
void copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(file, target)) << target.toStdString();
    }
}

void put(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    zvtest::writeFile(path, text);
}

GPUMonitor monitorOn(const QString& sysRoot, const QString& procRoot = QStringLiteral("/nonexistent-proc"))
{
    return GPUMonitor(GPUMonitor::Sources{sysRoot, procRoot, pciIds()});
}

// A /proc tree in a temporary folder: processes with descriptors and their fdinfo.
class ProcTree {
public:
    QString root() const { return dir_.path(); }
    void process(std::int64_t pid, const QByteArray& comm, const QByteArray& cmdline)
    {
        put(pidDir(pid) + "/comm", comm + '\n');
        put(pidDir(pid) + "/cmdline", cmdline);
        QDir().mkpath(pidDir(pid) + "/fd");
        QDir().mkpath(pidDir(pid) + "/fdinfo");
    }
    void fd(std::int64_t pid, int fd, const QByteArray& target, const QByteArray& fdinfo)
    {
        QFile::remove(pidDir(pid) + "/fd/" + QString::number(fd));
        ASSERT_TRUE(QFile::link(QString::fromUtf8(target), pidDir(pid) + "/fd/" + QString::number(fd)));
        put(pidDir(pid) + "/fdinfo/" + QString::number(fd), "pos:\t0\nflags:\t02100002\nmnt_id:\t26\n" + fdinfo);
    }
    void setFdinfo(std::int64_t pid, int fd, const QByteArray& fdinfo)
    {
        put(pidDir(pid) + "/fdinfo/" + QString::number(fd), "pos:\t0\n" + fdinfo);
    }
    void removeProcess(std::int64_t pid) { QDir(pidDir(pid)).removeRecursively(); }
    QString pidDir(std::int64_t pid) const { return root() + QLatin1Char('/') + QString::number(pid); }

private:
    QTemporaryDir dir_;
};

QByteArray amdClient(int id, qulonglong gfxNs, qulonglong computeNs = 0)
{
    return "drm-driver:\tamdgpu\ndrm-pdev:\t0000:03:00.0\ndrm-client-id:\t" + QByteArray::number(id)
        + "\ndrm-memory-vram:\t1024 KiB\ndrm-engine-gfx:\t" + QByteArray::number(gfxNs)
        + " ns\ndrm-engine-compute:\t" + QByteArray::number(computeNs) + " ns\n";
}

} // namespace

TEST(PciIds, FindsVendorAndDeviceInTheirOwnSection)
{
    const PciIds ids(pciIds());
    struct Case {
        std::uint16_t vendor, device;
        bool found;
        const char* vendorName;
        const char* deviceName; // nullptr: vendor only
    } cases[] = {
        {0x1002, 0x73bf, true, "Advanced Micro Devices, Inc. [AMD/ATI]", "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]"},
        {0x8086, 0xe20b, true, "Intel Corporation", "Battlemage G21 [Intel Graphics]"}, // last before the classes
        {0x0f00, 0x73bf, true, "Some Other Vendor", "Not This One"},
        {0x1002, 0x0b0c, true, "Advanced Micro Devices, Inc. [AMD/ATI]", nullptr}, // a subsystem id is no device
        {0x1234, 0x0001, true, "Vendor Without Devices", nullptr},
        {0x9999, 0x0001, false, "", nullptr},
        {0x0003, 0x0000, false, "", nullptr}, // the class section is not read as vendors
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.device);
        const auto names = ids.lookup(c.vendor, c.device);
        ASSERT_EQ(names.has_value(), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(names->vendor, QString::fromUtf8(c.vendorName));
        EXPECT_EQ(names->device.has_value(), c.deviceName != nullptr);
        if (c.deviceName) {
            EXPECT_EQ(*names->device, QString::fromUtf8(c.deviceName));
        }
    }
    EXPECT_FALSE(PciIds(QStringLiteral("/nonexistent/pci.ids")).lookup(0x8086, 0x46a6));
}

TEST(GPUMonitor, DeviceNameFromTheFirstCardsPciIds)
{
    struct Case {
        const char* tree;
        const char* name;
    } cases[] = {
        {"gpu-amd", "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]"},
        {"gpu-intel", "Intel Corporation Alder Lake-P GT2 [Iris Xe Graphics]"},
        {"gpu-hybrid", "Intel Corporation Alder Lake-P GT2 [Iris Xe Graphics]"},
        {"gpu-none", "GPU"},       // a card without PCI ids
        {"no-such-tree", "GPU"},   // no DRM at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree);
        EXPECT_EQ(monitorOn(fixture(QString::fromUtf8(c.tree)) + "/sys").deviceName(), QString::fromUtf8(c.name));
    }
    // A device the database does not list: its vendor; an unknown vendor: "GPU".
    QTemporaryDir dir;
    copyTree(fixture("gpu-amd/sys"), dir.path());
    put(dir.path() + "/class/drm/card0/device/device", "0x0001\n");
    EXPECT_EQ(monitorOn(dir.path()).deviceName(), QStringLiteral("Advanced Micro Devices, Inc. [AMD/ATI]"));
    put(dir.path() + "/class/drm/card0/device/vendor", "0x9999\n");
    EXPECT_EQ(monitorOn(dir.path()).deviceName(), QStringLiteral("GPU"));
}

TEST(DrmDevices, ReadsCardsButNotConnectorsWithTheirDriversFigures)
{
    const auto amd = DrmDevices(fixture("gpu-amd/sys")).read();
    ASSERT_EQ(amd.size(), 1u);
    EXPECT_EQ(amd[0].card, QStringLiteral("card0"));
    EXPECT_EQ(amd[0].driver, QStringLiteral("amdgpu"));
    EXPECT_EQ(amd[0].vendorId, std::optional<std::uint16_t>(0x1002));
    EXPECT_EQ(amd[0].deviceId, std::optional<std::uint16_t>(0x73bf));
    EXPECT_EQ(amd[0].busyPercent, std::optional<double>(37));
    EXPECT_EQ(amd[0].memoryUsedBytes, std::optional<double>(805306368.0 + 268435456.0)); // VRAM + GTT
    EXPECT_TRUE(amd[0].idleResidency.empty());

    const auto intel = DrmDevices(fixture("gpu-intel/sys")).read();
    ASSERT_EQ(intel.size(), 1u);
    EXPECT_EQ(intel[0].driver, QStringLiteral("i915"));
    EXPECT_FALSE(intel[0].busyPercent);
    EXPECT_FALSE(intel[0].memoryUsedBytes);
    ASSERT_EQ(intel[0].idleResidency.size(), 2u);
    EXPECT_EQ(intel[0].idleResidency[0].path, QStringLiteral("gt/gt0/rc6_residency_ms"));
    EXPECT_EQ(intel[0].idleResidency[1].idleMs, 2000000);

    const auto xe = DrmDevices(fixture("gpu-xe/sys")).read();
    ASSERT_EQ(xe.size(), 1u);
    ASSERT_EQ(xe[0].idleResidency.size(), 1u);
    EXPECT_EQ(xe[0].idleResidency[0].path, QStringLiteral("device/tile0/gt0/gtidle/idle_residency_ms"));

    const auto hybrid = DrmDevices(fixture("gpu-hybrid/sys")).read();
    ASSERT_EQ(hybrid.size(), 3u);
    ASSERT_EQ(hybrid[0].idleResidency.size(), 1u); // the older single counter
    EXPECT_EQ(hybrid[0].idleResidency[0].path, QStringLiteral("power/rc6_residency_ms"));

    const auto none = DrmDevices(fixture("gpu-none/sys")).read();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(none[0].hasFigures());
    EXPECT_TRUE(DrmDevices(QStringLiteral("/nonexistent")).read().empty());
}

TEST(DrmDevices, TickReadingsSearchForCardsTwiceAMinuteAndReadFiguresEveryTime)
{
    QTemporaryDir dir;
    DrmDevices devices(dir.path());
    // No card: nothing found, and the folder is not searched again at every tick.
    for (double t : {0.0, 0.25, 10.0, 29.9})
        EXPECT_TRUE(devices.sample(100 + t).empty()) << t;
    EXPECT_EQ(devices.searches(), 1);

    // A card that appears is found at the next search.
    copyTree(fixture("gpu-amd/sys"), dir.path());
    EXPECT_TRUE(devices.sample(129.0).empty());
    ASSERT_EQ(devices.sample(130.0).size(), 1u);
    EXPECT_EQ(devices.searches(), 2);
    EXPECT_EQ(devices.sample(130.25)[0].busyPercent, std::optional<double>(37));

    // Its figures are read at every tick; its files are not searched for.
    put(dir.path() + "/class/drm/card0/device/gpu_busy_percent", "81\n");
    const auto& now = devices.sample(130.5);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].busyPercent, std::optional<double>(81));
    EXPECT_EQ(now[0].driver, QStringLiteral("amdgpu"));
    EXPECT_EQ(now[0].memoryUsedBytes, std::optional<double>(805306368.0 + 268435456.0));
    put(dir.path() + "/class/drm/card0/device/gpu_busy_percent", "not a number\n");
    EXPECT_FALSE(devices.sample(130.75)[0].busyPercent);
    EXPECT_EQ(devices.searches(), 2);

    // A clock that went back searches again at once.
    devices.sample(50.0);
    EXPECT_EQ(devices.searches(), 3);
}

TEST(GPUMonitor, AmdgpuBusyPercentageAndMemory)
{
    QTemporaryDir dir;
    copyTree(fixture("gpu-amd/sys"), dir.path());
    GPUMonitor monitor = monitorOn(dir.path());
    auto s = monitor.sampleDevices(1.0);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->stats.utilization, 0.37);
    EXPECT_EQ(s->stats.renderer, 0);
    EXPECT_EQ(s->stats.tiler, 0);
    EXPECT_EQ(s->stats.inUseBytes, 1073741824.0);
    EXPECT_TRUE(s->apps.empty()); // the proc root does not exist

    put(dir.path() + "/class/drm/card0/device/gpu_busy_percent", "150\n");
    s = monitor.sampleDevices(2.0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->stats.utilization, 1.0);
    // A counter that cannot be read gives 0 for it; the memory alone keeps the device measured.
    QFile::remove(dir.path() + "/class/drm/card0/device/gpu_busy_percent");
    s = monitor.sampleDevices(3.0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->stats.utilization, 0.0);
    EXPECT_EQ(s->stats.inUseBytes, 1073741824.0);
}

TEST(GPUMonitor, IdleResidencyDeltasGiveTheBusiestTilesFraction)
{
    QTemporaryDir dir;
    copyTree(fixture("gpu-intel/sys"), dir.path());
    const QString gt0 = dir.path() + "/class/drm/card0/gt/gt0/rc6_residency_ms";
    const QString gt1 = dir.path() + "/class/drm/card0/gt/gt1/rc6_residency_ms";
    GPUMonitor monitor = monitorOn(dir.path());

    auto s = monitor.sampleDevices(10.0); // nothing to compare with yet
    ASSERT_TRUE(s);
    EXPECT_EQ(s->stats.utilization, 0.0);

    // Over 0.5 s: gt0 idle 250 ms (busy 0.5), gt1 idle 400 ms (busy 0.2).
    put(gt0, "1000250\n");
    put(gt1, "2000400\n");
    s = monitor.sampleDevices(10.5);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->stats.utilization, 0.5);

    // Never idle over a second: fully busy; idle the whole time: 0.
    s = monitor.sampleDevices(11.5);
    EXPECT_DOUBLE_EQ(s->stats.utilization, 1.0);
    put(gt0, "1001250\n");
    put(gt1, "2001400\n");
    s = monitor.sampleDevices(12.5);
    EXPECT_DOUBLE_EQ(s->stats.utilization, 0.0);
    // Coarse counters that run ahead of the clock do not go below 0.
    put(gt0, "1001800\n");
    put(gt1, "2001950\n");
    EXPECT_DOUBLE_EQ(monitor.sampleDevices(13.0)->stats.utilization, 0.0);
}

TEST(GPUMonitor, XeIdleResidency)
{
    QTemporaryDir dir;
    copyTree(fixture("gpu-xe/sys"), dir.path());
    GPUMonitor monitor = monitorOn(dir.path());
    ASSERT_TRUE(monitor.sampleDevices(1.0));
    put(dir.path() + "/class/drm/card0/device/tile0/gt0/gtidle/idle_residency_ms", "500100\n");
    const auto s = monitor.sampleDevices(1.4); // idle 100 of 400 ms
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->stats.utilization, 0.75, 1e-9);
}

TEST(GPUMonitor, BusiestDeviceWinsAndTheFirstOfEquals)
{
    GPUMonitor monitor = monitorOn(fixture("gpu-hybrid/sys"));
    const auto s = monitor.sampleDevices(1.0);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->stats.utilization, 0.8);
    EXPECT_EQ(s->stats.inUseBytes, 1048576.0); // card1, not the equally busy card2
}

TEST(GPUMonitor, NoDeviceWithFiguresGivesNothingAndReadsNoProcesses)
{
    ProcTree proc;
    proc.process(42, "glxgears", QByteArray("/usr/bin/glxgears\0", 18));
    proc.fd(42, 3, "/dev/dri/renderD128", amdClient(1, 5'000'000));
    for (const char* tree : {"gpu-none/sys", "no-such-tree/sys"}) {
        SCOPED_TRACE(tree);
        GPUMonitor monitor = monitorOn(fixture(QString::fromUtf8(tree)), proc.root());
        EXPECT_FALSE(monitor.sampleDevices(1.0));
        EXPECT_FALSE(monitor.sampleDevices(2.0));
    }
    // The same processes with a measured device are reported.
    GPUMonitor monitor = monitorOn(fixture("gpu-amd/sys"), proc.root());
    const auto s = monitor.sampleDevices(1.0);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->apps.count(42), 1u);
    EXPECT_EQ(s->apps.at(42).gpuTimeNS, 5'000'000.0);
}

TEST(GPUReport, FractionsAndTheirAbsence)
{
    GPUReport report;
    const auto counter = [](const char* path, double ms) { return std::vector<DrmResidency>{{path, ms}}; };
    EXPECT_FALSE(report.sample(counter("a", 100), 1.0));          // first call
    EXPECT_FALSE(report.sample(counter("a", 100), 1.0));          // no time passed
    EXPECT_FALSE(report.sample(counter("b", 100), 2.0));          // no earlier value of this counter
    EXPECT_DOUBLE_EQ(*report.sample(counter("b", 700), 3.0), 0.4); // idle 600 of 1000 ms
    EXPECT_FALSE(report.sample(counter("b", 10), 4.0));           // counter restarted
    EXPECT_DOUBLE_EQ(*report.sample(counter("b", 10), 5.0), 1.0);
    EXPECT_FALSE(report.sample({}, 6.0));                          // no counters
}

TEST(DrmClients, SumsEnginesPerProcessOverDistinctClients)
{
    ProcTree proc;
    // 100: one client reached through two descriptors, a second client on the
    // card node, and a descriptor that is not a graphics device.
    proc.process(100, "glxgears", QByteArray("/usr/bin/glxgears\0-fullscreen\0", 31));
    proc.fd(100, 0, "/dev/null", "");
    proc.fd(100, 3, "/dev/dri/renderD128", amdClient(7, 1'000'000, 500'000));
    proc.fd(100, 4, "/dev/dri/renderD128", amdClient(7, 1'000'000, 500'000));
    proc.fd(100, 5, "/dev/dri/card0", amdClient(8, 2'000'000));
    // 200: i915 lines, capacity counts and cycle counters are not time.
    proc.process(200, "firefox-bin", QByteArray("/usr/lib/firefox/firefox\0", 25));
    proc.fd(200, 9, "/dev/dri/renderD129",
            "drm-driver:\ti915\ndrm-pdev:\t0000:00:02.0\ndrm-client-id:\t7\n"
            "drm-engine-render:\t3000000 ns\ndrm-engine-copy:\t0 ns\ndrm-engine-video:\t250 ns\n"
            "drm-engine-capacity-video:\t2\ndrm-cycles-rcs:\t99999\ndrm-total-cycles-rcs:\t123456\n");
    // 300: no graphics descriptors; 400: its descriptor's fdinfo has no DRM lines.
    proc.process(300, "bash", QByteArray("bash\0", 5));
    proc.fd(300, 1, "/dev/pts/0", "");
    proc.process(400, "weird", QByteArray("weird\0", 6));
    proc.fd(400, 3, "/dev/dri/card0", "");
    zvtest::writeFile(proc.root() + "/self", "not a process"); // non-numeric entries are skipped

    DrmClients clients(proc.root());
    const auto usage = clients.read(1.0);
    ASSERT_EQ(usage.size(), 2u);
    EXPECT_EQ(usage[0].pid, 100);
    EXPECT_EQ(usage[0].engineTimeNS, 3'500'000.0);
    EXPECT_EQ(usage[0].name, QStringLiteral("glxgears"));
    EXPECT_EQ(usage[0].executable, QStringLiteral("glxgears"));
    EXPECT_EQ(usage[1].pid, 200); // same client id as 100's, but another process and device
    EXPECT_EQ(usage[1].engineTimeNS, 3'000'250.0);
    EXPECT_EQ(usage[1].name, QStringLiteral("firefox-bin"));
    EXPECT_EQ(usage[1].executable, QStringLiteral("firefox"));
}

TEST(DrmClients, VanishedProcessesClosedAndLateOpenedDevices)
{
    ProcTree proc;
    proc.process(10, "early", QByteArray("early\0", 6));
    proc.fd(10, 3, "/dev/dri/renderD128", amdClient(1, 100));
    proc.process(20, "late", QByteArray("late\0", 5));
    proc.fd(20, 1, "/dev/null", "");

    DrmClients clients(proc.root(), 5.0);
    auto usage = clients.read(0.0);
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0].pid, 10);

    // 20 opens a device after its descriptors were listed: found at the next listing.
    proc.fd(20, 4, "/dev/dri/renderD128", amdClient(2, 900));
    EXPECT_EQ(clients.read(1.0).size(), 1u);
    usage = clients.read(5.0);
    ASSERT_EQ(usage.size(), 2u);
    EXPECT_EQ(usage[1].pid, 20);
    EXPECT_EQ(usage[1].engineTimeNS, 900.0);

    // 10 vanishes; 20 closes its device (the descriptor now names another file).
    proc.removeProcess(10);
    proc.setFdinfo(20, 4, "");
    EXPECT_TRUE(clients.read(5.5).empty());
    // 20 opens the device again on the same descriptor: listed at once, since
    // a descriptor that stopped being a device makes the process listed anew.
    proc.setFdinfo(20, 4, amdClient(3, 50));
    usage = clients.read(5.75);
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0].engineTimeNS, 50.0);
    EXPECT_TRUE(DrmClients(QStringLiteral("/nonexistent")).read(0).empty());
}

namespace {

bool sameUsage(const std::vector<DrmProcessUsage>& a, const std::vector<DrmProcessUsage>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].pid != b[i].pid || a[i].engineTimeNS != b[i].engineTimeNS || a[i].name != b[i].name
            || a[i].executable != b[i].executable)
            return false;
    }
    return true;
}

} // namespace

TEST(DrmClients, KeptDescriptorsGiveWhatASearchAtEveryReadingGives)
{
    ProcTree proc;
    for (int pid = 10; pid < 40; ++pid) {
        proc.process(pid, "p" + QByteArray::number(pid), "/usr/bin/p" + QByteArray::number(pid) + '\0');
        proc.fd(pid, 0, "/dev/null", "");
        proc.fd(pid, 1, "socket:[99]", "");
    }
    // Three clients, one duplicated and one opened on the card node too.
    proc.fd(12, 5, "/dev/dri/renderD128", amdClient(1, 0));
    proc.fd(12, 6, "/dev/dri/renderD128", amdClient(1, 0));
    proc.fd(20, 3, "/dev/dri/renderD128", amdClient(2, 0));
    proc.fd(20, 4, "/dev/dri/card0", amdClient(3, 7));
    proc.fd(31, 9, "/dev/dri/renderD129", amdClient(1, 0));
    DrmClients kept(proc.root());
    DrmClients searching(proc.root(), 0.0); // searches every process at every reading
    double now = 0;
    for (int tick = 0; tick < 40; ++tick, now += 0.25) {
        SCOPED_TRACE(tick);
        const qulonglong t = 1000 + 500'000ull * tick;
        proc.setFdinfo(12, 5, amdClient(1, t));
        proc.setFdinfo(12, 6, amdClient(1, t)); // the same client
        proc.setFdinfo(20, 3, amdClient(2, 2 * t, t));
        if (tick < 10)
            proc.setFdinfo(31, 9, amdClient(1, 3 * t)); // id 1 again, another process
        if (tick == 10) { // a client process exits, another starts with a client
            proc.removeProcess(31);
            proc.process(50, "newcomer", QByteArray("/opt/new/newcomer\0", 18));
            proc.fd(50, 3, "/dev/dri/renderD128", amdClient(9, 42));
        }
        if (tick > 10)
            proc.setFdinfo(50, 3, amdClient(9, 42 + tick));
        if (tick == 20) // the short name changes
            zvtest::writeFile(proc.pidDir(20) + "/comm", "renamed\n");
        const auto a = kept.read(now);
        const auto b = searching.read(now);
        ASSERT_TRUE(sameUsage(a, b));
        ASSERT_EQ(a.size(), 3u);
        EXPECT_EQ(a[0].pid, 12);
        EXPECT_EQ(a[0].engineTimeNS, double(1000 + 500'000ull * tick)); // the duplicate counts once
        EXPECT_EQ(a[1].engineTimeNS, double(3 * (1000 + 500'000ull * tick)) + 7);
        EXPECT_EQ(a[1].name, tick < 20 ? QStringLiteral("p20") : QStringLiteral("renamed"));
        EXPECT_EQ(a[2].pid, tick < 10 ? 31 : 50);
    }
    // Only the first reading and the periodic searches listed descriptors.
    EXPECT_LE(kept.counts().fdSearches, 30u + 2 * 30u + 4u);
    EXPECT_EQ(searching.counts().fdSearches, 30u * 40);
}

TEST(DrmClients, HiddenSearchesSlowlyAndCatchesUpWhenShown)
{
    ProcTree proc;
    for (int pid = 100; pid < 150; ++pid) {
        proc.process(pid, "p", QByteArray("p\0", 2));
        proc.fd(pid, 0, "/dev/null", "");
    }
    proc.fd(100, 7, "/dev/dri/renderD128", amdClient(1, 10));
    DrmClients clients(proc.root(), 5.0, 120.0, 2.0);
    clients.setShown(false);
    ASSERT_EQ(clients.read(0).size(), 1u);
    EXPECT_EQ(clients.counts().fdSearches, 50u);
    EXPECT_EQ(clients.counts().listings, 1u);

    // 147 opens a device while nobody looks; the known client is still read every time.
    proc.fd(147, 8, "/dev/dri/renderD128", amdClient(2, 20));
    double now = 0;
    for (int tick = 1; tick <= 40; ++tick) {
        now = tick * 0.25;
        proc.setFdinfo(100, 7, amdClient(1, 10 + tick));
        const auto usage = clients.read(now);
        ASSERT_GE(usage.size(), 1u);
        EXPECT_EQ(usage[0].engineTimeNS, double(10 + tick));
    }
    EXPECT_LE(clients.counts().listings, 1u + 5u);   // every 2 s
    EXPECT_LE(clients.counts().fdSearches, 50u + 6u); // a twelfth of a 120 s round, spread
    EXPECT_EQ(clients.counts().fdinfoReads, 41u);

    // Shown: the processes not searched lately are searched at once, and the
    // list is read at every reading from then on.
    clients.setShown(true);
    const auto listings = clients.counts().listings;
    auto usage = clients.read(now + 0.25);
    ASSERT_EQ(usage.size(), 2u);
    EXPECT_EQ(usage[1].pid, 147);
    EXPECT_EQ(clients.read(now + 0.5).size(), 2u);
    EXPECT_EQ(clients.counts().listings, listings + 2);

    // Shown for a while, searches come at the set pace, spread over the readings.
    const auto before = clients.counts().fdSearches;
    std::uint64_t most = 0;
    for (int tick = 3; tick <= 82; ++tick) { // 20 s
        const auto at = clients.counts().fdSearches;
        clients.read(now + tick * 0.25);
        most = std::max<std::uint64_t>(most, clients.counts().fdSearches - at);
    }
    const auto searches = clients.counts().fdSearches - before;
    EXPECT_GE(searches, 4u * 50u - 50u); // about every process every 5 s
    EXPECT_LE(searches, 5u * 50u + 10u);
    EXPECT_LE(most, 2u * 50u / 20u + 8u);
}

TEST(GPUMonitor, ReadsNoProcessesWithoutADeviceWithFigures)
{
    ProcTree proc;
    proc.process(42, "glxgears", QByteArray("/usr/bin/glxgears\0", 18));
    proc.fd(42, 3, "/dev/dri/renderD128", amdClient(1, 5'000'000));
    GPUMonitor none = monitorOn(fixture("gpu-none/sys"), proc.root());
    EXPECT_FALSE(none.sampleDevices(1.0));
    EXPECT_EQ(none.clients().counts().listings, 0u);
    EXPECT_EQ(none.clients().counts().fdSearches, 0u);
    GPUMonitor amd = monitorOn(fixture("gpu-amd/sys"), proc.root());
    amd.setAppsShown(false);
    ASSERT_TRUE(amd.sampleDevices(1.0));
    EXPECT_FALSE(amd.clients().shown());
    EXPECT_EQ(amd.clients().counts().listings, 1u);
}
