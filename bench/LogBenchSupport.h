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

class Generator {
public:
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    std::uint64_t next() { return rng_(); }
    int range(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<std::uint64_t>(hi - lo + 1)); }
    double normal(double sigma) { return std::normal_distribution<double>(0, sigma)(rng_); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

    std::string uuid()
    {
        static const char* hex = "0123456789abcdef";
        std::string s(36, '-');
        for (int i = 0; i < 36; ++i)
            if (i != 8 && i != 13 && i != 18 && i != 23)
                s[i] = hex[rng_() & 15];
        return s;
    }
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
        static const char* words[] = {"the", "function", "returns", "value", "const", "auto", "std::vector<int>",
                                      "if", "(x", "==", "nullptr)", "{", "}", "refactor", "test", "file", "path",
                                      "\\\"quoted\\\"", "\\n", "\\t", "usage:", "error", "build", "cmake", "café",
                                      "→", "日本語", "naïve", "✓", "return", "0;", "// comment", "int", "main()"};
        std::string s;
        s.reserve(bytes + 16);
        while (s.size() < bytes) {
            s += words[rng_() % (sizeof(words) / sizeof(words[0]))];
            s += (rng_() % 9 == 0) ? "\\n" : " ";
        }
        return s;
    }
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
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::atof(line.c_str() + length) / 1024.0;
    return 0;
}

inline double peakRssMB()
{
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
        if (std::getline(in, found) && found == version && (in >> bytes) && bytes > 0)
            return bytes;
    }
    fs::remove_all(root);
    Generator g(seed);
    std::vector<double> weights(fileCount);
    double sum = 0;
    for (double& w : weights) {
        w = std::exp(g.normal(0.8));
        sum += w;
    }
    std::uint64_t total = 0;
    for (int i = 0; i < fileCount; ++i)
        total += fs::file_size(writeFile(i, static_cast<std::size_t>(targetBytes * weights[i] / sum), g));
    std::ofstream(marker) << version << "\n" << total << "\n";
    return total;
}

// One log reader as the scan benchmarks drive it.
struct Reader {
    void (*clearCache)();
    std::uint64_t (*parsedFileCount)();
    std::function<std::int64_t()> readAllTime; // the all-time token count, or -1
};

// Every iteration reads the tree with an empty cache.
inline void coldScan(benchmark::State& state, std::uint64_t bytes, const Reader& reader)
{
    std::int64_t all = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reader.clearCache();
        const auto before = reader.parsedFileCount();
        state.ResumeTiming();
        all = reader.readAllTime();
        state.counters["parsed_files"] = double(reader.parsedFileCount() - before);
    }
    // Taken before DoNotOptimize, which can leave all unreadable after it.
    state.counters["all_time_tokens"] = double(all);
    benchmark::DoNotOptimize(all);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["tree_MB"] = bytes / 1e6;
    state.counters["peak_rss_MB"] = peakRssMB();
}

// Every iteration reads a tree the cache already holds, unchanged.
inline void unchangedReread(benchmark::State& state, std::uint64_t bytes, const Reader& reader)
{
    reader.clearCache();
    reader.readAllTime();
    std::int64_t all = 0;
    for (auto _ : state) {
        const auto before = reader.parsedFileCount();
        all = reader.readAllTime();
        state.counters["parsed_files"] = double(reader.parsedFileCount() - before);
    }
    benchmark::DoNotOptimize(all);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["peak_rss_MB"] = peakRssMB();
}

inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace logbench
