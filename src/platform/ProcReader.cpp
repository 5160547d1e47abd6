/*
 * Builds a snapshot of every process under a /proc-style root from each pid folder's stat, statm
 * and cmdline files. read() walks the root, passes each pid to readProcess(), keeps the ones that
 * parse and sorts them by pid. readProcess() reuses one path buffer, cutting it back to the pid
 * folder before each file. Page size and tick rate come from sysconf once and scale the raw
 * figures.
 */
#include "platform/ProcReader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads a whole small file; false when it cannot be opened.
bool slurp(const char* path, QByteArray& out, std::size_t limit = 1 << 20)
{
    // Returns true once the file opens, whatever the reads give, so an empty stat file has to be
    // caught by the caller.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, n);
        // Checked after each append, so out can pass limit by less than one 4096-byte chunk.
        if (std::size_t(out.size()) >= limit)
            break;
    }
    ::close(fd);
    return true;
}

bool parseU64(const char*& p, const char* end, std::uint64_t& v)
{
    while (p < end && *p == ' ')
        ++p;
    // Fails on an empty field, a leading minus or a value too big for 64 bits.
    const auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc())
        return false;
    p = r.ptr;
    return true;
}

// Skips one space-separated field (which may be negative or odd).
void skipField(const char*& p, const char* end)
{
    while (p < end && *p == ' ')
        ++p;
    while (p < end && *p != ' ')
        ++p;
}

} // namespace

ProcReader::ProcReader(QString root)
    : root_(root.toLocal8Bit())
{
    // sysconf gives -1 when it cannot tell, so any non-positive answer falls back to 4096-byte
    // pages and 100 ticks a second.
    const long page = ::sysconf(_SC_PAGESIZE);
    pageSize_ = page > 0 ? std::uint64_t(page) : 4096;
    const long tck = ::sysconf(_SC_CLK_TCK);
    ticksPerSecond_ = tck > 0 ? double(tck) : 100.0;
}

bool ProcReader::readProcess(std::int64_t pid, ProcSnapshot& out) const
{
    QByteArray path = root_;
    path += '/';
    path += QByteArray::number(qlonglong(pid));
    const int base = path.size();
    QByteArray data;

    path += "/stat";
    if (!slurp(path.constData(), data) || data.isEmpty())
        return false;
    // The name sits in parentheses and may itself hold spaces and ")".
    const int open = data.indexOf('(');
    // '(' is found from the start and ')' from the end, so in "12 (a) b) S ..." the name comes out
    // whole as "a) b".
    const int close = data.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    out.pid = pid;
    out.comm = data.mid(open + 1, close - open - 1);
    // Fields after the name, numbered as proc(5) does: state(3) ... flags(9)
    // ... utime(14) stime(15) ... starttime(22).
    const char* p = data.constData() + close + 1;
    const char* end = data.constData() + data.size();
    std::uint64_t fields[23] = {};
    for (int field = 3; field <= 22; ++field) {
        if (field == 9 || field == 14 || field == 15 || field == 22) {
            if (!parseU64(p, end, fields[field]))
                return false;
        } else {
            skipField(p, end);
        }
    }
    const std::uint64_t flags = fields[9];
    const std::uint64_t utime = fields[14], stime = fields[15];
    out.startTime = fields[22];
    out.cpuTicks = utime + stime;

    path.truncate(base);
    path += "/statm";
    out.rssBytes = 0;
    if (slurp(path.constData(), data)) {
        const char* s = data.constData();
        const char* e = s + data.size();
        // statm starts with total size then resident size, both in pages: 2500 resident pages of
        // 4096 bytes give 10,240,000. A bad statm leaves rssBytes 0 but keeps the process.
        std::uint64_t size = 0, resident = 0;
        if (parseU64(s, e, size) && parseU64(s, e, resident))
            out.rssBytes = resident * pageSize_;
    }

    path.truncate(base);
    path += "/cmdline";
    // slurp leaves its output untouched when the open fails, so clearing stops a reused snapshot
    // from keeping an old command line.
    if (!slurp(path.constData(), out.cmdline, 64 * 1024))
        out.cmdline.clear();
    constexpr std::uint64_t kPfKthread = 0x00200000;
    out.kernelThread = (flags & kPfKthread) != 0;
    return true;
}

ProcReading ProcReader::read() const
{
    ProcReading reading;
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    reading.time = double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    reading.ticksPerSecond = ticksPerSecond_;

    DIR* dir = ::opendir(root_.constData());
    if (!dir)
        return reading;
    while (const dirent* ent = ::readdir(dir)) {
        const char* name = ent->d_name;
        // Only names starting with 1 to 9 can be pids; this drops ".", "..", "self" and any name
        // with a leading zero.
        if (*name < '1' || *name > '9')
            continue;
        std::int64_t pid = 0;
        const char* end = name + std::char_traits<char>::length(name);
        const auto r = std::from_chars(name, end, pid);
        // The whole name must parse, so "12abc" is skipped.
        if (r.ec != std::errc() || r.ptr != end || pid < 1)
            continue;
        ProcSnapshot snap;
        if (readProcess(pid, snap))
            reading.processes.push_back(std::move(snap));
    }
    ::closedir(dir);
    // Pid order, as process lists are read, whatever order the folder gives.
    std::sort(reading.processes.begin(), reading.processes.end(),
              [](const ProcSnapshot& a, const ProcSnapshot& b) { return a.pid < b.pid; });
    return reading;
}
