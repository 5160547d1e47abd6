#include "framework/Subprocess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How often a finished program's group is checked for what it left running.
constexpr int kGroupPoll = 200;

int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 1000000 ? 1000000 : int(left);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// True once the child has been reaped (or was reaped by someone else).
bool reapNow(pid_t pid)
{
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno == EINTR)
            continue;
        return r < 0; // ECHILD: nothing left to reap
    }
}

// Waits for the child to exit until the deadline; true when it was reaped.
bool reapUntil(pid_t pid, Clock::time_point deadline)
{
    Fd pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        if (reapNow(pid))
            return true;
        const int ms = msUntil(deadline);
        if (ms == 0)
            return false;
        if (pidfd.get() >= 0) {
            pollfd p{pidfd.get(), POLLIN, 0};
            ::poll(&p, 1, ms);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms < 5 ? ms : 5));
        }
    }
}

void reapBlocking(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Starts the program with standard input and error on /dev/null and standard
// output on `output` (-1: /dev/null), in its own process group, with default
// signal handling and an empty signal mask.
std::optional<pid_t> spawnProcess(const QString& path, const QStringList& arguments, int output)
{
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;

    const QByteArray file = path.toLocal8Bit();
    std::vector<QByteArray> argStore;
    argStore.reserve(arguments.size() + 1);
    argStore.push_back(file);
    for (const QString& a : arguments)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Standard error goes nowhere: nobody would read it, and a full pipe
    // would stall the child.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    // Own process group so ending it reaches grandchildren too; default
    // signal handling and an empty mask so that it dies of SIGPIPE/SIGTERM
    // whatever the calling thread blocks.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, file.constData(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return std::nullopt;
    return pid;
}

// True when the child has exited; it stays a zombie (unreaped), so its
// process id, and with it the group id, cannot be handed to anyone else.
bool exitedUnreaped(pid_t pid)
{
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR)
            return true; // not ours to wait for any more
    }
}

// Whether any live process other than the leader is in the leader's group.
bool groupHasOthers(pid_t leader)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    char path[64];
    char buf[512];
    while (!found) {
        const dirent* e = ::readdir(proc);
        if (!e)
            break;
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == leader)
            continue;
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        buf[n] = '\0';
        // "pid (comm) state ppid pgrp …": comm may hold anything, so parse from the last ')'.
        const char* close = std::strrchr(buf, ')');
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (close && std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3)
            found = pgrp == leader && state != 'Z';
    }
    ::closedir(proc);
    return found;
}

} // namespace

namespace Subprocess {

std::optional<Child> spawn(const QString& path, const QStringList& arguments)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    const std::optional<pid_t> pid = spawnProcess(path, arguments, writeEnd.get());
    if (!pid)
        return std::nullopt;
    return Child{*pid, readEnd.release()};
}

void endGroup(qint64 child, std::chrono::milliseconds grace)
{
    const pid_t pid = pid_t(child);
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    if (!reapUntil(pid, Clock::now() + grace)) {
        ::kill(-pid, SIGKILL);
        reapBlocking(pid);
    }
    // Members that survived SIGTERM after the child itself exited.
    ::kill(-pid, SIGKILL);
}

std::optional<QByteArray> run(const QString& path, const QStringList& arguments, double timeout)
{
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(timeout > 0 ? timeout : 0));
    const std::optional<Child> child = spawn(path, arguments);
    if (!child)
        return std::nullopt;
    const pid_t pid = pid_t(child->pid);
    Fd readEnd(child->output);

    QByteArray out;
    char buf[65536];
    bool eof = false;
    while (!eof) {
        const int ms = msUntil(deadline);
        if (ms == 0)
            break;
        pollfd p{readEnd.get(), POLLIN, 0};
        const int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            continue; // re-checks the deadline
        const ssize_t got = ::read(readEnd.get(), buf, sizeof buf);
        if (got > 0)
            out.append(buf, got);
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            eof = true;
    }
    readEnd.reset();

    if (eof && reapUntil(pid, deadline))
        return out;
    endGroup(pid, Subprocess::termGrace);
    return std::nullopt;
}

void Running::endAll(std::chrono::milliseconds grace)
{
    std::unique_lock lock(mutex_);
    ended_ = true;
    for (const qint64 pid : groups_)
        ::kill(-pid_t(pid), SIGTERM);
    changed_.wait_for(lock, grace, [this] { return groups_.empty(); });
    for (const qint64 pid : groups_)
        ::kill(-pid_t(pid), SIGKILL);
}

std::size_t Running::size() const
{
    std::lock_guard lock(mutex_);
    return groups_.size();
}

bool Running::add(qint64 pid)
{
    std::lock_guard lock(mutex_);
    if (ended_)
        return false;
    groups_.push_back(pid);
    return true;
}

void Running::remove(qint64 pid)
{
    {
        std::lock_guard lock(mutex_);
        std::erase(groups_, pid);
    }
    changed_.notify_all();
}

bool runSilently(const QString& path, const QStringList& arguments, double timeout,
                 const std::shared_ptr<Running>& running)
{
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout > 0 ? timeout : 0));
    const std::optional<pid_t> child = spawnProcess(path, arguments, -1);
    if (!child)
        return false;
    const pid_t pid = *child;
    if (running && !running->add(pid)) {
        ::kill(-pid, SIGKILL);
        reapBlocking(pid);
        return false;
    }
    // Off the list before the leader is reaped and its group id is free again.
    const auto reap = [&] {
        if (running)
            running->remove(pid);
        reapBlocking(pid);
    };

    // The program itself first: wait for its exit without reaping it.
    Fd pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));
    bool exited = false;
    while (!(exited = exitedUnreaped(pid))) {
        const int ms = msUntil(deadline);
        if (ms == 0)
            break;
        if (pidfd.get() >= 0) {
            pollfd p{pidfd.get(), POLLIN, 0};
            ::poll(&p, 1, ms);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms < 20 ? ms : 20));
        }
    }
    // Then whatever it left behind in its group (a command ending in "&").
    bool groupDone = exited && !groupHasOthers(pid);
    while (exited && !groupDone) {
        const int ms = msUntil(deadline);
        if (ms == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms < kGroupPoll ? ms : kGroupPoll));
        groupDone = !groupHasOthers(pid);
    }
    if (groupDone) {
        reap();
        return true;
    }
    // The unreaped leader keeps the group id ours while the group is ended.
    ::kill(-pid, SIGTERM);
    const auto graceEnd = Clock::now() + Subprocess::termGrace;
    while (Clock::now() < graceEnd && (!exitedUnreaped(pid) || groupHasOthers(pid)))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(-pid, SIGKILL);
    reap();
    return false;
}

} // namespace Subprocess
