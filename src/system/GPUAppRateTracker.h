#pragma once
// Turns accumulated graphics time per process into milliseconds of graphics
// time per second since the previous call.

#include <cstdint>
#include <optional>
#include <unordered_map>

struct GPUAppRateTracker {
    using Times = std::unordered_map<std::int64_t, double>; // pid → nanoseconds

    Times previous;
    std::optional<double> previousAt; // seconds

    // Always remembers current and now. Processes new since the last call, or
    // whose time did not grow, get no entry; so does everything on the first
    // call or when no time passed.
    Times rates(const Times& current, double now);
};
