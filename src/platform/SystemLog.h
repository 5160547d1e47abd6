#pragma once
// The system log: one line per call to syslog (facility user), echoed on
// standard error as the other platform's logging does.

#include <QString>

#include <functional>

namespace SystemLog {

void write(const QString& line);

// Lines go to sink instead of syslog and stderr while it is set; an empty
// function restores the real log. For tests only.
void setSinkForTesting(std::function<void(const QString&)> sink);

} // namespace SystemLog
