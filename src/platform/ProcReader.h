#pragma once
// Reads the per-process figures the top-process list needs from a /proc tree:
// processor ticks, resident size and command line of every process.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct ProcSnapshot {
    std::int64_t pid = 0;
    std::uint64_t startTime = 0;  // ticks after boot; tells a reused pid from the old process
    std::uint64_t cpuTicks = 0;   // utime + stime
    std::uint64_t rssBytes = 0;
    QByteArray cmdline;           // arguments separated by NUL, as the kernel gives them; empty for kernel threads
    QByteArray comm;              // the kernel's short name
    bool kernelThread = false;
};

struct ProcReading {
    double time = 0;              // seconds on a monotonic clock, when the reading was taken
    double ticksPerSecond = 100;  // the unit of cpuTicks
    std::vector<ProcSnapshot> processes;
};

class ProcReader {
public:
    explicit ProcReader(QString root = QStringLiteral("/proc"));
    // Processes that vanish while being read are left out.
    ProcReading read() const;

    // One process, or false when its files cannot be read or make no sense.
    bool readProcess(std::int64_t pid, ProcSnapshot& out) const;

private:
    QByteArray root_;
    std::uint64_t pageSize_;
    double ticksPerSecond_;
};
