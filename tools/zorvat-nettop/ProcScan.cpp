#include "ProcScan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nettop {
namespace {

bool parsePid(const char* name, int& pid)
{
    if (*name < '1' || *name > '9')
        return false;
    char* end = nullptr;
    const long v = std::strtol(name, &end, 10);
    if (*end != '\0' || v <= 0 || v > 0x7fffffff)
        return false;
    pid = int(v);
    return true;
}

// "socket:[12345]" -> 12345
bool socketInode(const char* link, std::size_t len, std::uint64_t& inode)
{
    static const char prefix[] = "socket:[";
    constexpr std::size_t plen = sizeof prefix - 1;
    if (len <= plen + 1 || std::memcmp(link, prefix, plen) != 0 || link[len - 1] != ']')
        return false;
    std::uint64_t v = 0;
    for (std::size_t i = plen; i < len - 1; ++i) {
        if (link[i] < '0' || link[i] > '9')
            return false;
        v = v * 10 + std::uint64_t(link[i] - '0');
    }
    inode = v;
    return true;
}

void scanProcess(int procFd, const char* pidName, int pid, const std::unordered_set<std::uint64_t>& wanted,
                 HolderMap& holders)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s/fd", pidName);
    const int fdDir = ::openat(procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0)
        return;
    DIR* dir = ::fdopendir(fdDir);
    if (!dir) {
        ::close(fdDir);
        return;
    }
    char link[64];
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const ssize_t n = ::readlinkat(fdDir, e->d_name, link, sizeof link);
        std::uint64_t inode = 0;
        if (n <= 0 || !socketInode(link, std::size_t(n), inode) || !wanted.count(inode))
            continue;
        std::vector<int>& pids = holders[inode];
        if (pids.empty() || pids.back() != pid)
            pids.push_back(pid);
    }
    ::closedir(dir);
}

} // namespace

void scanSocketHolders(uid_t uid, const std::unordered_set<std::uint64_t>& wanted, HolderMap& holders)
{
    holders.clear();
    if (wanted.empty())
        return;
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return;
    DIR* proc = ::fdopendir(::dup(procFd));
    if (!proc) {
        ::close(procFd);
        return;
    }
    std::vector<std::pair<int, std::string>> pids;
    while (dirent* e = ::readdir(proc)) {
        int pid = 0;
        if (parsePid(e->d_name, pid))
            pids.emplace_back(pid, e->d_name);
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end());
    for (const auto& [pid, name] : pids) {
        struct stat st;
        if (::fstatat(procFd, name.c_str(), &st, 0) != 0 || st.st_uid != uid)
            continue;
        scanProcess(procFd, name.c_str(), pid, wanted, holders);
    }
    ::close(procFd);
}

bool readProcess(int pid, ProcessReading& out)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[1024];
    ssize_t len = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf + len, sizeof buf - 1 - std::size_t(len));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += n;
        if (std::size_t(len) >= sizeof buf - 1)
            break;
    }
    ::close(fd);
    buf[len] = '\0';
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so it
    // ends at the last ')'.
    char* open = std::strchr(buf, '(');
    char* close = std::strrchr(buf, ')');
    if (!open || !close || close < open)
        return false;
    out.name.assign(open + 1, close);
    // Fields after comm start with the state (field 3); starttime is field 22.
    char* p = close + 1;
    for (int field = 3; field < 22; ++field) {
        while (*p == ' ')
            ++p;
        while (*p && *p != ' ')
            ++p;
        if (!*p)
            return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long start = std::strtoull(p, &end, 10);
    if (end == p || errno != 0)
        return false;
    out.startTime = start;
    return true;
}

} // namespace nettop
