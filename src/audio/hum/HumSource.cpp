/*
 * Picks a one-sentence cause for a hum from its frequency. Near-multiples of the mains frequency
 * are checked first, then plain frequency bands.
 */
#include "audio/hum/HumSource.h"

#include <cmath>

namespace HumSource {

std::string guess(double hz)
{
    // The 50 Hz family is tried first: 300 Hz fits both and counts as 50.
    for (int mains : {50, 60}) {
        for (int k = 1; k <= 6; ++k) {
            // This matches within 2.5 Hz of harmonics 1 to 6. For example, 118 Hz misses every 50
            // Hz multiple (the nearest are 100 and 150) but matches 60 × 2 = 120.
            if (std::abs(hz - double(k * mains)) < 2.5)
                return "AC mains hum \u2014 likely a ground loop or power supply ("
                    + std::to_string(mains) + " Hz and its harmonics)";
        }
    }
    if (hz < 40.0)
        return "Subsonic rumble \u2014 HVAC or structural vibration";
    if (hz < 120.0)
        return "Low hum \u2014 power, a transformer, or a motor";
    if (hz < 500.0)
        return "A fan, motor, or HVAC system";
    if (hz < 2000.0)
        return "Mechanical or electronic buzz";
    return "Coil whine or a high-pitched electronic source";
}

} // namespace HumSource
