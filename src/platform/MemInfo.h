#pragma once
// Memory in use from <proc>/meminfo: used = MemTotal − MemAvailable (the
// figure free, top and btop show), reported as page counts in three parts that
// add up to it: wired (Unevictable + SUnreclaim + KernelStack + PageTables),
// compressed (Zswap) and active (the rest).

#include "platform/KernelFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

struct VMStatistics {
    std::uint64_t activeCount = 0;         // pages
    std::uint64_t wireCount = 0;           // pages
    std::uint64_t compressorPageCount = 0; // pages
};

class MemInfo {
public:
    explicit MemInfo(QString procRoot = QStringLiteral("/proc"));

    // Nothing when the file cannot be read or lacks MemTotal or MemAvailable.
    // pageSize is the unit of the counts (0: nothing).
    std::optional<VMStatistics> statistics(std::uint64_t pageSize);

    // The virtual-memory page size and the physical memory of this machine, in bytes (0 when unknown).
    static std::uint64_t pageSize();
    static std::uint64_t physicalMemory();

private:
    KernelFile file_; // kept open between reads
};
