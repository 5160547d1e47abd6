#pragma once
// Reads Codex's session logs (JSON Lines under <config>/sessions): the newest
// rate-limit snapshot and the token totals. Keeps its own process-wide
// per-file cache, separate from the Claude Code reader's.

#include "usage/codex/CodexUsage.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

class CodexReader {
public:
    // configDir: the account's Codex home (may start with "~"); absent or
    // empty means ~/.codex. Nothing when the logs hold neither a snapshot
    // nor any tokens. Blocking file I/O: never on the main thread.
    static std::optional<CodexUsage> read(const std::optional<QString>& configDir);
    static std::optional<CodexUsage> read(const std::optional<QString>& configDir, const QString& home,
                                          std::chrono::system_clock::time_point now);

    // "resets in 1d 2h", "resets in 1h 30m", "resets in 0m", "resetting…";
    // "" when there is no number.
    static QString resetText(std::optional<double> resetsAtSeconds, std::chrono::system_clock::time_point now);

    static std::uint64_t parsedFileCount();
    static void clearCache();
    static std::size_t cachedFileCount();
};
