#include "usage/LogScan.h"

#include <simdjson.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <cstdlib>

namespace LogScan {

namespace {

constexpr std::size_t initialCapacity = 256u << 10;
constexpr std::size_t padding = simdjson::SIMDJSON_PADDING;

bool endsWithJsonl(std::string_view name)
{
    static constexpr std::string_view ext = ".jsonl";
    // A name that is only ".jsonl" is a hidden file without an extension.
    return name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext;
}

// True when bytes [p, p+n) are the start of a well-formed multi-byte sequence
// that needs more bytes than n to finish.
bool isUnfinishedSequence(const unsigned char* p, std::size_t n)
{
    if (n == 0 || n > 3)
        return false;
    const unsigned char lead = p[0];
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return false;
    }
    if (n >= need)
        return false;
    for (std::size_t i = 1; i < n; ++i) {
        const unsigned char lower = i == 1 ? lo : 0x80;
        const unsigned char upper = i == 1 ? hi : 0xBF;
        if (p[i] < lower || p[i] > upper)
            return false;
    }
    return true;
}

// The last line of a file, without a line feed after it: valid, or invalid
// only because its final character is still being written.
enum class Tail { valid, unfinished, invalid };

Tail checkTail(const char* data, std::size_t size)
{
    if (simdjson::validate_utf8(data, size))
        return Tail::valid;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    // Walk back over at most three continuation bytes to the lead byte.
    std::size_t start = size;
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const unsigned char b = bytes[size - back];
        if ((b & 0xC0) != 0x80) {
            start = size - back;
            break;
        }
    }
    if (start == size)
        return Tail::invalid;
    if (isUnfinishedSequence(bytes + start, size - start) && simdjson::validate_utf8(data, start))
        return Tail::unfinished;
    return Tail::invalid;
}

// Finds a marker by testing two of its rarer bytes 32 (or 16) positions at a
// time and comparing the whole marker only where both match; in log text
// this runs well ahead of memmem, which the scan otherwise spends most time in.
class MarkerFinder {
public:
    explicit MarkerFinder(std::string_view marker) : marker_(marker)
    {
        // Letters rarely seen in English and JSON first; quotes, spaces and
        // common letters last.
        static constexpr std::string_view rarest = "qjzxkvbgwyfpmuc_hdlrsnioate:,\\\" ";
        auto rank = [](char c) {
            const std::size_t at = rarest.find(c);
            return at == std::string_view::npos ? std::size_t(0) : at + 1;
        };
        for (std::size_t i = 0; i < marker_.size(); ++i) {
            if (rank(marker_[i]) < rank(marker_[first_]))
                first_ = i;
        }
        second_ = first_ == 0 ? marker_.size() - 1 : 0;
        for (std::size_t i = 0; i < marker_.size(); ++i) {
            if (i != first_ && marker_[i] != marker_[first_] && rank(marker_[i]) < rank(marker_[second_]))
                second_ = i;
        }
    }

    const char* find(const char* begin, const char* end) const
    {
        if (marker_.empty() || static_cast<std::size_t>(end - begin) < marker_.size())
            return nullptr;
#if defined(__x86_64__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2)
            return findAvx2(begin, end);
        return findSse2(begin, end);
#else
        return viaMemmem(begin, end);
#endif
    }

private:
    const char* viaMemmem(const char* begin, const char* end) const
    {
        return static_cast<const char*>(::memmem(begin, end - begin, marker_.data(), marker_.size()));
    }

#if defined(__x86_64__)
    __attribute__((target("avx2"))) const char* findAvx2(const char* p, const char* end) const
    {
        const std::size_t n = marker_.size();
        const __m256i a = _mm256_set1_epi8(marker_[first_]);
        const __m256i b = _mm256_set1_epi8(marker_[second_]);
        while (static_cast<std::size_t>(end - p) >= 32 + n - 1) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + first_));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + second_));
            auto mask = static_cast<std::uint32_t>(
                _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(x, a), _mm256_cmpeq_epi8(y, b))));
            while (mask) {
                const char* candidate = p + __builtin_ctz(mask);
                if (std::memcmp(candidate, marker_.data(), n) == 0)
                    return candidate;
                mask &= mask - 1;
            }
            p += 32;
        }
        return viaMemmem(p, end);
    }

    const char* findSse2(const char* p, const char* end) const
    {
        const std::size_t n = marker_.size();
        const __m128i a = _mm_set1_epi8(marker_[first_]);
        const __m128i b = _mm_set1_epi8(marker_[second_]);
        while (static_cast<std::size_t>(end - p) >= 16 + n - 1) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + first_));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + second_));
            auto mask = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
            while (mask) {
                const char* candidate = p + __builtin_ctz(mask);
                if (std::memcmp(candidate, marker_.data(), n) == 0)
                    return candidate;
                mask &= mask - 1;
            }
            p += 16;
        }
        return viaMemmem(p, end);
    }
#endif

    std::string_view marker_;
    std::size_t first_ = 0;
    std::size_t second_ = 0;
};

} // namespace

// A line past maxLineBytes, reduced as its pieces stream by: JSON outside
// strings is copied (runs of white space as one space), strings up to
// keptStringBytes are copied, longer ones are checked as the parser checks a
// string and replaced by a stand-in.
class LineScanner::LongLine {
public:
    void begin()
    {
        out_.clear();
        carry_.clear();
        marked_ = false;
        failed_ = false;
        inString_ = false;
        space_ = false;
    }

    // The next bytes of the line, its line feed not among them.
    void feed(const char* data, std::size_t size, const MarkerFinder& finder, std::string_view marker)
    {
        noteMarker(data, size, finder, marker);
        if (!failed_)
            lex(data, data + size);
    }

    // The reduced line, padded for the parser; nothing when the line lacks
    // the marker, holds a dropped string that is not valid JSON, or is still
    // too long. A string left open stays open, so the parser rejects it.
    std::optional<Line> finish()
    {
        if (failed_ || !marked_)
            return std::nullopt;
        const std::size_t size = out_.size();
        out_.append(padding, ' ');
        return Line{out_.data(), size, out_.size()};
    }

private:
    enum class Escape { none, backslash, hex };

    void noteMarker(const char* data, std::size_t size, const MarkerFinder& finder, std::string_view marker)
    {
        if (marked_ || marker.empty())
            return;
        // A marker may straddle two pieces: the end of the last and the start of this one.
        const std::size_t keep = marker.size() - 1;
        std::string joined = carry_;
        joined.append(data, std::min(size, keep));
        if (joined.find(marker) != std::string::npos || finder.find(data, data + size)) {
            marked_ = true;
            return;
        }
        joined = carry_;
        joined.append(data + size - std::min(size, keep), std::min(size, keep));
        carry_ = joined.substr(joined.size() - std::min(joined.size(), keep));
    }

    void lex(const char* p, const char* end)
    {
        while (p < end) {
            if (!inString_) {
                const char c = *p++;
                if (c == ' ' || c == '\t' || c == '\r') {
                    if (!space_)
                        out_ += ' ';
                    space_ = true;
                    continue;
                }
                space_ = false;
                out_ += c;
                if (c == '"')
                    openString();
                if (out_.size() >= maxLineBytes)
                    return fail();
                continue;
            }
            if (escape_ == Escape::none && !pendingLow_) {
                // The plain run up to the next quote, backslash or control byte.
                const char* q = p;
                while (q < end && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20)
                    ++q;
                take(p, q);
                p = q;
                if (p == end || failed_)
                    return;
                if (*p == '"') {
                    ++p;
                    closeString();
                    continue;
                }
                if (*p != '\\')
                    return fail(); // a control byte must be escaped
            }
            const unsigned char c = static_cast<unsigned char>(*p);
            take(p, p + 1);
            ++p;
            switch (escape_) {
            case Escape::none: // after a high surrogate only: its low half must follow
                if (c != '\\')
                    return fail();
                escape_ = Escape::backslash;
                break;
            case Escape::backslash:
                if (c == 'u') {
                    escape_ = Escape::hex;
                    hexLeft_ = 4;
                    code_ = 0;
                } else if (pendingLow_ || std::string_view("\"\\/bfnrt").find(char(c)) == std::string_view::npos) {
                    return fail();
                } else {
                    escape_ = Escape::none;
                }
                break;
            case Escape::hex: {
                const int v = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
                if (v < 0)
                    return fail();
                code_ = code_ * 16 + unsigned(v);
                if (--hexLeft_ > 0)
                    break;
                escape_ = Escape::none;
                const bool high = code_ >= 0xD800 && code_ <= 0xDBFF;
                const bool low = code_ >= 0xDC00 && code_ <= 0xDFFF;
                if (pendingLow_ != low)
                    return fail(); // a half without its other half
                pendingLow_ = high;
                break;
            }
            }
        }
    }

    void openString()
    {
        inString_ = true;
        escape_ = Escape::none;
        pendingLow_ = false;
        dropping_ = false;
        stringStart_ = out_.size();
        length_ = 0;
        hash_ = 0xcbf29ce484222325u; // FNV-1a
    }

    // Bytes of the open string: counted and hashed, copied while it is short.
    void take(const char* p, const char* q)
    {
        length_ += static_cast<std::size_t>(q - p);
        for (const char* b = p; b < q; ++b)
            hash_ = (hash_ ^ static_cast<unsigned char>(*b)) * 0x100000001b3u;
        if (dropping_)
            return;
        if (length_ > keptStringBytes) {
            dropping_ = true;
            out_.resize(stringStart_);
            return;
        }
        out_.append(p, q);
        if (out_.size() >= maxLineBytes)
            fail();
    }

    void closeString()
    {
        inString_ = false;
        if (dropping_) {
            char standIn[64];
            const int n = std::snprintf(standIn, sizeof standIn, "(%zu bytes, %016llx)", length_,
                                        static_cast<unsigned long long>(hash_));
            out_.append(standIn, static_cast<std::size_t>(n));
        }
        out_ += '"';
        if (out_.size() >= maxLineBytes)
            fail();
    }

    void fail()
    {
        failed_ = true;
        out_.clear();
    }

    std::string out_;
    std::string carry_; // the last bytes of the previous piece, for a straddling marker
    bool marked_ = false;
    bool failed_ = false;
    bool inString_ = false;
    bool space_ = false;
    // The open string.
    Escape escape_ = Escape::none;
    bool pendingLow_ = false; // a high surrogate was read: "\u" and a low one must follow
    bool dropping_ = false;
    int hexLeft_ = 0;
    unsigned code_ = 0;
    std::size_t stringStart_ = 0;
    std::size_t length_ = 0;
    std::uint64_t hash_ = 0;
};

namespace {

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out)
{
    if (pos + count > s.size())
        return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

} // namespace

std::optional<std::vector<LogFile>> findJsonlFiles(const std::string& folder)
{
    // readdir with openat/fstatat relative to each open folder: a re-read of
    // an unchanged tree is mostly this walk, and resolving every full path
    // again (as std::filesystem does) costs several times more.
    struct Level {
        DIR* dir;
        std::size_t pathLength; // length of the folder's path, "/" included
    };
    const int rootFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return std::nullopt;
    DIR* root = ::fdopendir(rootFd);
    if (!root) {
        ::close(rootFd);
        return std::nullopt;
    }

    std::vector<LogFile> files;
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    std::vector<Level> stack{{root, path.size()}};
    while (!stack.empty()) {
        Level& level = stack.back();
        errno = 0;
        const dirent* entry = ::readdir(level.dir);
        if (!entry) {
            // The end of the folder, or an error that ends its listing.
            ::closedir(level.dir);
            stack.pop_back();
            continue;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const int dirFd = ::dirfd(level.dir);
        path.resize(level.pathLength);
        path += name;

        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        // A symbolic link is never followed as a folder, so a link cycle
        // cannot trap the walk.
        if (type == DT_DIR) {
            const int subFd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (subFd < 0)
                continue; // unreadable folders are skipped
            DIR* sub = ::fdopendir(subFd);
            if (!sub) {
                ::close(subFd);
                continue;
            }
            path += '/';
            stack.push_back({sub, path.size()});
            continue;
        }
        if (!endsWithJsonl(name))
            continue;
        LogFile file;
        file.path = path;
        struct stat st {};
        if (::fstatat(dirFd, name, &st, 0) == 0) {
            file.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
            file.size = static_cast<std::int64_t>(st.st_size);
        }
        files.push_back(std::move(file));
    }
    return files;
}

std::string scannedFolder(const std::optional<std::string>& configDir, const std::string& home,
                          std::string_view fallback, std::string_view sub)
{
    std::string root;
    if (configDir && !configDir->empty()) {
        const std::string& dir = *configDir;
        if (dir == "~")
            root = home;
        else if (dir.rfind("~/", 0) == 0)
            root = home + dir.substr(1);
        else
            root = dir;
    } else {
        root = home;
        root += '/';
        root += fallback;
    }
    if (!root.empty() && root.back() != '/')
        root += '/';
    root += sub;
    return root;
}

LineScanner::LineScanner() = default;

LineScanner::~LineScanner()
{
    std::free(buffer_);
}

bool LineScanner::grow()
{
    if (capacity_ >= maxLineBytes)
        return false;
    const std::size_t capacity = capacity_ ? std::min(capacity_ * 2, maxLineBytes) : initialCapacity;
    char* bigger = static_cast<char*>(std::realloc(buffer_, capacity + padding));
    if (!bigger)
        return false;
    buffer_ = bigger;
    capacity_ = capacity;
    std::memset(buffer_ + capacity_, ' ', padding);
    return true;
}

namespace {

// Opens path for reading only when it is a regular file (after following
// links): a FIFO would block the read, and a device such as /dev/zero never
// ends. Non-blocking, and checked again once open in case the path changed.
int openRegularFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// How many bytes at the end of [data, data+size) start a character that has
// not ended yet (0 to 3): the rest is checked once the next bytes arrive.
std::size_t unfinishedTail(const char* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const unsigned char b = bytes[size - back];
        if ((b & 0xC0) == 0x80)
            continue;
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

} // namespace

bool LineScanner::scan(const std::string& path, std::string_view marker,
                       const std::function<void(const Line&)>& onLine)
{
    if (!buffer_ && !grow())
        return false;
    const int fd = openRegularFile(path);
    if (fd < 0)
        return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const MarkerFinder finder(marker);
    auto handOver = [&](const char* begin, const char* end) {
        if (begin != end)
            onLine(Line{begin, static_cast<std::size_t>(end - begin),
                        static_cast<std::size_t>(buffer_ + capacity_ + padding - begin)});
    };
    // Hands over the lines of [begin, end) that contain the marker; end is
    // just past a line feed.
    auto scanLines = [&](const char* begin, const char* end) {
        const char* cur = begin;
        while (cur < end) {
            const char* at = finder.find(cur, end);
            if (!at)
                break;
            const void* before = ::memrchr(cur, '\n', at - cur);
            const char* lineStart = before ? static_cast<const char*>(before) + 1 : cur;
            const char* lineEnd = static_cast<const char*>(::memchr(at, '\n', end - at));
            handOver(lineStart, lineEnd);
            cur = lineEnd + 1;
        }
    };

    // The reduced form of a line longer than maxLineBytes, once it has ended.
    auto handOverLongLine = [&] {
        if (const std::optional<Line> line = longLine_->finish())
            onLine(*line);
    };

    std::size_t have = 0;
    // Inside a line longer than maxLineBytes: its bytes are checked as UTF-8
    // and go to longLine_ piece by piece until its line feed.
    bool skipping = false;
    bool ok = true;
    for (;;) {
        if (have == capacity_ && !grow()) {
            // A full buffer without a line feed: the line is too long.
            const std::size_t tail = unfinishedTail(buffer_, have);
            if (!simdjson::validate_utf8(buffer_, have - tail)) {
                ok = false;
                break;
            }
            if (!skipping) {
                if (!longLine_)
                    longLine_ = std::make_unique<LongLine>();
                longLine_->begin();
            }
            longLine_->feed(buffer_, have - tail, finder, marker);
            std::memmove(buffer_, buffer_ + have - tail, tail);
            have = tail;
            skipping = true;
        }
        const ssize_t n = ::read(fd, buffer_ + have, capacity_ - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        const std::size_t fresh = static_cast<std::size_t>(n);
        if (fresh == 0) {
            // End of file: what is left is a last line without a line feed.
            switch (checkTail(buffer_, have)) {
            case Tail::valid:
                if (skipping) {
                    longLine_->feed(buffer_, have, finder, marker);
                    handOverLongLine();
                } else if (finder.find(buffer_, buffer_ + have)) {
                    handOver(buffer_, buffer_ + have);
                }
                break;
            case Tail::unfinished:
                break;
            case Tail::invalid:
                ok = false;
                break;
            }
            break;
        }
        // Only the new bytes can hold the last line feed.
        const char* search = buffer_ + have;
        std::size_t searchLength = fresh;
        have += fresh;
        if (skipping) {
            // The first line feed among the new bytes ends the long line;
            // what follows it is scanned as usual.
            const void* feed = ::memchr(search, '\n', searchLength);
            if (!feed)
                continue;
            const std::size_t skipped = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_) + 1;
            if (!simdjson::validate_utf8(buffer_, skipped)) {
                ok = false;
                break;
            }
            longLine_->feed(buffer_, skipped - 1, finder, marker);
            handOverLongLine();
            std::memmove(buffer_, buffer_ + skipped, have - skipped);
            have -= skipped;
            skipping = false;
            search = buffer_;
            searchLength = have;
        }
        const void* lastFeed = ::memrchr(search, '\n', searchLength);
        if (!lastFeed)
            continue;
        const char* regionEnd = static_cast<const char*>(lastFeed) + 1;
        const std::size_t region = static_cast<std::size_t>(regionEnd - buffer_);
        if (!simdjson::validate_utf8(buffer_, region)) {
            ok = false;
            break;
        }
        scanLines(buffer_, regionEnd);
        std::memmove(buffer_, regionEnd, have - region);
        have -= region;
    }
    ::close(fd);
    return ok;
}

std::optional<std::int64_t> parseInternetDateTimeMs(std::string_view s)
{
    // YYYY-MM-DDTHH:MM:SS.f+ then Z or ±HH:MM
    int year, month, day, hour, minute, second;
    if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-'
        || !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':'
        || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second) || s[19] != '.')
        return std::nullopt;
    std::size_t pos = 20;
    std::int64_t millis = 0;
    int fractionDigits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        if (fractionDigits < 3)
            millis = millis * 10 + (s[pos] - '0');
        ++fractionDigits;
        ++pos;
    }
    if (fractionDigits == 0 || fractionDigits > 9)
        return std::nullopt;
    for (int i = fractionDigits; i < 3; ++i)
        millis *= 10;

    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] + (month == 2 && leap ? 1 : 0)
        || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    int offsetMinutes = 0;
    if (pos == s.size())
        return std::nullopt;
    if (s[pos] == 'Z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om)
            || oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size())
        return std::nullopt;

    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return seconds * 1000 + millis;
}

std::int64_t startOfLocalDayMs(std::int64_t nowMs)
{
    ::tzset();
    const std::time_t now = static_cast<std::time_t>(nowMs >= 0 ? nowMs / 1000 : (nowMs - 999) / 1000);
    std::tm local {};
    ::localtime_r(&now, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&local);
    return static_cast<std::int64_t>(midnight) * 1000;
}

} // namespace LogScan
