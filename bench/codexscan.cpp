// Scanning Codex session logs: a cold scan (empty reader cache) and a re-read
// of the unchanged tree, over a generated tree of about 500 MB in 1,000 files
// laid out as Codex does (sessions/YYYY/MM/DD/rollout-….jsonl).
//
// The tree is generated once under /tmp/zv-codexscan-500m (or
// $ZV_CODEXSCAN_DIR) and reused; a marker file records that it is complete.
// "Cold" means the reader's own cache only; the page cache is warm.
//
// Counters: bytes_per_second, peak_rss_MB, parsed_files (1,000 cold, 0 on a
// re-read).

#include "usage/codex/CodexReader.h"

#include "LogBenchSupport.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 1,000 files of about 500 MB in all, an average of 500 KB each before the log-normal spread.
constexpr int fileCount = 1000;
constexpr std::uint64_t targetBytes = 500'000'000;
// Changing this string stops the marker from matching and rebuilds the tree.
constexpr const char* generatorVersion = "codexscan-tree v1";

std::string treeRoot()
{
    // ZV_CODEXSCAN_DIR, when set, overrides the path in /tmp.
    if (const char* dir = std::getenv("ZV_CODEXSCAN_DIR"))
        return dir;
    return "/tmp/zv-codexscan-500m";
}

std::string usageObject(std::int64_t total, logbench::Generator& g)
{
    // Splits total into 90% input and 10% output by integer division, so the two parts can fall
    // short of total: 1005 gives 904 and 100. The cached and reasoning counts are random and
    // unrelated to total.
    return "{\"input_tokens\":" + std::to_string(total * 9 / 10) + ",\"cached_input_tokens\":" +
           std::to_string(g.range(0, 50000)) + ",\"output_tokens\":" + std::to_string(total / 10) +
           ",\"reasoning_output_tokens\":" + std::to_string(g.range(0, 2000)) +
           ",\"total_tokens\":" + std::to_string(total) + "}";
}

// One session file of about `bytes` bytes.
void writeSession(const fs::path& path, logbench::Generator& g, std::size_t bytes, std::int64_t startMs)
{
    std::string out;
    out.reserve(bytes + 65536);
    std::int64_t ms = startMs;
    std::int64_t total = 0;
    auto stamp = [&] {
        ms += g.range(200, 20000);
        return g.timestamp(ms);
    };
    // Every file opens with one session_meta line before any turn.
    out += "{\"timestamp\":\"" + stamp() + "\",\"type\":\"session_meta\",\"payload\":{\"id\":\"" + g.uuid() +
           "\",\"cwd\":\"/home/dev/projects/service\",\"originator\":\"codex_cli_rs\",\"cli_version\":\"0.46.0\"}}\n";
    // Checked once per turn, so each file overshoots bytes by up to a whole turn.
    while (out.size() < bytes) {
        out += "{\"timestamp\":\"" + stamp() +
               "\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"user\",\"content\":"
               "[{\"type\":\"input_text\",\"text\":\"" + g.text(g.range(80, 600)) + "\"}]}}\n";
        // Each turn has 1 to 5 shell calls. Each call is written as a call line, an output line
        // and a token_count line, all sharing one call_id.
        const int calls = g.range(1, 5);
        for (int c = 0; c < calls; ++c) {
            const std::string callId = g.token("call_", 24);
            // The arguments are a JSON string that holds escaped JSON, so the command text sits
            // inside two levels of quoting.
            out += "{\"timestamp\":\"" + stamp() +
                   "\",\"type\":\"response_item\",\"payload\":{\"type\":\"function_call\",\"name\":\"shell\","
                   "\"arguments\":\"{\\\"command\\\":[\\\"bash\\\",\\\"-lc\\\",\\\"" + g.text(g.range(20, 200)) +
                   "\\\"]}\",\"call_id\":\"" + callId + "\"}}\n";
            const std::string output = g.text(g.chance(0.1) ? g.range(20000, 60000) : g.range(1000, 12000));
            out += "{\"timestamp\":\"" + stamp() +
                   "\",\"type\":\"response_item\",\"payload\":{\"type\":\"function_call_output\",\"call_id\":\"" +
                   callId + "\",\"output\":\"" + output + "\"}}\n";
            // last is this call's usage. total_token_usage is a running sum that adds it on each
            // call.
            const std::int64_t last = g.range(1000, 40000);
            total = g.chance(0.01) ? last : total + last; // now and then a counter that starts over
            // Both resets_at values are in seconds: the current stamp plus 9000 and the current
            // stamp plus 400000.
            std::string line = "{\"timestamp\":\"" + stamp() +
                               "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":"
                               "{\"total_token_usage\":" + usageObject(total, g) + ",\"last_token_usage\":" +
                               usageObject(last, g) + ",\"model_context_window\":272000},\"rate_limits\":"
                               "{\"primary\":{\"used_percent\":" + std::to_string(g.range(0, 100)) +
                               ".0,\"window_minutes\":299,\"resets_at\":" + std::to_string(ms / 1000 + 9000) +
                               "},\"secondary\":{\"used_percent\":" + std::to_string(g.range(0, 100)) +
                               ".0,\"window_minutes\":10079,\"resets_at\":" + std::to_string(ms / 1000 + 400000) +
                               "},\"plan_type\":\"plus\"}}}";
            if (g.chance(0.002))
                line.resize(line.size() / 2); // a malformed line
            out += line + "\n";
        }
        // Each turn ends with an agent_message line.
        out += "{\"timestamp\":\"" + stamp() +
               "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"agent_message\",\"message\":\"" +
               g.text(g.range(100, 1500)) + "\"}}\n";
    }
    std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

std::uint64_t ensureTree()
{
    const fs::path root = treeRoot();
    const std::int64_t base = 1'760'000'000'000;
    return logbench::ensureTree(root, generatorVersion, fileCount, targetBytes, 20261215,
                                [&](int i, std::size_t bytes, logbench::Generator& g) {
                                    const std::int64_t startMs = base + i * 3'600'000LL;
                                    // The first ten characters of the start stamp give the UTC
                                    // day, which becomes the sessions/YYYY/MM/DD path. With
                                    // sessions an hour apart, 1,000 files span about 42 days of
                                    // directories.
                                    const std::string day = g.timestamp(startMs).substr(0, 10); // YYYY-MM-DD
                                    const fs::path dir = root / "sessions" / day.substr(0, 4) / day.substr(5, 2) /
                                                         day.substr(8, 2);
                                    fs::create_directories(dir);
                                    // The index keeps names distinct within a day, and the uuid
                                    // comes from the shared generator.
                                    const fs::path file =
                                        dir / ("rollout-" + std::to_string(i) + "-" + g.uuid() + ".jsonl");
                                    writeSession(file, g, bytes, startMs);
                                    return file;
                                });
}

// A fixed current time, so what the reader is handed as now never changes with the wall clock.
const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'764'000'000'000));

logbench::Reader codexReader()
{
    const QString root = QString::fromStdString(treeRoot());
    // The lambda holds its own copy of root, so the Reader stays usable after this function
    // returns.
    return {&CodexReader::clearCache, &CodexReader::parsedFileCount, [root] {
                const auto usage = CodexReader::read(root, QString(), now);
                // An empty result becomes -1, and that is the value all_time_tokens then shows.
                return usage ? std::int64_t(usage->tokens.allTime) : std::int64_t(-1);
            }};
}

void BM_CodexColdScan(benchmark::State& state) { logbench::coldScan(state, ensureTree(), codexReader()); }
// Fixed at 5 iterations, each a full cold pass over about 500 MB. UseRealTime reports wall-clock
// time rather than this thread's CPU time.
BENCHMARK(BM_CodexColdScan)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CodexUnchangedReread(benchmark::State& state) { logbench::unchangedReread(state, ensureTree(), codexReader()); }
BENCHMARK(BM_CodexUnchangedReread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Building the tree before the library runs keeps generation out of every measurement. The
    // ensureTree calls inside the benchmarks then find the marker and return at once.
    ensureTree(); // generates on the first run only
    return logbench::runBenchmarks(argc, argv);
}
