#pragma once
// Runs an outside program directly (no shell, no search path) and returns what
// it wrote to standard output, or nothing when it cannot be started or does not
// finish in time. Blocks the calling thread: call it off the main thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace Subprocess {

// `path` must be absolute. Standard input and standard error are /dev/null.
// On time-out the program's whole process group gets SIGTERM, then SIGKILL
// after a short grace; the child is always reaped before this returns.
std::optional<QByteArray> run(const QString& path, const QStringList& arguments, double timeout);

// Runs the program with all three standard streams on /dev/null in its own
// process group and waits until the program and everything it left running
// in that group have ended, or the time-out has passed: then the whole group
// gets SIGTERM, then SIGKILL after a short grace. The program is reaped
// before this returns. True when everything ended within the time-out.
bool runSilently(const QString& path, const QStringList& arguments, double timeout);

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
