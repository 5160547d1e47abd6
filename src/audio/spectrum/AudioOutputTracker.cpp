/*
 * Keeps, for each pid, the last poll time it was playing, plus the set playing in the latest poll;
 * update refreshes and prunes the map, and entries filters and orders it.
 */
#include "audio/spectrum/AudioOutputTracker.h"

#include <algorithm>

namespace {
// Strict comparison: a pid last heard at 10.0 still counts at 24.9 and drops at 25.0.
bool recent(double at, double now) { return now - at < AudioOutputTracker::keepSeconds; }
} // namespace

void AudioOutputTracker::update(const std::set<std::int64_t>& activePids, double now)
{
    active_ = activePids;
    for (std::int64_t pid : activePids)
        lastActiveAt_[pid] = now;
    std::erase_if(lastActiveAt_, [now](const auto& kv) { return !recent(kv.second, now); });
}

std::vector<AudioOutputTracker::Entry> AudioOutputTracker::entries(double now) const
{
    std::vector<Entry> out;
    for (const auto& [pid, at] : lastActiveAt_)
        if (recent(at, now))
            out.push_back({pid, active_.contains(pid), at});
    // stable_sort keeps the map's ascending pid order among entries with equal state and time.
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.isActive != b.isActive)
            return a.isActive;
        return a.lastActiveAt > b.lastActiveAt;
    });
    return out;
}
