#pragma once
// Runs an outside program directly (no shell, no search path) and returns what
// it wrote to standard output, or nothing when it cannot be started or does not
// finish in time. Blocks the calling thread: call it off the main thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Subprocess {

// `path` must be absolute. Standard input and standard error are /dev/null.
// On time-out the program's whole process group gets SIGTERM, then SIGKILL
// after a short grace; the child is always reaped before this returns.
std::optional<QByteArray> run(const QString& path, const QStringList& arguments, double timeout);

} // namespace Subprocess
