#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <clocale>

namespace zvtest {

namespace {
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
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    previous_ = current ? QByteArray(current) : QByteArray("C");
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            active_ = true;
            break;
        }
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
    if (active_ && std::localeconv()->decimal_point[0] != ',') {
        std::setlocale(LC_NUMERIC, previous_.constData());
        active_ = false;
    }
}

ScopedCommaLocale::~ScopedCommaLocale() { std::setlocale(LC_NUMERIC, previous_.constData()); }

ScopedXdgHome::ScopedXdgHome()
{
    QDir(dir_.path()).mkpath("config");
    QDir(dir_.path()).mkpath("data");
    QDir(dir_.path()).mkpath("cache");
    swapEnv("XDG_CONFIG_HOME", configHome(), oldConfig_, hadConfig_);
    swapEnv("XDG_DATA_HOME", dataHome(), oldData_, hadData_);
    swapEnv("XDG_CACHE_HOME", dir_.path() + "/cache", oldCache_, hadCache_);
}

ScopedXdgHome::~ScopedXdgHome()
{
    restoreEnv("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
    restoreEnv("XDG_DATA_HOME", oldData_, hadData_);
    restoreEnv("XDG_CACHE_HOME", oldCache_, hadCache_);
}

QString ScopedXdgHome::configHome() const { return dir_.path() + "/config"; }
QString ScopedXdgHome::dataHome() const { return dir_.path() + "/data"; }

bool serviceAvailable(const char* name)
{
    const QStringList services = QString::fromLocal8Bit(qgetenv("ZV_SERVICES")).split(' ', Qt::SkipEmptyParts);
    return services.contains(QString::fromLatin1(name));
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

} // namespace zvtest
