#pragma once
// The process list of a system module's popover: fetched when the popover
// opens and then at most once per cadence while it stays open, never two
// fetches at once. Shared by the processor and memory modules.

#include "system/ProcessSampler.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class TopAppsSampler {
public:
    using Fetch = std::function<void(ProcMetric, int, ProcessSampler::Completion)>;

    // Empty fetch and clock take ProcessSampler::top and a monotonic clock.
    TopAppsSampler(ProcMetric metric, Fetch fetch, std::function<double()> now, double cadence);

    // Starts a fetch of the top `count` processes unless one is in flight or,
    // without force, the last one began less than the cadence ago. deliver
    // runs with the list unless owner is gone by then.
    void sample(bool force, int count, QObject* owner, std::function<void(std::vector<ProcStat>)> deliver);

    bool inFlight() const { return inFlight_; }

    // Seconds on a monotonic clock.
    static double monotonicSeconds();

private:
    ProcMetric metric_;
    Fetch fetch_;
    std::function<double()> now_;
    double cadence_;
    bool inFlight_ = false;
    std::optional<double> lastAt_; // absent: the distant past
};
