#pragma once
// The kernel's cumulative per-processor tick counters from <proc>/stat, four
// per logical processor in the order user, system, idle, nice, kept as the
// low 32 bits of the kernel's counters (they wrap at 2^32). system includes
// irq and softirq, idle includes iowait; steal is left out. Processors are
// ordered efficiency cores first (from the sysfs topology), then the rest, each
// group by processor number.

#include "platform/KernelFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class KernelCounters {
public:
    explicit KernelCounters(QString procRoot = QStringLiteral("/proc"), QString sysRoot = QStringLiteral("/sys"));

    // Fills out with 4 × n counters; false when the file cannot be read or
    // lists no processor (out is then left empty).
    bool processorTicks(std::vector<std::int32_t>& out);

    // The number of processors currently online.
    static int activeProcessorCount();

private:
    KernelFile stat_; // kept open between reads
    std::vector<bool> efficiency_; // indexed by processor number
    struct Row {
        int cpu;
        std::int32_t ticks[4];
    };
    std::vector<Row> rows_;
};
