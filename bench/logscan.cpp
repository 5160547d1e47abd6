// Scanning Claude Code logs: a cold scan (empty reader cache) and a re-read of
// the unchanged tree, over a generated tree of about 1 GB in 2,000 files.
//
// The tree is generated once under /tmp/zv-logscan-1g (or $ZV_LOGSCAN_DIR)
// and reused; a marker file records that it is complete. The operating
// system's page cache is warm after the first pass, so "cold" means the
// reader's own cache only.
//
// Counters: bytes_per_second, peak_rss_MB (VmHWM after the run; baseline_rss_MB
// is the resident size before the first scan), parsed_files
// (files parsed per iteration: 2,000 cold, 0 on a re-read).

#include "usage/LogScan.h"
#include "usage/claude/ClaudeCodeUsage.h"

#include "LogBenchSupport.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using logbench::peakRssMB;
using logbench::statusMB;

// Resident memory before any scan, so the scan's own share can be told apart.
double baselineRssMB = 0;

const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'770'000'000'000));

logbench::Reader claudeCodeReader()
{
    const QString root = QString::fromStdString(logbench::claudeTreeRoot());
    return {&ClaudeCodeUsage::clearCache, &ClaudeCodeUsage::parsedFileCount,
            [root] { return std::int64_t(ClaudeCodeUsage::read(root, QString(), now).allTime); }};
}

void BM_ColdScan(benchmark::State& state)
{
    logbench::coldScan(state, logbench::ensureClaudeTree(), claudeCodeReader());
    state.counters["baseline_rss_MB"] = baselineRssMB;
}
BENCHMARK(BM_ColdScan)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_UnchangedReread(benchmark::State& state)
{
    logbench::unchangedReread(state, logbench::ensureClaudeTree(), claudeCodeReader());
}
BENCHMARK(BM_UnchangedReread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The walk and the per-file stat alone: the floor under a re-read.
void BM_WalkOnly(benchmark::State& state)
{
    logbench::ensureClaudeTree();
    const std::string projects = logbench::claudeTreeRoot() + "/projects";
    std::size_t files = 0;
    for (auto _ : state)
        files = LogScan::findJsonlFiles(projects)->size();
    state.counters["files"] = double(files);
}
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    logbench::ensureClaudeTree(); // generates on the first run only
    baselineRssMB = statusMB("VmRSS:");
    return logbench::runBenchmarks(argc, argv);
}
