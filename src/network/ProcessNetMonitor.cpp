/*
 * Runs the per-process traffic reader as a child process and watches its output on a dedicated
 * thread. That thread feeds the bytes to the parser, turns each finished block into Found entries
 * by resolving each pid through /proc to a desktop application, and queues them to deliver() on
 * the main thread. deliver() turns them into AppUsage lists, loads each icon once into icons_, and
 * hands the list to onUpdate. The Worker is shared by the monitor and the thread. A generation
 * counter, bumped by every stop(), lets deliver() drop lists queued by an earlier run.
 */
#include "network/ProcessNetMonitor.h"

#include "framework/Subprocess.h"
#include "network/NettopParser.h"
#include "platform/DesktopEntries.h"
#include "platform/ProcReader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

QString lastComponent(const QString& path)
{
    // With no slash the path comes back unchanged; "/usr/bin/foo" gives "foo", and a trailing
    // slash gives an empty string.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The shared look-up over the standard data folders, read once per process.
const DesktopEntries& defaultDesktopEntries()
{
    // A function-local static: it is built on first use, even from the reading thread, and shared
    // by every Worker that keeps the default folders.
    static const DesktopEntries entries(DesktopEntries::defaultDataDirs());
    return entries;
}

} // namespace

// A process of one delivered list, with what the main thread needs for its icon.
struct ProcessNetMonitor::Found {
    AppUsage usage;
    // Set only when the pid resolved to a desktop entry; deliver() needs it for the icon.
    std::optional<DesktopEntries::App> app;
    // The folders the entry was found under, copied so deliver() can load the icon without the
    // worker's look-up.
    QStringList dataDirs;
};

// What the reading thread owns. The parser is touched only by that thread
// while it runs, and by stop() only after it has been joined.
struct ProcessNetMonitor::Worker {
    // Keeps its state across ingest() calls for the whole run; a new Worker per start() gives a
    // fresh parser.
    NettopParser parser;
    ProcReader procs;
    // Unset means the shared default look-up; set means a private look-up built lazily by
    // entries().
    std::optional<QStringList> dataDirs;
    std::unique_ptr<DesktopEntries> ownEntries;

    Worker(double interval, const Sources& s)
        : parser(interval), procs(s.procRoot), dataDirs(s.desktopDataDirs) {}

    // The private look-up is built on the first call, which happens on the reading thread, not in
    // start().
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
            // Only positive pids that fit an int are resolved. Kernel threads and processes that
            // can no longer be read keep their raw name and get no application.
            if (r.pid > 0 && r.pid <= 0x7fffffff && procs.readProcess(r.pid, snap) && !snap.kernelThread) {
                // argv[0] is the command line up to the first NUL; "/opt/foo/foo\0--x" gives
                // "/opt/foo/foo", then "foo". With no NUL, left(-1) keeps the whole line.
                QByteArray argv0 = snap.cmdline.left(snap.cmdline.indexOf('\0'));
                if (!argv0.isEmpty())
                    f.app = apps.lookup(lastComponent(QString::fromUtf8(argv0)));
                // Falls back to comm, the kernel's short process name, when argv[0] is empty or
                // matched nothing.
                if (!f.app && !snap.comm.isEmpty())
                    f.app = apps.lookup(QString::fromUtf8(snap.comm));
            }
            // An entry with an empty name still supplies the icon, but the raw process name stays.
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

// The reader beside the executable, the real /proc and the default data folders.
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
    // -s takes whole seconds, so the interval is rounded up: 0.5 gives 1 and 2.3 gives 3.
    return {QStringLiteral("-P"), QStringLiteral("-x"), QStringLiteral("-J"), QStringLiteral("bytes_in,bytes_out"),
            QStringLiteral("-l"), QStringLiteral("0"), QStringLiteral("-s"),
            QString::number(qint64(std::ceil(interval_)))};
}

void ProcessNetMonitor::start()
{
    // childPid_ is non-zero only between a successful start() and stop(), so a second start()
    // while running does nothing.
    if (childPid_ != 0)
        return;
    const QFileInfo tool(sources_.toolPath);
    // A relative, missing or non-executable path leaves the monitor idle, and onUpdate is never
    // called.
    if (!tool.isAbsolute() || !tool.isFile() || !tool.isExecutable())
        return;

    // The eventfd is the thread's stop signal: poll() waits on it beside the reader's output.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return;
    const std::optional<Subprocess::Child> child = Subprocess::spawn(sources_.toolPath, arguments());
    // Closing the eventfd here keeps it from outliving a failed launch.
    if (!child) {
        ::close(wake);
        return;
    }

    childPid_ = child->pid;
    readFd_ = child->output;
    wakeFd_ = wake;
    // The lambda captures its own copy of the shared Worker and the descriptors, and the
    // generation tags every list this run queues.
    worker_ = std::make_shared<Worker>(interval_, sources_);
    const quint64 generation = generation_.load();
    thread_ = std::thread([this, worker = worker_, readFd = readFd_, wakeFd = wakeFd_, generation] {
        pthread_setname_np(pthread_self(), "zorvat.nettop");
        char buf[16384];
        for (;;) {
            // Waits without a time-out on the output and the wake descriptor together. EINTR
            // retries, and any other poll error ends the thread.
            pollfd p[2] = {{readFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Any event on the wake descriptor ends the loop, even if output is waiting.
            if (p[1].revents)
                return;
            const ssize_t n = ::read(readFd, buf, sizeof buf);
            // Interrupted and would-block reads retry; end of file or another error ends the
            // thread, and the child is left to stop().
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return; // the reader ended: the last list stays shown
            // Each block the parser completes from this chunk is resolved here, so the /proc reads
            // and desktop look-ups stay off the main thread.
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
            // The key joins the icon entry and its folder; "foo" under "/usr/share" gives
            // "foo\n/usr/share". The same icon name in two folders is therefore loaded twice, once
            // per folder.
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
    // Bumped before the join, so a list the old thread queues even now is dropped by deliver().
    ++generation_;
    if (thread_.joinable()) {
        // Writing 1 makes the eventfd readable, which wakes the thread's poll(); the write result
        // is not checked.
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    // Gives Subprocess::endGroup a 500 ms limit on the child.
    if (childPid_ > 0)
        Subprocess::endGroup(childPid_, std::chrono::milliseconds(500));
    childPid_ = 0;
    // Closed only after the join, so the thread never reads a closed descriptor.
    if (readFd_ >= 0)
        ::close(readFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    readFd_ = wakeFd_ = -1;
    // The thread is joined: the parsing state can go with nothing running alongside.
    worker_.reset();
}
