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
//
// BM_OneFile scans one 200 MB file, made once under /tmp/zv-logscan-long:
// /0 of ordinary session lines, /1 holding one 200 MB line (a pasted image
// between two counted lines). scan_peak_MB is the rise of the peak resident
// size over the size before the scan (the peak is reset first).

#include "usage/LogScan.h"
#include "usage/claude/ClaudeCodeUsage.h"

#include "LogBenchSupport.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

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

// A 200 MB file: ordinary session lines, or one line of a pasted image
// between two counted lines.
std::string ensureOneFile(bool oneLongLine)
{
    constexpr std::size_t bytes = 200u << 20;
    const fs::path dir = fs::path("/tmp/zv-logscan-long") / (oneLongLine ? "long" : "lines");
    const fs::path file = dir / "projects" / "s.jsonl";
    std::error_code ec;
    if (fs::file_size(file, ec) >= bytes && !ec)
        return dir.string();
    fs::create_directories(file.parent_path());
    if (!oneLongLine) {
        // Sessions of 4 MB each; one that a malformed line left without valid
        // UTF-8 would make the whole file count nothing, so it is left out.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const fs::path part = dir / "part.jsonl";
        for (std::uint64_t seed = 1, written = 0; written < bytes; ++seed) {
            logbench::Generator g(seed);
            logbench::writeClaudeSession(part, g, 4u << 20, 1'769'900'000'000);
            std::ifstream in(part, std::ios::binary);
            const std::string session((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!simdjson::validate_utf8(session.data(), session.size()))
                continue;
            out << session;
            written += session.size();
        }
        fs::remove(part);
        return dir.string();
    }
    auto counted = [](const std::string& id, const std::string& content) {
        return R"({"type":"assistant","message":{"role":"assistant","content":[)" + content +
               R"(],"usage":{"input_tokens":3,"output_tokens":5,"cache_creation_input_tokens":7}},"requestId":")" +
               id + R"(","timestamp":"2026-02-01T10:00:00.000Z"})" + "\n";
    };
    std::string image = R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":")";
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    image.reserve(bytes + 256);
    for (std::size_t i = 0; image.size() < bytes; ++i)
        image += alphabet[(i * 2654435761u >> 7) & 63];
    image += R"("}})";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << counted("a", R"({"type":"text","text":"hi"})") << counted("b", image) << counted("c", "");
    return dir.string();
}

void BM_OneFile(benchmark::State& state)
{
    const bool oneLongLine = state.range(0) != 0;
    const QString root = QString::fromStdString(ensureOneFile(oneLongLine));
    std::error_code ec;
    const auto bytes = fs::file_size(fs::path(root.toStdString()) / "projects" / "s.jsonl", ec);
    ClaudeCodeUsage::clearCache();
    const double before = statusMB("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak resident size
    std::int64_t total = 0;
    for (auto _ : state) {
        ClaudeCodeUsage::clearCache();
        total = ClaudeCodeUsage::read(root, QString(), now).allTime;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
    state.counters["scan_peak_MB"] = peakRssMB() - before;
    state.counters["all_time_tokens"] = double(total);
}
BENCHMARK(BM_OneFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    logbench::ensureClaudeTree(); // generates on the first run only
    baselineRssMB = statusMB("VmRSS:");
    return logbench::runBenchmarks(argc, argv);
}
