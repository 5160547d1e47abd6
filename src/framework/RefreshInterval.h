#pragma once
// A refresh timer's interval in seconds as a timer may use it. Intervals come
// from settings files a user may edit or import: zero, negative, infinite and
// not-a-number values are unusable (the caller falls back), and the rest is
// held between a tenth of a second and a day, so that no timer spins and the
// milliseconds always fit a timer.

#include <cmath>
#include <optional>

namespace RefreshInterval {

inline constexpr double minimumSeconds = 0.1;
inline constexpr double maximumSeconds = 86'400;

inline std::optional<double> usable(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return std::fmin(std::fmax(seconds, minimumSeconds), maximumSeconds);
}

} // namespace RefreshInterval
