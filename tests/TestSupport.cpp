/*
 * Implements the shared test helpers. These are environment swaps for private XDG folders, a
 * comma-decimal LC_NUMERIC locale, and a FIFO whose watchdog thread unblocks a stuck reader. The
 * rest are an event-spinning wait, a comment stripper, small file and menu helpers, and a keyring
 * lock taken with flock on a per-bus file.
 */
#include "TestSupport.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <clocale>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvtest {

namespace {
// Records whether the variable was set as well as its value. qgetenv gives an empty value both
// when unset and when set empty, so restoreEnv needs both to put things back.
void swapEnv(const char* name, const QString& value, QByteArray& old, bool& had)
{
    had = qEnvironmentVariableIsSet(name);
    old = qgetenv(name);
    qputenv(name, value.toLocal8Bit());
}
void restoreEnv(const char* name, const QByteArray& old, bool had)
{
    if (had)
        qputenv(name, old);
    else
        qunsetenv(name);
}
} // namespace

ScopedCommaLocale::ScopedCommaLocale()
{
    // Passing nullptr only queries the current locale. That value is kept for the destructor, with
    // "C" when none is reported.
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    previous_ = current ? QByteArray(current) : QByteArray("C");
    // Tries German and French names in both spellings. The first one setlocale accepts wins.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            active_ = true;
            break;
        }
    // Only when nothing installed worked and the locale sources exist. localedef compiles into the
    // private temporary folder, bounded at 60 seconds, and any failure leaves active_ false.
    if (!active_ && QFile::exists(QStringLiteral("/usr/share/i18n/locales/de_DE"))) {
        const QString target = compiled_.filePath(QStringLiteral("de_DE.UTF-8"));
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"), {"-i", "de_DE", "-f", "UTF-8", target});
        if (localedef.waitForFinished(60000) && localedef.exitCode() == 0) {
            // The locale is loaded when set; the folder may go afterwards.
            qputenv("LOCPATH", QFile::encodeName(compiled_.path()));
            active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
            qunsetenv("LOCPATH");
        }
    }
    // A locale that was accepted but whose decimal point is not a comma is undone. active()
    // therefore means a comma is really in effect.
    if (active_ && std::localeconv()->decimal_point[0] != ',') {
        std::setlocale(LC_NUMERIC, previous_.constData());
        active_ = false;
    }
}

ScopedCommaLocale::~ScopedCommaLocale() { std::setlocale(LC_NUMERIC, previous_.constData()); }

ScopedXdgHome::ScopedXdgHome()
{
    // The subfolders exist before the variables point at them.
    QDir(dir_.path()).mkpath("config");
    QDir(dir_.path()).mkpath("data");
    QDir(dir_.path()).mkpath("cache");
    swapEnv("XDG_CONFIG_HOME", configHome(), oldConfig_, hadConfig_);
    swapEnv("XDG_DATA_HOME", dataHome(), oldData_, hadData_);
    swapEnv("XDG_CACHE_HOME", dir_.path() + "/cache", oldCache_, hadCache_);
}

ScopedXdgHome::~ScopedXdgHome()
{
    // The standard defaults' writer must be done with this folder before it
    // goes, and write nothing after: a later write would make it again.
    UserDefaults::retireStandardUnderForTesting(dir_.path());
    restoreEnv("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
    restoreEnv("XDG_DATA_HOME", oldData_, hadData_);
    restoreEnv("XDG_CACHE_HOME", oldCache_, hadCache_);
}

FifoTrap::FifoTrap(const QString& path, std::chrono::milliseconds rescueAfter)
    : path_(QFile::encodeName(path))
{
    // mkfifo fails when the path already exists. Then no watchdog starts and made() is false.
    made_ = ::mkfifo(path_.constData(), 0600) == 0;
    if (!made_)
        return;
    watchdog_ = std::thread([this, rescueAfter] {
        std::unique_lock lock(mutex_);
        // Returns at once if the destructor signals before rescueAfter. The predicate form ignores
        // spurious wakeups.
        if (stop_.wait_for(lock, rescueAfter, [this] { return stopping_; }))
            return;
        // A blocked reader counts as one: a non-blocking open for writing
        // succeeds only then, and closing it hands the reader end of file.
        while (!stop_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                // Atomic because the test thread reads it through rescued().
                rescued_ = true;
                ::close(fd);
            }
        }
    });
}

FifoTrap::~FifoTrap()
{
    {
        // stopping_ is set under the mutex, so the watchdog cannot miss it between its check and
        // its wait. The join then ends the thread before the members it uses go.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    if (watchdog_.joinable())
        watchdog_.join();
}

QString ScopedXdgHome::configHome() const { return dir_.path() + "/config"; }
QString ScopedXdgHome::dataHome() const { return dir_.path() + "/data"; }

bool serviceAvailable(const char* name)
{
    // ZV_SERVICES is a space-separated list, and names must match whole. With "x11 pulse", "pulse"
    // is true and "puls" false.
    const QStringList services = QString::fromLocal8Bit(qgetenv("ZV_SERVICES")).split(' ', Qt::SkipEmptyParts);
    return services.contains(QString::fromLatin1(name));
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    QElapsedTimer t;
    t.start();
    // pred is checked first, so a condition that already holds returns without processing events.
    // Otherwise each round processes events for up to 20 ms, then sleeps 5 ms.
    while (!pred()) {
        if (t.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QString withoutComments(const QString& text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c == '"' || c == '\'') {
            // A backslash skips the next character, so an escaped quote does not end the literal
            // and "//" inside a string stays.
            for (++i; i < out.size() && out[i] != c; ++i)
                if (out[i] == '\\')
                    ++i;
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
            // The newline itself is kept, so line comments leave the line count unchanged: "a //
            // b\nc" becomes "a     \nc".
            while (i < out.size() && out[i] != '\n')
                out[i++] = ' ';
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            while (i + 1 < out.size() && !(out[i] == '*' && out[i + 1] == '/'))
                out[i++] = ' ';
            if (i + 1 < out.size())
                out[i] = out[i + 1] = ' ';
        }
    }
    return out;
}

QStringList menuTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* a : menu.actions())
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unreadable or missing file gives the same empty result as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    // Creates the parent folders first. If opening fails, nothing is written and nothing reports
    // it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}


KeyringUse::KeyringUse(Mode mode)
{
    // One lock per keyring, in the folder of the run that started it, so it goes with the run.
    const QByteArray runRoot = qgetenv("ZV_SERVICES_ROOT");
    // The name hashes the session bus address, so tests on the same bus share one lock file.
    const QString path = (runRoot.isEmpty() ? QDir::tempPath() : QFile::decodeName(runRoot)) + "/zv-keyring-"
                         + QString::number(qHash(qgetenv("DBUS_SESSION_BUS_ADDRESS")), 16) + ".lock";
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
        while (::flock(fd_, mode == Mode::alone ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {}
}

KeyringUse::~KeyringUse()
{
    // Closing the descriptor releases the flock.
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace zvtest
