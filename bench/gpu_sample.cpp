// One graphics reading per tick: DRM sysfs figures and per-process graphics
// time, on a synthetic tree (this machine has no graphics device) of 400
// processes with 40 descriptors each, 6 of them graphics clients; and on this
// machine's own /sys and /proc, where there is no device and nothing is read.

#include "system/GPUMonitor.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void put(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

struct Tree {
    QTemporaryDir dir;
    Tree()
    {
        const QString sys = dir.path() + "/sys/class/drm/card0/device/";
        put(sys + "uevent", "DRIVER=amdgpu\n");
        put(sys + "vendor", "0x1002\n");
        put(sys + "device", "0x73bf\n");
        put(sys + "gpu_busy_percent", "12\n");
        put(sys + "mem_info_vram_used", "805306368\n");
        put(sys + "mem_info_gtt_used", "268435456\n");
        for (int pid = 1000; pid < 1400; ++pid) {
            const QString p = dir.path() + "/proc/" + QString::number(pid);
            put(p + "/comm", "proc\n");
            put(p + "/cmdline", QByteArray("/usr/bin/proc\0", 14));
            QDir().mkpath(p + "/fd");
            for (int fd = 0; fd < 40; ++fd) {
                const bool drm = pid % 64 == 0 && fd == 20;
                QFile::link(drm ? "/dev/dri/renderD128" : "/dev/null", p + "/fd/" + QString::number(fd));
                put(p + "/fdinfo/" + QString::number(fd),
                    drm ? "pos:\t0\ndrm-driver:\tamdgpu\ndrm-pdev:\t0000:03:00.0\ndrm-client-id:\t"
                              + QByteArray::number(pid) + "\ndrm-engine-gfx:\t123456789 ns\ndrm-engine-compute:\t0 ns\n"
                         : "pos:\t0\nflags:\t02\n");
            }
        }
    }
};

Tree& tree()
{
    static Tree t;
    return t;
}

} // namespace

static void BM_SampleFixtureTree(benchmark::State& state)
{
    GPUMonitor monitor(GPUMonitor::Sources{tree().dir.path() + "/sys", tree().dir.path() + "/proc",
                                           QStringLiteral("/usr/share/misc/pci.ids")});
    double now = 0;
    monitor.sampleDevices(now); // the first reading lists every descriptor
    std::size_t apps = 0;
    for (auto _ : state) {
        now += 0.25; // a tick at the first-run interval; descriptors are listed again every 5 s
        auto s = monitor.sampleDevices(now);
        apps = s ? s->apps.size() : 0;
        benchmark::DoNotOptimize(s);
    }
    state.counters["apps"] = double(apps);
}
BENCHMARK(BM_SampleFixtureTree)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

static void BM_SampleThisMachine(benchmark::State& state)
{
    GPUMonitor monitor;
    double now = 0;
    for (auto _ : state) {
        now += 0.25;
        benchmark::DoNotOptimize(monitor.sampleDevices(now));
    }
}
BENCHMARK(BM_SampleThisMachine)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

static void BM_DeviceName(benchmark::State& state)
{
    GPUMonitor monitor(GPUMonitor::Sources{tree().dir.path() + "/sys", tree().dir.path() + "/proc",
                                           QStringLiteral("/usr/share/misc/pci.ids")});
    for (auto _ : state)
        benchmark::DoNotOptimize(monitor.deviceName());
}
BENCHMARK(BM_DeviceName)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
