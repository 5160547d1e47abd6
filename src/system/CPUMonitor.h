#pragma once
// Turns the kernel's cumulative per-processor tick counters into busy
// fractions: each call measures the ticks since the previous successful call.

#include "platform/KernelCounters.h"
#include "system/CPULoad.h"

#include <cstdint>
#include <optional>
#include <vector>

class CPUMonitor {
public:
    explicit CPUMonitor(KernelCounters counters = KernelCounters());

    // Zero when the counters cannot be read (previous is kept); n zeros on the
    // first call and whenever the processor count changed.
    CPULoad sample();

    // The load between two readings of the same length (4 counters per
    // processor: user, system, idle, nice), differences taken in wrapping
    // 32-bit arithmetic.
    static CPULoad load(const std::vector<std::int32_t>& previous, const std::vector<std::int32_t>& current);

    const std::optional<std::vector<std::int32_t>>& previous() const { return previous_; }

private:
    KernelCounters counters_;
    std::optional<std::vector<std::int32_t>> previous_;
    std::vector<std::int32_t> current_;
};
