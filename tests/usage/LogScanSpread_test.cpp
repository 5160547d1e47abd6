// A first read of a large log tree spreads its files over a few threads: the
// cache hands each file to one thread, keeps the files' order for the
// totals, and the Claude Code totals are those of a read on one thread.

#include "usage/LogFileCache.h"
#include "usage/claude/ClaudeCodeUsage.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Seen {
    std::thread::id thread;
    int parses = 0;
};

TEST(LogFileCacheSpread, EachStaleFileParsedOnceOnUpToTheWorkersAskedFor)
{
    struct Case {
        std::int64_t fileSize;
        int workers;
        std::size_t minThreads, maxThreads;
    };
    // 8 files of 4 MiB spread; 8 small files and one worker do not.
    for (const Case& c : {Case{4 << 20, 4, 2, 4}, Case{1000, 4, 1, 1}, Case{4 << 20, 1, 1, 1}}) {
        SCOPED_TRACE(c.fileSize * 10 + c.workers);
        LogFileCache<Seen> cache;
        std::vector<LogScan::LogFile> files;
        for (int i = 0; i < 8; ++i)
            files.push_back({"/logs/" + std::to_string(i) + ".jsonl", 1, c.fileSize});
        std::mutex lock;
        std::set<std::thread::id> threads;
        int made = 0;
        auto makeParse = [&] {
            std::lock_guard guard(lock);
            ++made;
            return [&](const std::string&, Seen& seen) {
                std::this_thread::sleep_for(5ms); // long enough for every thread to take a file
                seen.thread = std::this_thread::get_id();
                ++seen.parses;
                std::lock_guard g(lock);
                threads.insert(seen.thread);
            };
        };
        std::vector<int> order;
        cache.readSpread(files, makeParse, [&](const std::vector<const Seen*>& contents) {
            for (const Seen* s : contents)
                order.push_back(s->parses);
            return 0;
        }, c.workers);
        EXPECT_EQ(order, std::vector<int>(8, 1)) << "every file parsed exactly once";
        EXPECT_GE(threads.size(), c.minThreads);
        EXPECT_LE(threads.size(), c.maxThreads);
        EXPECT_EQ(std::size_t(made), threads.size()) << "one parse function per thread";
        EXPECT_EQ(cache.parsedFileCount(), 8u);

        // Unchanged: nothing parsed again, on any thread.
        made = 0;
        cache.readSpread(files, makeParse, [](const auto&) { return 0; }, c.workers);
        EXPECT_EQ(cache.parsedFileCount(), 8u);
        EXPECT_LE(made, 1);
    }
}

// Claude Code lines of one request each, all today; a request repeated from
// the file before it counts once.
TEST(LogFileCacheSpread, ClaudeCodeTotalsOfALargeTreeAreThoseOfOneThread)
{
    QTemporaryDir dir;
    const fs::path projects = fs::path(dir.path().toStdString()) / "projects";
    const auto now = std::chrono::system_clock::now();
    const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t t = std::time_t(nowMs / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    const std::string padding(400, 'x');
    std::int64_t expected = 0;
    std::uintmax_t bytes = 0;
    for (int f = 0; f < 24; ++f) {
        fs::create_directories(projects / ("p" + std::to_string(f % 3)));
        const fs::path path = projects / ("p" + std::to_string(f % 3)) / ("s" + std::to_string(f) + ".jsonl");
        std::ofstream out(path, std::ios::binary);
        auto line = [&](const std::string& id, int tokens) {
            out << "{\"requestId\":\"" << id << "\",\"timestamp\":\"" << stamp << "\",\"message\":{\"content\":\""
                << padding << "\",\"usage\":{\"input_tokens\":" << tokens << ",\"output_tokens\":1}}}\n";
        };
        if (f > 0)
            line("f" + std::to_string(f - 1) + "-0", 1); // the same request as in the file before: counted once
        for (int i = 0; i < 1200; ++i) {
            line("f" + std::to_string(f) + "-" + std::to_string(i), i + 1);
            expected += i + 2;
        }
        out.close();
        bytes += fs::file_size(path);
    }
    ASSERT_GT(bytes, std::uintmax_t(8 << 20)) << "large enough to be spread";

    ClaudeCodeUsage::clearCache();
    const auto before = ClaudeCodeUsage::parsedFileCount();
    const TokenUsage totals = ClaudeCodeUsage::read(dir.path(), QString(), now);
    EXPECT_EQ(ClaudeCodeUsage::parsedFileCount() - before, 24u);
    EXPECT_EQ(totals, (TokenUsage{expected, expected, expected}));
    EXPECT_EQ(ClaudeCodeUsage::read(dir.path(), QString(), now), totals) << "from the cache";
    EXPECT_EQ(ClaudeCodeUsage::parsedFileCount() - before, 24u);
}

} // namespace
