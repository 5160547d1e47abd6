// One processor sample and one memory sample on this machine's /proc, and one
// status image of each module, as processor time per call.

#include "system/CPUMonitor.h"
#include "system/CPUModule.h"
#include "system/CPUSettings.h"
#include "system/MemoryModule.h"
#include "system/MemoryMonitor.h"
#include "system/MemorySettings.h"
#include "platform/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

static void BM_ProcessorSample(benchmark::State& state)
{
    CPUMonitor monitor;
    // One untimed call before the loop keeps the first sample out of the timings; every timed call
    // follows an earlier one.
    monitor.sample();
    for (auto _ : state) {
        CPULoad load = monitor.sample();
        benchmark::DoNotOptimize(load);
    }
    // One further sample after the loop, outside the timing, gives the processor count as the
    // length of its per-core list.
    state.counters["processors"] = double(monitor.sample().perCore.size());
}
BENCHMARK(BM_ProcessorSample)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

static void BM_MemorySample(benchmark::State& state)
{
    // Unlike the processor case, there is no call before the loop, so the first sample is among
    // the timed ones.
    MemoryMonitor monitor;
    for (auto _ : state) {
        MemoryUsage usage = monitor.sample();
        benchmark::DoNotOptimize(usage);
    }
}
BENCHMARK(BM_MemorySample)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// A full tick of each module (sample, publish, image) with the first-run
// settings: per-core split bars and label for the processor, a label for memory.
static void BM_ProcessorTick(benchmark::State& state)
{
    // The settings file sits in a temporary directory removed at the end of the benchmark, so the
    // settings set below never reach a real settings file.
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + "/bench.plist");
    CPUSettings settings(defaults);
    settings.setShowSingleBar(false);
    settings.setShowPerCoreBars(true);
    settings.setSplitCores(true);
    settings.setLabel(QStringLiteral("CPU"));
    CPUModule::Dependencies deps;
    deps.settings = &settings;
    CPUModule module(std::move(deps));
    // One untimed tick before the loop keeps the module's first tick out of the measured calls.
    module.tick();
    for (auto _ : state) {
        module.tick();
        auto image = module.menubarImage(Appearance::Light);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_ProcessorTick)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

static void BM_MemoryTick(benchmark::State& state)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + "/bench.plist");
    MemorySettings settings(defaults);
    settings.setLabel(QStringLiteral("MEM"));
    MemoryModule::Dependencies deps;
    deps.settings = &settings;
    MemoryModule module(std::move(deps));
    // No warm-up tick here either, so the first measured iteration includes the module's first
    // tick.
    for (auto _ : state) {
        module.tick();
        auto image = module.menubarImage(Appearance::Light);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_MemoryTick)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The offscreen platform lets QApplication start without a display, and the application object
    // exists before any module is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
