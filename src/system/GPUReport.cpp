/*
 * Turns idle-residency counters, in milliseconds, into a busy fraction by comparing each counter
 * path with its value from the previous call.
 */
#include "system/GPUReport.h"

#include <algorithm>

std::optional<double> GPUReport::sample(const std::vector<DrmResidency>& counters, double now)
{
    QHash<QString, double> old;
    old.swap(previous_);
    const std::optional<double> oldAt = previousAt_;
    for (const DrmResidency& c : counters)
        previous_.insert(c.path, c.idleMs);
    previousAt_ = now;

    if (!oldAt)
        return std::nullopt;
    // Example: 0.5 s elapsed is 500 ms; 400 ms more idle gives a busy share of 1 − 400/500 = 0.2.
    const double elapsedMs = (now - *oldAt) * 1000.0;
    // Also rejects NaN.
    if (!(elapsedMs > 0))
        return std::nullopt;
    std::optional<double> busiest;
    for (const DrmResidency& c : counters) {
        const auto it = old.constFind(c.path);
        if (it == old.constEnd())
            continue;
        const double idle = c.idleMs - it.value();
        if (idle < 0)
            continue; // the counter restarted
        const double busy = std::clamp(1.0 - idle / elapsedMs, 0.0, 1.0);
        busiest = std::max(busiest.value_or(0.0), busy);
    }
    return busiest;
}
