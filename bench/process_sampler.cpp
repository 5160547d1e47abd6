// One top-process request on this machine's /proc: read every process, measure
// its processor share against the previous reading, name it, rank, keep 8 and
// look up their applications. Reported as processor time per request.

#include "platform/ProcReader.h"
#include "system/ProcessSampler.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

static void BM_RequestCpu(benchmark::State& state)
{
    ProcessSampler sampler;
    sampler.rank(ProcMetric::cpu, 8); // the first request's two readings and the desktop-entry index
    std::size_t processes = 0;
    for (auto _ : state) {
        auto top = sampler.rank(ProcMetric::cpu, 8);
        benchmark::DoNotOptimize(top);
    }
    processes = ProcReader().read().processes.size();
    state.counters["processes"] = double(processes);
}
BENCHMARK(BM_RequestCpu)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

static void BM_RequestMemory(benchmark::State& state)
{
    ProcessSampler sampler;
    sampler.rank(ProcMetric::memory, 8);
    for (auto _ : state) {
        auto top = sampler.rank(ProcMetric::memory, 8);
        benchmark::DoNotOptimize(top);
    }
}
BENCHMARK(BM_RequestMemory)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The reading alone.
static void BM_ReadProc(benchmark::State& state)
{
    ProcReader reader;
    for (auto _ : state) {
        auto r = reader.read();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ReadProc)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
