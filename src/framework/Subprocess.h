#pragma once
// Runs an outside program directly (no shell, no search path) and returns what
// it wrote to standard output, or nothing when it cannot be started or does not
// finish in time. Blocks the calling thread: call it off the main thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Subprocess {

// How long a group that is being ended gets between SIGTERM and SIGKILL.
inline constexpr std::chrono::milliseconds termGrace{300};

// The process groups of the programs that runSilently() is waiting for on one
// owner's behalf, so that the owner can end them before their time-out (when it
// stops, at quit). Shared with the waiting threads, which may outlive the owner.
class Running {
public:
    // Every group gets SIGTERM, at most `grace` to end, then SIGKILL. A program
    // started with this set afterwards is ended as soon as it starts.
    void endAll(std::chrono::milliseconds grace = termGrace);
    // Groups being waited for now.
    std::size_t size() const;

private:
    friend bool runSilently(const QString&, const QStringList&, double, const std::shared_ptr<Running>&);
    bool add(qint64 pid);
    void remove(qint64 pid);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Each leader stays unreaped while it is listed, so its group id cannot
    // pass to another process while endAll() may signal it.
    std::vector<qint64> groups_;
    bool ended_ = false;
};

// `path` must be absolute. Standard input and standard error are /dev/null.
// On time-out the program's whole process group gets SIGTERM, then SIGKILL
// after a short grace; the child is always reaped before this returns.
std::optional<QByteArray> run(const QString& path, const QStringList& arguments, double timeout);

// Runs the program with all three standard streams on /dev/null in its own
// process group and waits until the program and everything it left running
// in that group have ended, or the time-out has passed: then the whole group
// gets SIGTERM, then SIGKILL after a short grace. The program is reaped
// before this returns. True when everything ended within the time-out.
// With `running`, the group is listed there while it runs.
bool runSilently(const QString& path, const QStringList& arguments, double timeout,
                 const std::shared_ptr<Running>& running = nullptr);

// A started program: its process id and the read end (close-on-exec, owned by
// the caller) of a pipe on its standard output.
struct Child {
    qint64 pid = 0;
    int output = -1;
};

// Starts the program as run() does, without waiting: `path` absolute, standard
// input and error /dev/null, its own process group, default signal handling
// and an empty signal mask whatever the calling thread has. Nothing when it
// cannot be started.
std::optional<Child> spawn(const QString& path, const QStringList& arguments);

// Ends a spawned program's process group (the program and anything it started
// that kept the group): SIGTERM, at most `grace` for the program to exit, then
// SIGKILL. The program is reaped before this returns.
void endGroup(qint64 pid, std::chrono::milliseconds grace);

} // namespace Subprocess
