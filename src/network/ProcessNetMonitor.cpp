#include "network/ProcessNetMonitor.h"

#include "network/NettopParser.h"
#include "platform/DesktopEntries.h"
#include "platform/ProcReader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

QString lastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The shared look-up over the standard data folders, read once per process.
const DesktopEntries& defaultDesktopEntries()
{
    static const DesktopEntries entries(DesktopEntries::defaultDataDirs());
    return entries;
}

bool reaped(pid_t pid)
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

// Ends the child's process group and reaps the child: SIGTERM, a short grace,
// then SIGKILL.
void endChild(pid_t pid)
{
    ::kill(-pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    bool done = reaped(pid);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        ::usleep(2000);
        done = reaped(pid);
    }
    if (!done) {
        ::kill(-pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::kill(-pid, SIGKILL); // group members that outlived the child
}

} // namespace

// A process of one delivered list, with what the main thread needs for its icon.
struct ProcessNetMonitor::Found {
    AppUsage usage;
    std::optional<DesktopEntries::App> app;
    QStringList dataDirs;
};

// What the reading thread owns. The parser is touched only by that thread
// while it runs, and by stop() only after it has been joined.
struct ProcessNetMonitor::Worker {
    NettopParser parser;
    ProcReader procs;
    std::optional<QStringList> dataDirs;
    std::unique_ptr<DesktopEntries> ownEntries;

    Worker(double interval, const Sources& s)
        : parser(interval), procs(s.procRoot), dataDirs(s.desktopDataDirs) {}

    const DesktopEntries& entries()
    {
        if (!dataDirs)
            return defaultDesktopEntries();
        if (!ownEntries)
            ownEntries = std::make_unique<DesktopEntries>(*dataDirs);
        return *ownEntries;
    }

    std::vector<Found> lookUp(const NettopParser::Block& block)
    {
        std::vector<Found> out;
        out.reserve(block.size());
        for (const NettopParser::Rate& r : block) {
            Found f;
            f.usage.id = r.pid;
            f.usage.name = r.rawName;
            f.usage.down = r.down;
            f.usage.up = r.up;
            const DesktopEntries& apps = entries();
            ProcSnapshot snap;
            if (r.pid > 0 && r.pid <= 0x7fffffff && procs.readProcess(r.pid, snap) && !snap.kernelThread) {
                QByteArray argv0 = snap.cmdline.left(snap.cmdline.indexOf('\0'));
                if (!argv0.isEmpty())
                    f.app = apps.lookup(lastComponent(QString::fromUtf8(argv0)));
                if (!f.app && !snap.comm.isEmpty())
                    f.app = apps.lookup(QString::fromUtf8(snap.comm));
            }
            if (f.app) {
                if (!f.app->name.isEmpty())
                    f.usage.name = f.app->name;
                f.dataDirs = apps.dataDirs();
            }
            out.push_back(std::move(f));
        }
        return out;
    }
};

ProcessNetMonitor::ProcessNetMonitor(double interval, QObject* parent)
    : ProcessNetMonitor(interval, Sources{defaultToolPath(), QStringLiteral("/proc"), std::nullopt}, parent)
{
}

ProcessNetMonitor::ProcessNetMonitor(double interval, Sources sources, QObject* parent)
    : QObject(parent), interval_(std::max(interval, 0.5)), sources_(std::move(sources))
{
}

ProcessNetMonitor::~ProcessNetMonitor()
{
    stop();
}

QString ProcessNetMonitor::defaultToolPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/zorvat-nettop");
}

QStringList ProcessNetMonitor::arguments() const
{
    return {QStringLiteral("-P"), QStringLiteral("-x"), QStringLiteral("-J"), QStringLiteral("bytes_in,bytes_out"),
            QStringLiteral("-l"), QStringLiteral("0"), QStringLiteral("-s"),
            QString::number(qint64(std::ceil(interval_)))};
}

void ProcessNetMonitor::start()
{
    if (childPid_ != 0)
        return;
    const QFileInfo tool(sources_.toolPath);
    if (!tool.isAbsolute() || !tool.isFile() || !tool.isExecutable())
        return;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }

    const QByteArray file = sources_.toolPath.toLocal8Bit();
    std::vector<QByteArray> argStore{file};
    for (const QString& a : arguments())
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
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Its own process group, so stop() reaches anything it starts; default
    // signals so that it dies of SIGPIPE/SIGTERM whatever this thread blocks.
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
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        ::close(wake);
        return;
    }

    childPid_ = pid;
    readFd_ = fds[0];
    wakeFd_ = wake;
    worker_ = std::make_shared<Worker>(interval_, sources_);
    const quint64 generation = generation_.load();
    thread_ = std::thread([this, worker = worker_, readFd = readFd_, wakeFd = wakeFd_, generation] {
        pthread_setname_np(pthread_self(), "zorvat.nettop");
        char buf[16384];
        for (;;) {
            pollfd p[2] = {{readFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (p[1].revents)
                return;
            const ssize_t n = ::read(readFd, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return; // the reader ended: the last list stays shown
            for (const NettopParser::Block& block : worker->parser.ingest(QByteArray(buf, n))) {
                std::vector<Found> found = worker->lookUp(block);
                // `this` as context: a monitor that is gone drops the call.
                QMetaObject::invokeMethod(
                    this, [this, generation, found = std::move(found)] { deliver(generation, found); },
                    Qt::QueuedConnection);
            }
        }
    });
}

void ProcessNetMonitor::deliver(quint64 generation, const std::vector<Found>& found)
{
    // A list read before the last stop() belongs to a finished run.
    if (generation != generation_.load())
        return;
    std::vector<AppUsage> list;
    list.reserve(found.size());
    for (const Found& f : found) {
        AppUsage u = f.usage;
        if (f.app && !f.app->icon.isEmpty()) {
            const QString key = f.app->icon + QLatin1Char('\n') + f.app->dataDir;
            auto it = icons_.find(key);
            if (it == icons_.end())
                it = icons_.insert(key, DesktopEntries::loadIcon(*f.app, f.dataDirs));
            u.icon = *it;
        }
        list.push_back(std::move(u));
    }
    if (onUpdate)
        onUpdate(list);
}

void ProcessNetMonitor::stop()
{
    ++generation_;
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (childPid_ > 0)
        endChild(pid_t(childPid_));
    childPid_ = 0;
    if (readFd_ >= 0)
        ::close(readFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    readFd_ = wakeFd_ = -1;
    // The thread is joined: the parsing state can go with nothing running alongside.
    worker_.reset();
}
