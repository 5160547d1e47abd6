/*
 * Supplies the log-reader benchmarks with repeatable log text and readings of the process's
 * memory. Generator wraps one seeded 64-bit Mersenne Twister, so the same seed and the same order
 * of calls always yield the same bytes. ensureTree builds a tree through a caller's file writer
 * and records its size in a marker, which later runs read back instead of rebuilding. coldScan and
 * unchangedReread drive a Reader's three callbacks against that tree and report throughput,
 * parsed-file counts and peak resident memory. The Claude Code functions are one such writer, with
 * its own fixed layout.
 */
#pragma once
// What the log-reader benchmarks share: a seeded generator of log text and
// the process's memory figures.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace logbench {

// Every draw advances the one engine, so the order of calls fixes all later output: reordering
// calls in a writer changes every file written after that point.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    std::uint64_t next() { return rng_(); }
    // Maps a raw draw into lo..hi inclusive by remainder: range(200, 20000) takes rng % 19801 and
    // adds 200. hi must not be below lo.
    int range(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<std::uint64_t>(hi - lo + 1)); }
    // Builds a fresh distribution on each call, so no state carries between draws beyond the
    // engine itself.
    double normal(double sigma) { return std::normal_distribution<double>(0, sigma)(rng_); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    std::string uuid()
    {
        static const char* hex = "0123456789abcdef";
        // Starts as 36 dashes and overwrites every position except 8, 13, 18 and 23 with a random
        // lowercase hex digit, which gives the 8-4-4-4-12 shape.
        std::string s(36, '-');
        for (int i = 0; i < 36; ++i)
            if (i != 8 && i != 13 && i != 18 && i != 23)
                s[i] = hex[rng_() & 15];
        return s;
    }
    // Returns prefix followed by length characters drawn from the alphabet, so token("call_", 24)
    // is 29 characters long.
    std::string token(const char* prefix, int length)
    {
        static const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz0123456789";
        std::string s = prefix;
        for (int i = 0; i < length; ++i)
            s += alphabet[rng_() % 58];
        return s;
    }
    // Prose and code with the escapes JSON text carries.
    std::string text(std::size_t bytes)
    {
        // Quotes, newlines and tabs appear already backslash-escaped, and the non-ASCII words are
        // UTF-8. The text can therefore sit between JSON quotes as it is, and it exercises
        // multibyte parsing.
        static const char* words[] = {"the", "function", "returns", "value", "const", "auto", "std::vector<int>",
                                      "if", "(x", "==", "nullptr)", "{", "}", "refactor", "test", "file", "path",
                                      "\\\"quoted\\\"", "\\n", "\\t", "usage:", "error", "build", "cmake", "café",
                                      "→", "日本語", "naïve", "✓", "return", "0;", "// comment", "int", "main()"};
        std::string s;
        s.reserve(bytes + 16);
        // The loop stops only once the length reaches bytes, so the result overshoots by up to one
        // word and its separator. The reserve leaves room for that.
        while (s.size() < bytes) {
            s += words[rng_() % (sizeof(words) / sizeof(words[0]))];
            // About one separator in nine is the two characters backslash and n rather than a
            // space.
            s += (rng_() % 9 == 0) ? "\\n" : " ";
        }
        return s;
    }
    // Formats ms since the epoch as an ISO 8601 UTC time with milliseconds. The whole seconds go
    // through gmtime_r and ms % 1000 becomes the fraction, so 123 ms past a second prints as
    // .123Z.
    std::string timestamp(std::int64_t ms) const
    {
        const std::time_t t = static_cast<std::time_t>(ms / 1000);
        std::tm tm {};
        gmtime_r(&t, &tm);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
        return buf;
    }

private:
    std::mt19937_64 rng_;
};

inline double statusMB(const char* field)
{
    // Reads the Linux per-process status file line by line. If the stream cannot open, the loop
    // never runs and the function returns 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::atof(line.c_str() + length) / 1024.0;
    // A field that is absent reads as 0, not as an error.
    return 0;
}

inline double peakRssMB()
{
    // VmHWM is the kernel's high-water mark of resident memory, so this is the peak over the whole
    // process so far, not over one benchmark.
    return statusMB("VmHWM:");
}

// The generated tree under root, made once: fileCount files whose sizes
// spread log-normally to about targetBytes in all; writeFile(index, bytes, g)
// writes one and returns its path. A marker file records a complete tree of
// this version and its size, which is returned; without it the tree is made again.
template <class WriteFile>
std::uint64_t ensureTree(const std::filesystem::path& root, const std::string& version, int fileCount,
                         std::uint64_t targetBytes, std::uint64_t seed, WriteFile&& writeFile)
{
    namespace fs = std::filesystem;
    const fs::path marker = root / ".complete";
    {
        std::ifstream in(marker);
        std::string found;
        std::uint64_t bytes = 0;
        // The marker counts only when its first line equals version and its second is a positive
        // byte count. A missing, older or partial marker falls through to a rebuild.
        if (std::getline(in, found) && found == version && (in >> bytes) && bytes > 0)
            return bytes;
    }
    // Clears whatever is under root first, so files from an earlier or interrupted build never mix
    // into the new tree.
    fs::remove_all(root);
    Generator g(seed);
    std::vector<double> weights(fileCount);
    double sum = 0;
    for (double& w : weights) {
        // Log-normal weights, the exp of a normal draw with sigma 0.8: most files get a share near
        // the mean and a few run several times larger.
        w = std::exp(g.normal(0.8));
        sum += w;
    }
    std::uint64_t total = 0;
    for (int i = 0; i < fileCount; ++i)
        total += fs::file_size(writeFile(i, static_cast<std::size_t>(targetBytes * weights[i] / sum), g));
    // Written only after every file exists, so a build cut short leaves no marker and is redone on
    // the next run.
    std::ofstream(marker) << version << "\n" << total << "\n";
    return total;
}

// One log reader as the scan benchmarks drive it.
struct Reader {
    // clearCache empties the reader's own cache. parsedFileCount is a running count of parsed
    // files, read before and after a pass to get that pass's figure.
    void (*clearCache)();
    std::uint64_t (*parsedFileCount)();
    std::function<std::int64_t()> readAllTime; // the all-time token count, or -1
};

// Every iteration reads the tree with an empty cache.
inline void coldScan(benchmark::State& state, std::uint64_t bytes, const Reader& reader)
{
    std::int64_t all = 0;
    for (auto _ : state) {
        // Clearing the cache and reading the counter happen with the clock stopped, so each timed
        // span covers the read alone.
        state.PauseTiming();
        reader.clearCache();
        const auto before = reader.parsedFileCount();
        state.ResumeTiming();
        all = reader.readAllTime();
        // Overwritten on every iteration, so the reported value is the last pass's count.
        state.counters["parsed_files"] = double(reader.parsedFileCount() - before);
    }
    // Taken before DoNotOptimize, which can leave all unreadable after it.
    state.counters["all_time_tokens"] = double(all);
    benchmark::DoNotOptimize(all);
    // Reporting the bytes per iteration lets the library give bytes_per_second against the tree's
    // real size.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    // Decimal megabytes, whereas peak_rss_MB divides kB by 1024.
    state.counters["tree_MB"] = bytes / 1e6;
    state.counters["peak_rss_MB"] = peakRssMB();
}

// Every iteration reads a tree the cache already holds, unchanged.
inline void unchangedReread(benchmark::State& state, std::uint64_t bytes, const Reader& reader)
{
    // One untimed full read fills the cache before the loop, so every timed read finds a tree that
    // is already parsed and unchanged.
    reader.clearCache();
    reader.readAllTime();
    std::int64_t all = 0;
    for (auto _ : state) {
        const auto before = reader.parsedFileCount();
        all = reader.readAllTime();
        // The difference shows how many files the reader parsed again on a pass over the unchanged
        // tree.
        state.counters["parsed_files"] = double(reader.parsedFileCount() - before);
    }
    benchmark::DoNotOptimize(all);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["peak_rss_MB"] = peakRssMB();
}

// ---- the Claude Code tree (about 1 GB in 2,000 files under /tmp/zv-logscan-1g
// or $ZV_LOGSCAN_DIR; "cold" means the reader's own cache only: the page
// cache is warm after the first pass)

constexpr int claudeFileCount = 2000;
constexpr std::uint64_t claudeTargetBytes = 1'000'000'000;
// Changing this string stops the existing marker from matching and forces a rebuild, so it must
// change whenever the writer's output does.
constexpr const char* claudeGeneratorVersion = "logscan-tree v1";

inline std::string claudeTreeRoot()
{
    // ZV_LOGSCAN_DIR, when set, takes precedence over the fixed path in /tmp.
    if (const char* dir = std::getenv("ZV_LOGSCAN_DIR"))
        return dir;
    return "/tmp/zv-logscan-1g";
}

inline std::string claudeHeader(Generator& g, const std::string& parent, const std::string& session)
{
    // Ends with a comma, so each caller appends its own remaining fields and the closing brace.
    return "{\"parentUuid\":\"" + parent + "\",\"isSidechain\":false,\"userType\":\"external\","
           "\"cwd\":\"/home/dev/projects/service\",\"sessionId\":\"" + session + "\",\"version\":\"1.0.98\","
           "\"gitBranch\":\"main\",";
}

// One session file of about `bytes` bytes.
inline void writeClaudeSession(const std::filesystem::path& path, Generator& g, std::size_t bytes, std::int64_t startMs)
{
    std::string out;
    out.reserve(bytes + 65536);
    const std::string session = g.uuid();
    std::string parent = g.uuid();
    std::int64_t ms = startMs;
    // Each stamp moves the clock forward by 0.2 to 20 seconds, so timestamps within a file
    // strictly increase.
    auto stamp = [&] {
        ms += g.range(200, 20000);
        return g.timestamp(ms);
    };
    // The size check runs once per turn, so a file overshoots bytes by up to one whole turn. The
    // reserve adds 64 KiB of room for that.
    while (out.size() < bytes) {
        // The user's prompt.
        std::string uuid = g.uuid();
        out += claudeHeader(g, parent, session) + "\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"" +
               g.text(g.range(80, 600)) + "\"},\"uuid\":\"" + uuid + "\",\"timestamp\":\"" + stamp() + "\"}\n";
        // Each line's uuid becomes the next line's parentUuid, which chains the whole session in
        // order.
        parent = uuid;
        const int requests = g.range(1, 4);
        for (int r = 0; r < requests; ++r) {
            const std::string requestId = g.token("req_011C", 16);
            const std::string messageId = g.token("msg_01", 22);
            // Built once per request and repeated in every block line of that request, so a reader
            // that adds up usage line by line counts it several times.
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
                // The earlier blocks are text, and the last is always a tool_use Edit carrying old
                // and new strings.
                std::string content = b + 1 < blocks
                    ? "[{\"type\":\"text\",\"text\":\"" + g.text(g.range(100, 1500)) + "\"}]"
                    : "[{\"type\":\"tool_use\",\"id\":\"" + g.token("toolu_01", 22) +
                          "\",\"name\":\"Edit\",\"input\":{\"file_path\":\"/home/dev/projects/service/src/main.cpp\","
                          "\"old_string\":\"" + g.text(g.range(50, 600)) + "\",\"new_string\":\"" +
                          g.text(g.range(50, 600)) + "\"}}]";
                std::string line = claudeHeader(g, parent, session) +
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
            // One result in ten is 20 to 60 KB and the rest are 1 to 12 KB. The same text goes
            // into both content and stdout, which doubles the line.
            const std::string result = g.text(g.chance(0.1) ? g.range(20000, 60000) : g.range(1000, 12000));
            // About one line in a hundred carries, inside toolUseResult, an object named usage
            // that holds no token fields.
            std::string extra = g.chance(0.01) ? ",\"meta\":{\"usage\":{\"cpu\":3}}" : "";
            out += claudeHeader(g, parent, session) +
                   "\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"" +
                   g.token("toolu_01", 22) + "\",\"type\":\"tool_result\",\"content\":\"" + result +
                   "\"}]},\"uuid\":\"" + uuid + "\",\"timestamp\":\"" + stamp() +
                   "\",\"toolUseResult\":{\"stdout\":\"" + result + "\",\"stderr\":\"\",\"interrupted\":false" + extra +
                   "}}\n";
            parent = uuid;
        }
        // About one turn in fifty ends with a summary line that points at the last uuid.
        if (g.chance(0.02))
            out += "{\"type\":\"summary\",\"summary\":\"" + g.text(60) + "\",\"leafUuid\":\"" + parent + "\"}\n";
    }
    // Written in one call and in binary mode, so no newline translation occurs.
    std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

// The Claude Code tree of about 1 GB in 2,000 files under claudeTreeRoot(), made once.
inline std::uint64_t ensureClaudeTree()
{
    namespace fs = std::filesystem;
    const fs::path root = claudeTreeRoot();
    // Session i starts i hours after base, so no two sessions share a start time.
    const std::int64_t base = 1'760'000'000'000;
    return ensureTree(root, claudeGeneratorVersion, claudeFileCount, claudeTargetBytes, 20261214,
                      [&](int i, std::size_t bytes, Generator& g) -> fs::path {
                          // i % 40 spreads the 2,000 sessions over 40 project directories, 50 in
                          // each.
                          const fs::path dir = root / "projects" / ("-home-dev-projects-app" + std::to_string(i % 40));
                          fs::create_directories(dir);
                          // The file name comes from the shared generator, so it depends on every
                          // draw made for the earlier files.
                          const fs::path file = dir / (g.uuid() + ".jsonl");
                          writeClaudeSession(file, g, bytes, base + i * 3'600'000LL);
                          return file;
                      });
}


inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Arguments the library did not recognise end the run with exit status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace logbench
