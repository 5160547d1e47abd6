/*
 * Holds a per-user flock on a lock file for as long as its descriptor stays open; acquire polls
 * the lock every 50 ms until its wait has passed, and release or destruction closes the
 * descriptor, which drops the lock.
 */
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

SingleInstance::SingleInstance(QString lockPath) : path_(std::move(lockPath)) {}

SingleInstance::~SingleInstance() { release(); }

QString SingleInstance::defaultLockPath()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        return QStringLiteral("/tmp/org.zorvat.ZorVat-%1.lock").arg(::getuid());
    return dir + QStringLiteral("/org.zorvat.ZorVat.lock");
}

bool SingleInstance::acquire(std::chrono::milliseconds wait)
{
    if (fd_ >= 0)
        return true;
    const QByteArray path = QFile::encodeName(path_);
    // O_NOFOLLOW makes the open fail when the path is a symbolic link.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
    return false;
}

void SingleInstance::release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
