/*
 * Turns cumulative per-process totals into rates per second of elapsed time, keyed by process id,
 * using the totals and time from the previous call.
 */
#include "system/GPUAppRateTracker.h"

#include <utility>

GPUAppRateTracker::Times GPUAppRateTracker::rates(const Times& current, double now)
{
    // The baseline is replaced before any check, so a first call or a non-advancing clock still
    // sets up the next one.
    const Times old = std::exchange(previous, current);
    const std::optional<double> oldAt = std::exchange(previousAt, now);
    Times out;
    if (!oldAt)
        return out;
    const double dt = now - *oldAt;
    if (!(dt > 0))
        return out;
    for (const auto& [pid, ns] : current) {
        const auto it = old.find(pid);
        if (it == old.end())
            continue;
        // New processes have no baseline and are skipped; totals that did not rise give no entry.
        const double d = ns - it->second;
        if (d > 0)
            out[pid] = d / dt / 1'000'000.0;
    }
    return out;
}
