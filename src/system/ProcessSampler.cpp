/*
 * Finds the busiest processes in two halves. rankWith runs on a pool thread: it reads snapshots
 * from the process root through ProcReader, measures each process's processor share against the
 * stored Baseline, sorts, trims to the limit and matches executables to desktop applications.
 * finishWith runs on the application's thread, loads icons and builds the ProcStat records. Core
 * holds the reader, the baseline and the lazily built desktop entries behind one mutex; it is
 * shared by pointer, so jobs in flight keep it alive. friendlyName turns command lines into
 * readable names by looking past interpreters and launchers to the script or module.
 */
#include "system/ProcessSampler.h"

#include "platform/DesktopEntries.h"
#include "platform/ProcReader.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// A reading older than this is no measure of what is busy now.
constexpr double kBaselineMaxAge = 5.0;
// The gap between the two readings of a request without a recent one.
constexpr auto kFirstGap = std::chrono::milliseconds(500);

// Programs whose own name says little; friendlyName looks at their arguments instead, and it also
// counts any name starting with python.
const QSet<QString>& interpreters()
{
    static const QSet<QString> s{"python", "python2", "python3", "node", "ruby", "perl", "bash", "sh",
                                 "zsh", "java", "deno", "bun", "php", "Rscript", "tsx", "ts-node"};
    return s;
}
// Server and task runners; the argument that follows one, when not a flag, names the application
// module.
const QSet<QString>& launchers()
{
    static const QSet<QString> s{"uvicorn", "gunicorn", "hypercorn", "daphne", "uwsgi",
                                 "waitress-serve", "celery", "flask", "fastapi", "streamlit"};
    return s;
}
// Flags whose value names the project that is shown in parentheses.
const QSet<QString>& contextFlags()
{
    static const QSet<QString> s{"--app-dir", "--chdir", "--workdir", "--directory", "--cwd",
                                 "--model", "--config", "--config-file", "--name"};
    return s;
}
// Module path parts too common to identify anything; cleanModule skips them from the right.
const QSet<QString>& genericParts()
{
    static const QSet<QString> s{"server", "app", "main", "__main__", "cli", "run", "serve", "wsgi", "asgi"};
    return s;
}
// Lower-case extensions that mark a token as a script file; the script's folder can then give the
// project.
const QSet<QString>& scriptExts()
{
    static const QSet<QString> s{"py", "js", "mjs", "cjs", "ts", "rb", "pl", "php", "sh", "jar", "r"};
    return s;
}
// Folder names that parentDirName passes over while looking for a project folder.
const QSet<QString>& genericDirs()
{
    static const QSet<QString> s{"dist", "build", "out", "bin", "src", "lib", "app", "target",
                                 ".build", "node_modules", "scripts", "release", "debug"};
    return s;
}
// Path pieces that mark a virtual environment; the folder just before one names the project.
const QStringList& venvMarkers()
{
    static const QStringList s{"/venvs/", "/venv/", "/.venv/", "/env/", "/.env/"};
    return s;
}

// Returns the part after the last slash, ignoring one trailing slash. "/" stays "/", text without
// a slash comes back whole, and "/srv/app/" gives "app".
QString lastComponent(const QString& text)
{
    if (text == QLatin1String("/"))
        return text;
    QString t = text;
    if (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    const int slash = t.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? t : t.mid(slash + 1);
}

QString withoutLastComponent(const QString& text)
{
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    // Returns empty when there is no slash; "/x" also gives empty, since its only slash is at
    // index 0.
    return slash < 0 ? QString() : text.left(slash);
}

// The extension of the last component; a leading dot starts no extension.
QString extensionOf(const QString& text)
{
    const QString base = lastComponent(text);
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    // With dot at index 0 or missing, there is no extension: ".bashrc" gives empty and "a.tar.gz"
    // gives "gz".
    return dot <= 0 ? QString() : base.mid(dot + 1);
}

QString withoutExtension(const QString& text)
{
    const QString base = lastComponent(text);
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return text;
    // Cuts only the last component's extension and keeps the folders. For "src/main.py", base is
    // "main.py" with the dot at 4, so 3 characters go, leaving "src/main". A dot in a folder name,
    // as in "v1.2/run", changes nothing.
    return text.left(text.size() - (base.size() - dot));
}

double now()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds on the monotonic clock, which changes to the wall clock do not move.
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace

struct ProcessSampler::Core {
    ProcReader reader;
    std::optional<QStringList> dataDirs;
    std::mutex mutex; // one reading at a time; guards baseline and entries
    std::optional<Baseline> baseline;
    // Built on first use by desktopEntries while the mutex is held.
    std::unique_ptr<DesktopEntries> apps;

    Core(QString root, std::optional<QStringList> dirs)
        : reader(std::move(root)), dataDirs(std::move(dirs)) {}

    const DesktopEntries& desktopEntries()
    {
        // Built once and then kept; the given folders replace the default ones when they are set.
        if (!apps)
            apps = std::make_unique<DesktopEntries>(dataDirs ? *dataDirs : DesktopEntries::defaultDataDirs());
        return *apps;
    }
};

ProcessSampler::ProcessSampler(QString procRoot, std::optional<QStringList> desktopDataDirs)
    : core_(std::make_shared<Core>(std::move(procRoot), std::move(desktopDataDirs)))
{
}

ProcessSampler::~ProcessSampler() = default;

void ProcessSampler::top(ProcMetric metric, int limit, Completion completion)
{
    // Lives for the whole process: background requests may outlast any owner.
    static ProcessSampler* shared = new ProcessSampler();
    shared->request(metric, limit, std::move(completion));
}

void ProcessSampler::request(ProcMetric metric, int limit, Completion completion)
{
    // The job keeps the core alive, so a sampler may go away with requests in flight.
    std::shared_ptr<Core> core = core_;
    // The guard lets the job see whether the application object is gone before it posts its result
    // to it.
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    QThreadPool::globalInstance()->start([core, metric, limit, completion = std::move(completion), app]() mutable {
        // Runs on a pool thread and may block for half a second for a processor request.
        std::vector<Ranked> ranked = rankWith(*core, metric, limit);
        // If the application object is gone, the result is dropped and the completion is not
        // called.
        if (!app)
            return;
        // The queued call runs finishWith and the completion on the application object's thread.
        QMetaObject::invokeMethod(
            app.data(),
            [core, metric, ranked = std::move(ranked), completion = std::move(completion)]() {
                completion(finishWith(*core, metric, ranked));
            },
            Qt::QueuedConnection);
    });
}

std::vector<ProcessSampler::Ranked> ProcessSampler::rank(ProcMetric metric, int limit)
{
    return rankWith(*core_, metric, limit);
}

std::vector<ProcStat> ProcessSampler::finish(ProcMetric metric, const std::vector<Ranked>& ranked) const
{
    return finishWith(*core_, metric, ranked);
}

std::vector<ProcessSampler::Ranked> ProcessSampler::rankWith(Core& core, ProcMetric metric, int limit)
{
    std::vector<Entry> list;
    {
        std::lock_guard<std::mutex> lock(core.mutex);
        // Only processor requests need a baseline, and only when there is none or it is over 5
        // seconds old; memory requests read once.
        const bool needsBaseline = metric == ProcMetric::cpu
            && (!core.baseline || now() - core.baseline->time > kBaselineMaxAge);
        if (needsBaseline) {
            // Two readings 500 ms apart give a first measure when there is no recent one to
            // compare against.
            core.baseline = baselineOf(core.reader.read());
            std::this_thread::sleep_for(kFirstGap);
        }
        const ProcReading reading = core.reader.read();
        // A memory request without a baseline gets entries whose processor share stays 0.
        list = entries(core.baseline ? &*core.baseline : nullptr, reading);
        // Every reading becomes the next baseline, memory requests included, so a processor
        // request soon after one skips the wait.
        core.baseline = baselineOf(reading);
    }

    // The stable sort keeps reading order among ties, such as the many idle processes at 0 %.
    std::stable_sort(list.begin(), list.end(), [metric](const Entry& a, const Entry& b) {
        return metric == ProcMetric::cpu ? a.cpu > b.cpu : a.rss > b.rss;
    });
    // A negative limit keeps nothing.
    const std::size_t keep = std::size_t(std::max(limit, 0));
    if (list.size() > keep)
        list.resize(keep);

    std::vector<Ranked> ranked;
    ranked.reserve(list.size());
    // The mutex is taken again only for the application look-up; sorting ran unlocked, and this
    // lock is held to the end.
    std::lock_guard<std::mutex> lock(core.mutex);
    const DesktopEntries& apps = core.desktopEntries();
    for (Entry& e : list) {
        Ranked r;
        // Kernel threads and processes without a command line have no executable, so they never
        // match an application.
        if (!e.executable.isEmpty()) {
            if (const auto app = apps.lookup(e.executable)) {
                r.appName = app->name;
                r.appIcon = app->icon;
                r.appDataDir = app->dataDir;
            }
        }
        r.entry = std::move(e);
        ranked.push_back(std::move(r));
    }
    return ranked;
}

std::vector<ProcStat> ProcessSampler::finishWith(Core& core, ProcMetric metric, const std::vector<Ranked>& ranked)
{
    QStringList dirs;
    {
        std::lock_guard<std::mutex> lock(core.mutex);
        // The folder list is copied under the lock, so icons load without holding the mutex.
        dirs = core.desktopEntries().dataDirs();
    }
    std::vector<ProcStat> out;
    out.reserve(ranked.size());
    for (const Ranked& r : ranked) {
        ProcStat stat;
        stat.id = r.entry.pid;
        // A matched application's name takes the place of the name derived from the command line.
        stat.name = r.appName.isEmpty() ? r.entry.name : r.appName;
        if (!r.appIcon.isEmpty())
            stat.icon = DesktopEntries::loadIcon({r.appName, r.appIcon, r.appDataDir}, dirs);
        // Memory was kept in KiB and is turned back into bytes: 2048 becomes 2,097,152. The
        // processor share stays in percent.
        stat.value = metric == ProcMetric::cpu ? r.entry.cpu : r.entry.rss * 1024.0;
        out.push_back(std::move(stat));
    }
    return out;
}

ProcessSampler::Baseline ProcessSampler::baselineOf(const ProcReading& reading)
{
    Baseline b;
    b.time = reading.time;
    b.ticks.reserve(reading.processes.size());
    for (const ProcSnapshot& p : reading.processes)
        b.ticks.emplace(p.pid, std::make_pair(p.startTime, p.cpuTicks));
    return b;
}

std::vector<ProcessSampler::Entry> ProcessSampler::entries(const Baseline* previous, const ProcReading& current)
{
    // Without a previous reading the interval is 0, and every processor share stays 0.
    const double interval = previous ? current.time - previous->time : 0;
    std::vector<Entry> out;
    out.reserve(current.processes.size());
    for (const ProcSnapshot& p : current.processes) {
        // Pids below 1 are skipped.
        if (p.pid < 1)
            continue;
        Entry e;
        e.pid = p.pid;
        e.rss = double(p.rssBytes) / 1024.0;
        if (interval > 0) {
            std::uint64_t delta = p.cpuTicks;
            // A pid seen before with the same start time is the same process;
            // otherwise all of its time fell inside the interval.
            const auto it = previous->ticks.find(p.pid);
            if (it != previous->ticks.end() && it->second.first == p.startTime)
                delta = p.cpuTicks >= it->second.second ? p.cpuTicks - it->second.second : 0;
            // Ticks become seconds and then a share of one core. For example, 50 ticks at 100 per
            // second over 0.5 s give 100 %; a process busy on several cores can pass 100.
            e.cpu = double(delta) / current.ticksPerSecond / interval * 100.0;
        }
        if (p.kernelThread || p.cmdline.isEmpty()) {
            // Kernel threads (and zombies) have no command line: their kernel name is all there is.
            e.name = QString::fromUtf8(p.comm);
        } else {
            // Each command line is decoded on its own: a bad byte costs one
            // replacement character, never the list.
            QByteArray cmd = p.cmdline;
            // Trailing NULs are dropped so that the last argument adds no space and a lone program
            // name shows no NUL.
            while (cmd.endsWith('\0'))
                cmd.chop(1);
            const int nul = cmd.indexOf('\0');
            // argv0 is the text before the first NUL.
            QByteArray argv0 = nul < 0 ? cmd : cmd.left(nul);
            if (nul < 0) {
                // A process that rewrote its title into one string: the program is its first word.
                const int space = argv0.indexOf(' ');
                if (space > 0)
                    argv0.truncate(space);
            }
            // NULs become spaces because friendlyName splits on spaces; an argument that itself
            // contains spaces becomes several tokens.
            cmd.replace('\0', ' ');
            e.name = friendlyName(QString::fromUtf8(cmd));
            // The executable is argv0's last path component, which is the key for the application
            // look-up.
            e.executable = lastComponent(QString::fromUtf8(argv0));
        }
        out.push_back(std::move(e));
    }
    return out;
}

QString ProcessSampler::friendlyName(const QString& command)
{
    const QStringList tokens = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (tokens.isEmpty())
        return command;
    const QString exe = lastComponent(tokens[0]);
    // Programs that are not interpreters are named by their file alone; "/usr/bin/firefox --new"
    // gives "firefox".
    if (!interpreters().contains(exe) && !exe.startsWith(QLatin1String("python")))
        return exe;

    QString label, project, scriptPath;
    const qsizetype n = tokens.size();
    qsizetype i = 1;
    // Walks the arguments once. After a label is found, only context flags are still read, because
    // their branch comes before the one that skips everything else.
    while (i < n) {
        const QString& tok = tokens[i];
        const bool hasNext = i + 1 < n;
        // -m takes the next token as a module name, cleaned by cleanModule.
        if (tok == QLatin1String("-m") && hasNext && label.isEmpty()) {
            label = cleanModule(tokens[i + 1]);
            i += 2;
        } else if (tok == QLatin1String("-jar") && hasNext && label.isEmpty()) {
            label = lastComponent(tokens[i + 1]);
            scriptPath = tokens[i + 1];
            i += 2;
        } else if (contextFlags().contains(tok) && hasNext && project.isEmpty()) {
            project = lastComponent(tokens[i + 1]);
            i += 2;
        } else if (!label.isEmpty()) {
            i += 1;
        } else if (tok.startsWith(QLatin1Char('-'))) {
            i += 1;
        } else if (tok.contains(QLatin1Char('/')) || tok.contains(QLatin1Char('.'))) {
            const QString base = lastComponent(tok);
            const QString stem = withoutExtension(base);
            // For "python3 /srv/venv/bin/gunicorn shop.wsgi:application", the launcher's stem is
            // gunicorn. The next token is then cleaned to "shop".
            if (launchers().contains(stem)) {
                if (hasNext && !tokens[i + 1].startsWith(QLatin1Char('-'))) {
                    label = cleanModule(tokens[i + 1]);
                    i += 2;
                } else {
                    label = stem;
                    i += 1;
                }
            } else if (scriptExts().contains(extensionOf(base).toLower())) {
                label = base;
                scriptPath = tok;
                i += 1;
            } else {
                // Any other path or dotted token is reduced by cleanModule.
                label = cleanModule(base);
                i += 1;
            }
        } else {
            i += 1;
        }
    }

    if (project.isEmpty())
        project = projectFromVenv(tokens[0]).value_or(QString());
    if (project.isEmpty() && !scriptPath.isEmpty())
        project = parentDirName(scriptPath).value_or(QString());
    const QString name = label.isEmpty() ? exe : label;
    // The project is dropped when it equals the name, or differs from it only by an extension:
    // "chat.py" in project "chat" stays "chat.py".
    if (project.isEmpty() || project == name || withoutExtension(project) == withoutExtension(name))
        return name;
    return name + QStringLiteral(" (") + project + QLatin1Char(')');
}

QString ProcessSampler::cleanModule(const QString& text)
{
    // The path is stripped and a ":attribute" suffix cut, so "main:app" becomes "main".
    QString t = lastComponent(text);
    const int colon = t.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        t.truncate(colon);
    const QStringList parts = t.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // A name without at least two dotted parts is returned as it is.
    if (parts.size() < 2)
        return t;
    // Returns the rightmost part that is not generic, compared in lower case; "myapp.server" gives
    // "myapp".
    for (qsizetype i = parts.size() - 1; i >= 0; --i)
        if (!genericParts().contains(parts[i].toLower()))
            return parts[i];
    // When every part is generic, the last two are joined: "app.main" stays "app.main".
    return parts[parts.size() - 2] + QLatin1Char('.') + parts[parts.size() - 1];
}

std::optional<QString> ProcessSampler::projectFromVenv(const QString& path)
{
    for (const QString& marker : venvMarkers()) {
        const int at = path.indexOf(marker);
        if (at < 0)
            continue;
        // The folder just before the marker names the project; a marker at the start leaves an
        // empty name, which is skipped.
        const QString c = lastComponent(path.left(at));
        if (!c.isEmpty() && c != QLatin1String("/"))
            return c;
    }
    return std::nullopt;
}

std::optional<QString> ProcessSampler::parentDirName(const QString& path)
{
    if (!path.contains(QLatin1Char('/')))
        return std::nullopt;
    QString dir = withoutLastComponent(path);
    // Goes up at most three folders, passing over generic names. It gives up at the root, on an
    // empty path, or when all three are generic; "/a.py" gives nothing.
    for (int step = 0; step < 3; ++step) {
        const QString c = lastComponent(dir);
        if (c.isEmpty() || c == QLatin1String("/"))
            return std::nullopt;
        if (!genericDirs().contains(c.toLower()))
            return c;
        dir = withoutLastComponent(dir);
    }
    return std::nullopt;
}
