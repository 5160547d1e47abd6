// One network tick's reading on this machine: a counter sample plus the
// address list, as the network module does every second.

#include "network/InterfaceInfo.h"
#include "network/NetworkMonitor.h"

#include <benchmark/benchmark.h>

static void BM_NetworkSampleAndAddresses(benchmark::State& state)
{
    NetworkMonitor monitor;
    monitor.sample();
    for (auto _ : state) {
        auto samples = monitor.sample();
        auto addresses = InterfaceInfo::addresses();
        benchmark::DoNotOptimize(samples);
        benchmark::DoNotOptimize(addresses);
    }
}
BENCHMARK(BM_NetworkSampleAndAddresses)->Unit(benchmark::kMicrosecond);

static void BM_NetworkSampleOnly(benchmark::State& state)
{
    NetworkMonitor monitor;
    monitor.sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(monitor.sample());
}
BENCHMARK(BM_NetworkSampleOnly)->Unit(benchmark::kMicrosecond);

static void BM_InterfaceAddresses(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(InterfaceInfo::addresses());
}
BENCHMARK(BM_InterfaceAddresses)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
