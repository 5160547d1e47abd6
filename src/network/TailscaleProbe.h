#pragma once
// Asks the Tailscale command-line tool for this node's status (one-shot,
// off the main thread; nothing is kept between calls).

#include "network/TailscaleStatus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace TailscaleProbe {

using Completion = std::function<void(std::optional<TailscaleStatus>)>;

// Where the tool may be installed, in the order they are tried.
QStringList candidatePaths();

// Returns at once; completion runs exactly once on the main thread with the
// status, or nothing (no tool, failure, time-out, no address or name).
void fetch(Completion completion);

// The same over other places and another time-out (tests).
void fetch(const QStringList& candidates, double timeout, Completion completion);

// The first candidate that is an executable file, checked anew on each call.
std::optional<QString> binaryPath(const QStringList& candidates);

// Runs "<path> status --json" (blocks up to timeout) and reads its answer.
std::optional<TailscaleStatus> run(const QString& path, double timeout = 5.0);

// The status in the tool's JSON output, or nothing.
std::optional<TailscaleStatus> statusFromJson(const QByteArray& json);

} // namespace TailscaleProbe
