#pragma once
// A busy fraction from idle-residency counters: over the time since the
// previous call, the share of time the busiest graphics tile was not idle.

#include "platform/DrmDevices.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

class GPUReport {
public:
    // now in seconds on a monotonic clock. Every call remembers the counters
    // and the time for the next one. None on the first call, when no time
    // passed, or when no counter has an earlier value to compare with.
    std::optional<double> sample(const std::vector<DrmResidency>& counters, double now);

private:
    QHash<QString, double> previous_;
    std::optional<double> previousAt_;
};
