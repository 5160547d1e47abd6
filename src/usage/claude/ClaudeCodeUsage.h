#pragma once
// Token totals from Claude Code's local logs (JSON Lines under
// <config>/projects), with a process-wide per-file cache so a refresh
// re-parses only files whose modification time or size changed.

#include "usage/UsageModel.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

class ClaudeCodeUsage {
public:
    // configDir: the account's configuration folder (may start with "~");
    // absent or empty means ~/.claude. Blocking file I/O: never call it on the
    // main thread. Reads are serialised by the cache lock.
    static TokenUsage read(const std::optional<QString>& configDir);
    // The same with the home folder and the current time given (tests, benchmarks).
    static TokenUsage read(const std::optional<QString>& configDir, const QString& home,
                           std::chrono::system_clock::time_point now);

    // Compact token count: 999, 1K, 1.2M, 2.5B.
    static QString format(qint64 count);

    // How many files have been parsed (not served from the cache) so far.
    static std::uint64_t parsedFileCount();
    // Empties the cache (tests and benchmarks).
    static void clearCache();
    static std::size_t cachedFileCount();
};
