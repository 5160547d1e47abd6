#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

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
