#pragma once
// Turns the per-interface byte counters into per-interface rates and keeps
// the byte totals since the monitor was created. The first sample primes the
// monitor and reports zeros; every later one reports the rates since the
// previous call. Loopback interfaces are never listed.

#include "network/NetSample.h"
#include "platform/NetCounters.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class NetworkMonitor {
public:
    using Samples = std::map<QString, NetSample>;

    // counters: the kernel's counters (this machine's by default);
    // clock: wall-clock seconds (the system clock by default).
    explicit NetworkMonitor(NetCounters counters = NetCounters(), std::function<double()> clock = {});

    // The interfaces found by this call's counter walk, each with its rates.
    Samples sample();

    bool primed() const { return primed_; }
    double lastTime() const { return lastTime_; }
    std::uint64_t sessionDown() const { return sessionDown_; }
    std::uint64_t sessionUp() const { return sessionUp_; }

    static double wallClock();

private:
    struct Counters {
        std::uint64_t down = 0;
        std::uint64_t up = 0;
    };
    // The counter walk: cumulative counters by interface name.
    std::map<QString, Counters> counters();

    NetCounters source_;
    std::function<double()> clock_;
    std::vector<NetCounters::Entry> entries_; // reused by every walk

    std::map<QString, Counters> last_;
    double lastTime_ = 0;
    bool primed_ = false;
    std::uint64_t sessionDown_ = 0;
    std::uint64_t sessionUp_ = 0;
};
