/*
 * Sends each line to a test sink while one is set, and otherwise to syslog and standard error; the
 * sink is read, called and replaced only under one mutex.
 */
#include "platform/SystemLog.h"

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace {
std::mutex sinkMutex;
std::function<void(const QString&)>& sink()
{
    static std::function<void(const QString&)> s;
    return s;
}
} // namespace

namespace SystemLog {

void write(const QString& line)
{
    {
        std::lock_guard lock(sinkMutex);
        if (sink()) {
            sink()(line);
            return;
        }
    }
    // openlog runs once, on the first line that reaches the real log.
    static const bool opened = (openlog("zorvat", LOG_PID, LOG_USER), true);
    (void)opened;
    const QByteArray bytes = line.toUtf8();
    syslog(LOG_NOTICE, "%s", bytes.constData());
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

void setSinkForTesting(std::function<void(const QString&)> s)
{
    std::lock_guard lock(sinkMutex);
    sink() = std::move(s);
}

} // namespace SystemLog
