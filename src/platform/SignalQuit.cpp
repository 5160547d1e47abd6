/*
 * Turns SIGTERM and SIGINT into a call on the main thread through a pipe: the handler only writes
 * one byte, and a QSocketNotifier on the read end drains the pipe and runs the callback.
 */
#include "platform/SignalQuit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int pipeFds[2] = {-1, -1};

void onSignal(int)
{
    // write can change errno, so it is restored for the code the signal interrupted.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}
} // namespace

namespace SignalQuit {

bool install(std::function<void()> handler)
{
    if (pipeFds[0] >= 0)
        return false; // once per process
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler = std::move(handler)] {
        char buf[64];
        // The read end is non-blocking, so the loop ends once the pipe is empty, and several
        // signals before one wakeup give one handler call.
        while (::read(pipeFds[0], buf, sizeof buf) > 0) {
        }
        handler();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

} // namespace SignalQuit
