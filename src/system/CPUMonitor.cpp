/*
 * Turns cumulative per-processor tick counters into busy fractions between two readings. sample()
 * reads into current_, compares it with previous_ through load(), and then swaps the two buffers
 * so the reading just taken becomes the next baseline.
 */
#include "system/CPUMonitor.h"

#include <utility>

namespace {

// current − previous with wrap-around: a counter that passed 2^32 still gives
// the small number of ticks that elapsed.
double delta(std::int32_t current, std::int32_t previous)
{
    // A counter that wrapped from 2147483640 to −2147483640 gives 16, because the subtraction is
    // done in unsigned 32 bits and read back as signed.
    return double(std::int32_t(std::uint32_t(current) - std::uint32_t(previous)));
}

} // namespace

CPUMonitor::CPUMonitor(KernelCounters counters) : counters_(std::move(counters)) {}

CPULoad CPUMonitor::load(const std::vector<std::int32_t>& previous, const std::vector<std::int32_t>& current)
{
    CPULoad result;
    // Counters come in groups of four; any incomplete group at the end is ignored.
    const size_t n = current.size() / 4;
    // Readings of different lengths cannot be paired, so the result has no cores and an overall of
    // 0.
    if (previous.size() != current.size())
        return result;
    result.perCore.reserve(n);
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t b = 4 * i;
        const double user = delta(current[b], previous[b]);
        const double system = delta(current[b + 1], previous[b + 1]);
        const double idle = delta(current[b + 2], previous[b + 2]);
        const double nice = delta(current[b + 3], previous[b + 3]);
        const double busy = (user + system) + nice;
        const double total = busy + idle;
        double fraction = 0;
        // A processor with no elapsed ticks counts as idle, not as a division by zero.
        if (total > 0) {
            fraction = busy / total;
            // A counter that went backwards can give a negative delta, so the fraction is held
            // within 0…1.
            if (fraction > 1)
                fraction = 1;
            if (fraction < 0)
                fraction = 0;
        }
        result.perCore.push_back(fraction);
        sum += fraction;
    }
    result.overall = n ? sum / double(n) : 0.0;
    return result;
}

CPULoad CPUMonitor::sample()
{
    // previous_ is left untouched, so the next successful read measures from the last good
    // reading.
    if (!counters_.processorTicks(current_))
        return CPULoad::zero();
    CPULoad result;
    // Without a matching baseline, zeros are reported, one per processor, for this tick.
    if (!previous_ || previous_->size() != current_.size()) {
        result.perCore.assign(current_.size() / 4, 0.0);
    } else {
        result = load(*previous_, current_);
    }
    // Swap buffers so neither side allocates on later ticks.
    if (!previous_)
        previous_.emplace();
    // The old baseline's buffer becomes current_ and is overwritten on the next read.
    previous_->swap(current_);
    return result;
}
