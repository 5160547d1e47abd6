#pragma once
// Which processes played in the latest poll, and which played within the 15
// seconds before it: the last time each process was heard playing.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class AudioOutputTracker {
public:
    struct Entry {
        std::int64_t pid = 0;
        bool isActive = false;   // playing in the latest poll
        double lastActiveAt = 0; // seconds
    };

    static constexpr double keepSeconds = 15.0;

    // The processes playing at time now (seconds). Forgets every process last
    // heard keepSeconds or more before now.
    void update(const std::set<std::int64_t>& activePids, double now);
    // The processes heard less than keepSeconds before now: the playing ones
    // first, then the others, each group latest first, ties by process id.
    std::vector<Entry> entries(double now) const;

    bool empty() const { return lastActiveAt_.empty(); }

private:
    std::map<std::int64_t, double> lastActiveAt_;
    std::set<std::int64_t> active_;
};
