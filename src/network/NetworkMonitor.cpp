/*
 * Rates are the differences between two counter walks divided by the seconds between them, and the
 * session totals add up those same differences.
 */
#include "network/NetworkMonitor.h"

#include <ctime>

double NetworkMonitor::wallClock()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

NetworkMonitor::NetworkMonitor(NetCounters counters, std::function<double()> clock)
    : source_(std::move(counters)), clock_(clock ? std::move(clock) : wallClock)
{
}

std::map<QString, NetworkMonitor::Counters> NetworkMonitor::counters()
{
    std::map<QString, Counters> result;
    // A failed read lists no interfaces, so the next successful read finds every interface new and
    // reports it at zero.
    if (!source_.read(entries_))
        return result;
    for (const NetCounters::Entry& e : entries_)
        result[e.name] = Counters{e.received, e.sent};
    return result;
}

NetworkMonitor::Samples NetworkMonitor::sample()
{
    const double now = clock_();
    std::map<QString, Counters> current = counters();
    Samples samples;
    // A clock that stood still or went back gives no time span, so this call reports zeros instead
    // of dividing by zero or a negative number.
    if (primed_ && lastTime_ < now) {
        const double dt = now - lastTime_;
        for (const auto& [name, c] : current) {
            const auto prev = last_.find(name);
            if (prev == last_.end()) {
                // An interface new since the last walk has no baseline and reports zero.
                samples.emplace(name, NetSample{});
                continue;
            }
            // A counter that went down (interface re-created) restarts from its new value.
            const std::uint64_t dDown = c.down >= prev->second.down ? c.down - prev->second.down : 0;
            const std::uint64_t dUp = c.up >= prev->second.up ? c.up - prev->second.up : 0;
            sessionDown_ += dDown;
            sessionUp_ += dUp;
            // For example, 1,500,000 more bytes received over 0.5 s give 3,000,000 bytes per
            // second.
            samples.emplace(name, NetSample{double(dDown) / dt, double(dUp) / dt});
        }
    } else {
        for (const auto& entry : current)
            samples.emplace(entry.first, NetSample{});
    }
    last_ = std::move(current);
    lastTime_ = now;
    primed_ = true;
    return samples;
}
