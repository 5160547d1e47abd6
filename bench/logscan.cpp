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

using logbench::Generator;
using logbench::peakRssMB;
using logbench::statusMB;

constexpr int fileCount = 2000;
constexpr std::uint64_t targetBytes = 1'000'000'000;
constexpr const char* generatorVersion = "logscan-tree v1";

std::string treeRoot()
{
    if (const char* dir = std::getenv("ZV_LOGSCAN_DIR"))
        return dir;
    return "/tmp/zv-logscan-1g";
}

std::string header(Generator& g, const std::string& parent, const std::string& session)
{
    return "{\"parentUuid\":\"" + parent + "\",\"isSidechain\":false,\"userType\":\"external\","
           "\"cwd\":\"/home/dev/projects/service\",\"sessionId\":\"" + session + "\",\"version\":\"1.0.98\","
           "\"gitBranch\":\"main\",";
}

// One session file of about `bytes` bytes.
void writeSession(const fs::path& path, Generator& g, std::size_t bytes, std::int64_t startMs)
{
    std::string out;
    out.reserve(bytes + 65536);
    const std::string session = g.uuid();
    std::string parent = g.uuid();
    std::int64_t ms = startMs;
    auto stamp = [&] {
        ms += g.range(200, 20000);
        return g.timestamp(ms);
    };
    while (out.size() < bytes) {
        // The user's prompt.
        std::string uuid = g.uuid();
        out += header(g, parent, session) + "\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"" +
               g.text(g.range(80, 600)) + "\"},\"uuid\":\"" + uuid + "\",\"timestamp\":\"" + stamp() + "\"}\n";
        parent = uuid;
        const int requests = g.range(1, 4);
        for (int r = 0; r < requests; ++r) {
            const std::string requestId = g.token("req_011C", 16);
            const std::string messageId = g.token("msg_01", 22);
            const std::string usage = "\"usage\":{\"input_tokens\":" + std::to_string(g.range(1, 12)) +
                                      ",\"cache_creation_input_tokens\":" + std::to_string(g.range(0, 30000)) +
                                      ",\"cache_read_input_tokens\":" + std::to_string(g.range(0, 200000)) +
                                      ",\"cache_creation\":{\"ephemeral_5m_input_tokens\":0,"
                                      "\"ephemeral_1h_input_tokens\":0},\"output_tokens\":" +
                                      std::to_string(g.range(1, 4000)) + ",\"service_tier\":\"standard\"}";
            // Claude Code writes one line per content block, all with the request's usage.
            const int blocks = g.range(1, 3);
            for (int b = 0; b < blocks; ++b) {
                uuid = g.uuid();
                std::string content = b + 1 < blocks
                    ? "[{\"type\":\"text\",\"text\":\"" + g.text(g.range(100, 1500)) + "\"}]"
                    : "[{\"type\":\"tool_use\",\"id\":\"" + g.token("toolu_01", 22) +
                          "\",\"name\":\"Edit\",\"input\":{\"file_path\":\"/home/dev/projects/service/src/main.cpp\","
                          "\"old_string\":\"" + g.text(g.range(50, 600)) + "\",\"new_string\":\"" +
                          g.text(g.range(50, 600)) + "\"}}]";
                std::string line = header(g, parent, session) +
                                   "\"message\":{\"id\":\"" + messageId +
                                   "\",\"type\":\"message\",\"role\":\"assistant\",\"model\":\"claude-sonnet-4-5-20250929\","
                                   "\"content\":" + content + ",\"stop_reason\":null,\"stop_sequence\":null," + usage +
                                   "},\"requestId\":\"" + requestId + "\",\"type\":\"assistant\",\"uuid\":\"" + uuid +
                                   "\",\"timestamp\":\"" + stamp() + "\"}";
                if (g.chance(0.002))
                    line.resize(line.size() / 2); // a malformed line
                out += line + "\n";
                parent = uuid;
            }
            // The tool's result: long, no usage object.
            uuid = g.uuid();
            const std::string result = g.text(g.chance(0.1) ? g.range(20000, 60000) : g.range(1000, 12000));
            std::string extra = g.chance(0.01) ? ",\"meta\":{\"usage\":{\"cpu\":3}}" : "";
            out += header(g, parent, session) +
                   "\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"" +
                   g.token("toolu_01", 22) + "\",\"type\":\"tool_result\",\"content\":\"" + result +
                   "\"}]},\"uuid\":\"" + uuid + "\",\"timestamp\":\"" + stamp() +
                   "\",\"toolUseResult\":{\"stdout\":\"" + result + "\",\"stderr\":\"\",\"interrupted\":false" + extra +
                   "}}\n";
            parent = uuid;
        }
        if (g.chance(0.02))
            out += "{\"type\":\"summary\",\"summary\":\"" + g.text(60) + "\",\"leafUuid\":\"" + parent + "\"}\n";
    }
    std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

std::uint64_t ensureTree()
{
    const fs::path root = treeRoot();
    const std::int64_t base = 1'760'000'000'000;
    return logbench::ensureTree(root, generatorVersion, fileCount, targetBytes, 20261214,
                                [&](int i, std::size_t bytes, Generator& g) {
                                    const fs::path dir =
                                        root / "projects" / ("-home-dev-projects-app" + std::to_string(i % 40));
                                    fs::create_directories(dir);
                                    const fs::path file = dir / (g.uuid() + ".jsonl");
                                    writeSession(file, g, bytes, base + i * 3'600'000LL);
                                    return file;
                                });
}

// Resident memory before any scan, so the scan's own share can be told apart.
double baselineRssMB = 0;

const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'770'000'000'000));

logbench::Reader claudeCodeReader()
{
    const QString root = QString::fromStdString(treeRoot());
    return {&ClaudeCodeUsage::clearCache, &ClaudeCodeUsage::parsedFileCount,
            [root] { return std::int64_t(ClaudeCodeUsage::read(root, QString(), now).allTime); }};
}

void BM_ColdScan(benchmark::State& state)
{
    logbench::coldScan(state, ensureTree(), claudeCodeReader());
    state.counters["baseline_rss_MB"] = baselineRssMB;
}
BENCHMARK(BM_ColdScan)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_UnchangedReread(benchmark::State& state) { logbench::unchangedReread(state, ensureTree(), claudeCodeReader()); }
BENCHMARK(BM_UnchangedReread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The walk and the per-file stat alone: the floor under a re-read.
void BM_WalkOnly(benchmark::State& state)
{
    ensureTree();
    const std::string projects = treeRoot() + "/projects";
    std::size_t files = 0;
    for (auto _ : state)
        files = LogScan::findJsonlFiles(projects)->size();
    state.counters["files"] = double(files);
}
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    ensureTree(); // generates on the first run only
    baselineRssMB = statusMB("VmRSS:");
    return logbench::runBenchmarks(argc, argv);
}
