/*
 * Parses the meminfo text read through a kept-open KernelFile, taking the kB values of seven named
 * lines. It splits used memory (MemTotal minus MemAvailable) into compressed, wired and active
 * byte parts, then divides each part by the page size. Each part is clamped to what is left of
 * used, so the three byte parts always sum to used.
 */
#include "platform/MemInfo.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

enum Field { Total, Available, Unevictable, SUnreclaim, KernelStack, PageTables, Zswap, FieldCount };

struct Name {
    const char* text;
    size_t length;
    Field field;
};

// Each length is the label's character count including the colon, compared with memcmp without a
// terminator.
constexpr Name kNames[] = {
    {"MemTotal:", 9, Total},          {"MemAvailable:", 13, Available}, {"Unevictable:", 12, Unevictable},
    {"SUnreclaim:", 11, SUnreclaim},  {"KernelStack:", 12, KernelStack}, {"PageTables:", 11, PageTables},
    {"Zswap:", 6, Zswap},
};

} // namespace

MemInfo::MemInfo(QString procRoot) : file_((procRoot + QStringLiteral("/meminfo")).toLocal8Bit()) {}

std::uint64_t MemInfo::pageSize()
{
    const long n = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure; that result and 0 both become 0.
    return n > 0 ? std::uint64_t(n) : 0;
}

std::uint64_t MemInfo::physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    // The result is 0 when either the page count or the page size is unknown.
    return pages > 0 ? std::uint64_t(pages) * pageSize() : 0;
}

std::optional<VMStatistics> MemInfo::statistics(std::uint64_t pageSize)
{
    if (pageSize == 0)
        return std::nullopt;
    if (!file_.read())
        return std::nullopt;
    const QByteArray& buffer = file_.contents();
    const qsizetype used = buffer.size();

    std::uint64_t kb[FieldCount] = {};
    bool seen[FieldCount] = {};
    const char* p = buffer.constData();
    const char* const end = p + used;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!eol)
            eol = end;
        for (const Name& name : kNames) {
            // The line must be longer than the label, so a line holding only the label is skipped;
            // a match ends the label search for that line.
            if (size_t(eol - p) > name.length && std::memcmp(p, name.text, name.length) == 0) {
                const char* q = p + name.length;
                while (q < eol && *q == ' ')
                    ++q;
                std::uint64_t v = 0;
                bool digits = false;
                while (q < eol && *q >= '0' && *q <= '9') {
                    v = v * 10 + std::uint64_t(*q++ - '0');
                    digits = true;
                }
                // A label followed by no digits leaves its field unseen and 0.
                if (digits) {
                    kb[name.field] = v;
                    seen[name.field] = true;
                }
                break;
            }
        }
        // On the last line eol is end, so p moves past end and the loop stops.
        p = eol + 1;
    }
    if (!seen[Total] || !seen[Available])
        return std::nullopt;

    // Work in bytes, each part limited to what is left, so the three parts add up to used.
    const std::uint64_t total = kb[Total] * 1024, available = kb[Available] * 1024;
    // When available exceeds total, used clamps to 0 instead of wrapping.
    const std::uint64_t usedBytes = total > available ? total - available : 0;
    // Example: total 16 GiB and available 10 GiB give used 6 GiB; Zswap 1 GiB makes compressed 1
    // GiB; a wired sum of 8 GiB is clamped to 5 GiB; active is then 0.
    const std::uint64_t compressed = std::min(kb[Zswap] * 1024, usedBytes);
    const std::uint64_t wired = std::min(
        (kb[Unevictable] + kb[SUnreclaim] + kb[KernelStack] + kb[PageTables]) * 1024, usedBytes - compressed);
    const std::uint64_t active = usedBytes - compressed - wired;

    VMStatistics s;
    // Each part is rounded down on its own, so the page counts can add up to a little less than
    // used divided by pageSize.
    s.activeCount = active / pageSize;
    s.wireCount = wired / pageSize;
    s.compressorPageCount = compressed / pageSize;
    return s;
}
