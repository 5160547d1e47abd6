#pragma once
// The file-level machinery both local-log readers share: a walk that lists the
// ".jsonl" files under a folder, a streaming line scanner that hands over only
// the lines containing a marker, the time-stamp reader and the day boundary.
// Everything here is plain C++ and POSIX; no Qt.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LogScan {

struct LogFile {
    std::string path;
    std::int64_t mtimeNs = 0; // 0 when the file's attributes cannot be read
    std::int64_t size = 0;    // likewise
};

// Every item whose name ends in ".jsonl" (case-sensitive) under folder, in
// depth-first walk order. Symbolic links to folders are not followed;
// folders that cannot be opened are skipped. Nothing when folder itself
// cannot be opened.
std::optional<std::vector<LogFile>> findJsonlFiles(const std::string& folder);

// The folder a reader scans: the account's folder (a leading "~" meaning
// home) when given and not empty, else fallback inside home; then sub inside it.
std::string scannedFolder(const std::optional<std::string>& configDir, const std::string& home,
                          std::string_view fallback, std::string_view sub);

// One line handed to a scanner callback. The bytes after the line up to
// capacity may be read (they pad the line for the JSON parser).
struct Line {
    const char* data;
    std::size_t size;
    std::size_t capacity;
};

// The longest line held whole, its line feed included: longer than almost
// any line Claude Code or Codex writes. A longer line (pasted images) is read
// piece by piece and handed over reduced: its JSON with every string longer
// than keptStringBytes replaced by a short stand-in made from its length and
// a hash of its bytes. The fields a reader takes (ids, time stamps, counts,
// types) are far shorter, and a dropped string is checked as the JSON parser
// would check it, so the reduced line parses to the same fields, or fails as
// the whole line would. A line whose reduced form is still longer than
// maxLineBytes hands nothing over. Either way the scan goes on after it.
inline constexpr std::size_t maxLineBytes = std::size_t(8) << 20;
inline constexpr std::size_t keptStringBytes = 4096;

// Streams the file at path and calls onLine for every line that contains
// marker, in line order. Returns false when the file cannot be read, is not a
// regular file (after following links: a FIFO would block, a device never
// end) or is not valid UTF-8; the caller then drops whatever the callback
// collected. A sequence cut short at the very end of the file (a writer
// mid-character) does not make the file invalid: the unfinished last line is
// skipped. Memory: one buffer about the size of the longest line (at most
// maxLineBytes) or 256 KiB, reused; a longer line adds its reduced form.
class LineScanner {
public:
    LineScanner();
    ~LineScanner();
    LineScanner(const LineScanner&) = delete;
    LineScanner& operator=(const LineScanner&) = delete;

    bool scan(const std::string& path, std::string_view marker, const std::function<void(const Line&)>& onLine);

private:
    class LongLine;
    bool grow();
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0; // usable bytes; padding follows
    std::unique_ptr<LongLine> longLine_; // made at the first line past maxLineBytes
};

// Milliseconds since 1970 of an RFC 3339 internet date and time whose
// fractional seconds are present ("2025-03-14T09:26:53.589Z"); nothing for
// any other form.
std::optional<std::int64_t> parseInternetDateTimeMs(std::string_view text);

// The first instant of the local calendar day containing nowMs, in the
// process's time zone.
std::int64_t startOfLocalDayMs(std::int64_t nowMs);

// a + b, held at the 64-bit limits instead of wrapping.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

} // namespace LogScan
