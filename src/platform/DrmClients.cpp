/*
 * Reports GPU engine time per process by reading procfs under a root directory that is opened once
 * and reused. read lists numeric pid directories, merges them into procs_, which is kept sorted by
 * pid, searches due processes' fd directories for descriptors linked under /dev/dri/, and then
 * sums the drm-engine time counters in those descriptors' fdinfo files. fdinfo and comm files stay
 * open between readings and are re-read from offset 0 with pread, and a failed fdinfo read forces
 * a new search on the next reading. How often processes are listed and searched depends on shown_,
 * with separate intervals for the hidden state. dents_ and text_ are scratch buffers shared by all
 * steps.
 */
#include "platform/DrmClients.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <unistd.h>

namespace {

// `now - kNever` is +infinity, which is never below a cycle, so a process with this date counts as
// due.
constexpr double kNever = -std::numeric_limits<double>::infinity();

bool parsePid(const char* s, std::int64_t& value)
{
    if (!*s)
        return false;
    std::int64_t v = 0;
    for (; *s; ++s) {
        // The check keeps v * 10 + 9 within range, so an overlong number is rejected rather than
        // wrapped.
        if (*s < '0' || *s > '9' || v > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
            return false;
        v = v * 10 + (*s - '0');
    }
    value = v;
    return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool parseUnsigned(std::string_view s, std::uint64_t& value)
{
    if (s.empty())
        return false;
    std::uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t d = std::uint64_t(c - '0');
        // Rejects a digit that would overflow. For example, at v = 1844674407370955161 only d <= 5
        // still fits.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            return false;
        v = v * 10 + d;
    }
    value = v;
    return true;
}

// The DRM part of one fdinfo file. Returns false when it has no DRM lines.
// pdev and clientId view into text.
struct ClientInfo {
    std::string_view pdev, clientId; // clientId empty: the driver gives none
    // Sum of every engine's nanosecond counter in the file.
    double timeNS = 0;
};

bool parseFdinfo(std::string_view text, ClientInfo& info)
{
    bool drm = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Only lines starting with "drm-" count. A file with such a line is DRM even if none of
        // its values parse.
        if (line.substr(0, 4) != "drm-")
            continue;
        drm = true;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (key == "drm-client-id") {
            info.clientId = value;
        } else if (key == "drm-pdev") {
            info.pdev = value;
        } else if (key.substr(0, 11) == "drm-engine-" && key.substr(0, 20) != "drm-engine-capacity-") {
            // Only time counters ("<n> ns"); other units are not time.
            const std::size_t space = value.find(' ');
            // Example: "drm-engine-render: 12345 ns" adds 12345. A value with no space or another
            // unit adds nothing.
            if (space == std::string_view::npos || trimmed(value.substr(space + 1)) != "ns")
                continue;
            std::uint64_t ns = 0;
            if (parseUnsigned(value.substr(0, space), ns))
                info.timeNS += double(ns);
        }
    }
    return drm;
}

} // namespace

DrmClients::DrmClients(QString procRoot, double rescanSeconds, double hiddenRescanSeconds, double hiddenListSeconds)
    : rootPath_(QFile::encodeName(procRoot))
    , rescanSeconds_(rescanSeconds)
    , hiddenRescanSeconds_(hiddenRescanSeconds)
    , hiddenListSeconds_(hiddenListSeconds)
    , dents_(32768)
    , text_(16384)
{
}

DrmClients::~DrmClients()
{
    for (Process& p : procs_)
        closeFiles(p);
    if (rootFd_ >= 0)
        ::close(rootFd_);
}

void DrmClients::closeFiles(Process& p)
{
    for (int& f : p.infoFiles) {
        if (f >= 0)
            ::close(f);
    }
    p.infoFiles.clear();
    if (p.commFile >= 0)
        ::close(p.commFile);
    p.commFile = -1;
}

// Opens the file once relative to rootFd_ and keeps the descriptor in `file`. Each call re-reads
// from offset 0 with pread, so the text is always current. On a read error the descriptor is
// closed and reset to -1, so the next call reopens it.
int DrmClients::readKept(int& file, const char* path, char* buf, int size)
{
    if (file < 0)
        file = ::openat(rootFd_, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return -1;
    int used = 0;
    while (used < size) {
        const ssize_t n = ::pread(file, buf + used, size_t(size - used), off_t(used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) { // the process or the descriptor is gone
            ::close(file);
            file = -1;
            return -1;
        }
        used += int(n);
        // Breaks when fewer bytes came than were requested, including a zero-byte read at end of
        // file.
        if (n < ssize_t(size - (used - int(n))))
            break; // a short read is the end, for procfs texts as for files
    }
    return used;
}

bool DrmClients::openRoot()
{
    // If opening fails, it is retried on the next reading; read returns nothing meanwhile.
    if (rootFd_ < 0)
        rootFd_ = ::open(rootPath_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return rootFd_ >= 0;
}

// A one-shot read that closes its descriptor; it stops at end of file, on an error or when buf is
// full.
int DrmClients::readAt(const char* path, char* buf, int size)
{
    const int fd = ::openat(rootFd_, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int used = 0;
    while (used < size) {
        const ssize_t n = ::read(fd, buf + used, size_t(size - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += int(n);
    }
    ::close(fd);
    return used;
}

bool DrmClients::listPids()
{
    pids_.clear();
    // Rewinding the kept directory descriptor makes getdents64 list the directory from its start
    // again.
    if (::lseek(rootFd_, 0, SEEK_SET) < 0)
        return false;
    ++counts_.listings;
    for (;;) {
        const ssize_t n = ::getdents64(rootFd_, dents_.data(), dents_.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(dents_.data() + at);
            at += e->d_reclen;
            std::int64_t pid = 0;
            // Only all-digit names above zero are processes; entries such as "self" or "sys" fail
            // parsePid.
            if (parsePid(e->d_name, pid) && pid > 0)
                pids_.push_back(pid);
        }
    }
    // mergePids needs ascending pids; sorting happens only when the kernel's order was not already
    // ascending.
    if (!std::is_sorted(pids_.begin(), pids_.end()))
        std::sort(pids_.begin(), pids_.end());
    return true;
}

// A merge walk over two ascending sequences: tracked processes whose pid is not listed any more
// have their files closed, listed ones carry over with their state, and new pids enter with
// searchedAt = kNever. Because merged_ is built in pids_ order, procs_ stays sorted.
void DrmClients::mergePids()
{
    merged_.clear();
    auto known = procs_.begin();
    for (const std::int64_t pid : pids_) {
        while (known != procs_.end() && known->pid < pid)
            closeFiles(*known++); // vanished
        if (known != procs_.end() && known->pid == pid) {
            merged_.push_back(std::move(*known));
            ++known;
        } else {
            Process p;
            p.pid = pid;
            p.searchedAt = kNever;
            merged_.push_back(std::move(p));
        }
    }
    for (; known != procs_.end(); ++known)
        closeFiles(*known);
    procs_.swap(merged_);
    merged_.clear();
}

void DrmClients::searchFds(Process& p)
{
    ++counts_.fdSearches;
    // Old descriptors are closed first, since the descriptor numbers may now name other files.
    closeFiles(p);
    p.fds.clear();
    p.comm.clear(); // the command line is read again with the next figures
    char path[48];
    std::snprintf(path, sizeof path, "%lld/fd", static_cast<long long>(p.pid));
    const int dir = ::openat(rootFd_, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A process that has exited or belongs to another user ends up with no descriptors and is
    // skipped when figures are read.
    if (dir < 0)
        return; // gone, or another user's
    char target[16];
    for (;;) {
        const ssize_t n = ::getdents64(dir, dents_.data(), dents_.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(dents_.data() + at);
            at += e->d_reclen;
            std::int64_t fd = 0;
            if (!parsePid(e->d_name, fd) || fd > std::numeric_limits<int>::max())
                continue;
            // Only the start of the target matters, so a short buffer will do.
            const ssize_t len = ::readlinkat(dir, e->d_name, target, sizeof target);
            if (len >= 9 && std::memcmp(target, "/dev/dri/", 9) == 0)
                p.fds.push_back(int(fd));
        }
    }
    ::close(dir);
    std::sort(p.fds.begin(), p.fds.end());
    // One kept fdinfo descriptor slot per found descriptor, index for index with fds, all
    // unopened.
    p.infoFiles.assign(p.fds.size(), -1);
}

bool DrmClients::readClients(Process& p, DrmProcessUsage& usage)
{
    char path[64];
    std::size_t distinct = 0;
    bool stale = false;
    bool any = false;
    double total = 0;
    for (std::size_t i = 0; i < p.fds.size(); ++i) {
        std::snprintf(path, sizeof path, "%lld/fdinfo/%d", static_cast<long long>(p.pid), p.fds[i]);
        ++counts_.fdinfoReads;
        const int n = readKept(p.infoFiles[i], path, text_.data(), int(text_.size()));
        ClientInfo info;
        if (n < 0 || !parseFdinfo(std::string_view(text_.data(), std::size_t(n)), info)) {
            stale = true; // closed, or now another file
            continue;
        }
        any = true;
        if (!info.clientId.empty()) {
            // Distinct by device and client id; the text lives in text_, so keep a copy.
            if (clientIds_.size() <= distinct)
                clientIds_.resize(distinct + 1);
            std::string& id = clientIds_[distinct];
            id.assign(info.pdev);
            id += '/';
            id.append(info.clientId);
            // Descriptors that are duplicates of one client report the same counters, so a
            // repeated key adds its time only once. Entries without a client id are always added.
            if (std::find(clientIds_.begin(), clientIds_.begin() + std::ptrdiff_t(distinct), id)
                != clientIds_.begin() + std::ptrdiff_t(distinct))
                continue;
            ++distinct;
        }
        total += info.timeNS;
    }
    if (stale)
        p.searchedAt = kNever; // search the descriptors again next time
    if (!any)
        return false;

    // The short name can change at any time; the command line is read again
    // when it does and after every search of the descriptors.
    char comm[256];
    std::snprintf(path, sizeof path, "%lld/comm", static_cast<long long>(p.pid));
    const int n = readKept(p.commFile, path, comm, int(sizeof comm));
    if (n < 0)
        return false; // vanished while being read
    const std::string_view commText(comm, std::size_t(n));
    // p.comm holds the raw comm text last seen. The command line is read again only when that text
    // differs or was cleared by a search.
    if (p.comm.isEmpty() || std::string_view(p.comm.constData(), std::size_t(p.comm.size())) != commText) {
        p.comm = QByteArray(comm, n);
        const std::string_view name = trimmed(commText);
        p.name = QString::fromUtf8(name.data(), qsizetype(name.size()));
        std::snprintf(path, sizeof path, "%lld/cmdline", static_cast<long long>(p.pid));
        const int len = readAt(path, text_.data(), 4096);
        std::string_view argv0(text_.data(), std::size_t(std::max(len, 0)));
        // argv0 ends at the first NUL. It is then cut to the part after the last '/' and before
        // the first space, so "/usr/bin/foo --bar" gives "foo".
        argv0 = argv0.substr(0, argv0.find('\0'));
        const std::size_t slash = argv0.rfind('/');
        std::string_view base = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
        base = base.substr(0, base.find(' '));
        // With no usable argv0 the short name stands in for the executable, and the executable
        // stands in for an empty short name.
        p.executable = base.empty() ? p.name : QString::fromUtf8(base.data(), qsizetype(base.size()));
        if (p.name.isEmpty())
            p.name = p.executable;
    }
    if (p.name.isEmpty())
        return false;
    usage.pid = p.pid;
    usage.engineTimeNS = total;
    usage.name = p.name;
    usage.executable = p.executable;
    return true;
}

std::vector<DrmProcessUsage> DrmClients::read(double now)
{
    std::vector<DrmProcessUsage> out;
    if (!openRoot())
        return out;
    // Vanished processes drop out of the figures at once (their fdinfo is
    // gone); the list only decides which processes get searched.
    const bool list = shown_ || !listedOnce_ || !(now - listedAt_ < hiddenListSeconds_) || now < listedAt_;
    if (list) {
        if (!listPids())
            return out;
        mergePids();
        listedAt_ = now;
        listedOnce_ = true;
    }

    const double cycle = shown_ ? rescanSeconds_ : hiddenRescanSeconds_;
    // A process is due once a full cycle has passed since its search, or when its date lies in the
    // future.
    const auto due = [&](const Process& p) { return !(now - p.searchedAt < cycle) || now < p.searchedAt; };
    const std::size_t dueCount = std::size_t(std::count_if(procs_.begin(), procs_.end(), due));
    // When far more come due together than the pace asks for (the first
    // reading, the list being shown after a while), date their searches back
    // evenly over one cycle, so the next ones spread out over the readings
    // instead of coming all at once again.
    const double sinceLast = readOnce_ ? now - lastReadAt_ : cycle;
    const double share = cycle > 0 ? std::clamp(sinceLast / cycle, 0.0, 1.0) : 1.0;
    // Example: readings 1 s apart with a 10 s cycle give share 0.1. With 300 processes the limit
    // is 2 × 0.1 × 300 + 8 = 68, so 300 due at once counts as a burst.
    const bool burst = double(dueCount) > 2.0 * share * double(procs_.size()) + 8.0;
    std::size_t searched = 0;
    for (Process& p : procs_) {
        if (!due(p))
            continue;
        searchFds(p);
        // In a burst, the k-th of dueCount searches is dated cycle × k / dueCount back. For 300
        // processes and a 10 s cycle that is 1/30 s apart, so they come due again spread over the
        // next 10 s.
        p.searchedAt = burst ? now - cycle * double(searched++) / double(dueCount) : now;
    }
    readOnce_ = true;
    lastReadAt_ = now;

    DrmProcessUsage usage;
    // Figures are read for every process with DRM descriptors at each reading; only the searches
    // are paced.
    for (Process& p : procs_) {
        if (p.fds.empty())
            continue;
        // The same usage object is refilled for each process; only successful reads are pushed.
        if (readClients(p, usage))
            out.push_back(std::move(usage));
    }
    return out;
}
