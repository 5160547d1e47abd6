/*
 * Table-driven check of HumSource::guess, which turns a frequency into the sentence that names its
 * likely source. A frequency within 2.5 Hz of a multiple of 50 or 60 Hz names mains hum. When both
 * families match, 50 Hz is named. Anything else falls into fixed bands by frequency.
 */
#include "audio/hum/HumSource.h"

#include <gtest/gtest.h>

namespace {

const std::string mains50 = "AC mains hum \xE2\x80\x94 likely a ground loop or power supply (50 Hz and its harmonics)";
const std::string mains60 = "AC mains hum \xE2\x80\x94 likely a ground loop or power supply (60 Hz and its harmonics)";
const std::string subsonic = "Subsonic rumble \xE2\x80\x94 HVAC or structural vibration";
const std::string lowHum = "Low hum \xE2\x80\x94 power, a transformer, or a motor";
const std::string fan = "A fan, motor, or HVAC system";
const std::string buzz = "Mechanical or electronic buzz";
const std::string whine = "Coil whine or a high-pitched electronic source";

// Worked cases: 149 is 1 Hz from 150 (3 × 50) and counts as mains. 52.5 is exactly 2.5 from 50,
// and the strict limit sends it to a band. 300 is both 6 × 50 and 5 × 60, and 50 wins. 122.6 is
// 2.6 from 120 and lands in the fan band. The bands run subsonic below 40, buzz from 500 up to
// just under 2000, and whine from 2000.
TEST(HumSource, NamesMainsFamiliesAndBands)
{
    const struct {
        double hz;
        // The reference binds to the sentences above, and the comparison is on exact text.
        const std::string& sentence;
    } cases[] = {
        // 50 Hz family and its harmonics within 2.5 Hz (strict).
        {50.0, mains50}, {100.0, mains50}, {149.0, mains50}, {302.0, mains50}, {47.6, mains50},
        {52.4, mains50}, {252.4, mains50}, {297.6, mains50},
        // 60 Hz family.
        {60.0, mains60}, {120.0, mains60}, {181.0, mains60}, {360.0, mains60}, {57.6, mains60},
        // Both families: 50 wins.
        {300.0, mains50},
        // Just outside the tolerance falls into the bands.
        {52.5, lowHum}, {47.5, lowHum}, {362.5, fan}, {420.0, fan}, {350.0, fan},
        // Bands.
        {35.0, subsonic}, {0.0, subsonic}, {39.99, subsonic}, {40.0, lowHum}, {117.0, lowHum}, {122.6, fan},
        {80.0, lowHum}, {500.0, buzz}, {1000.0, buzz}, {1999.9, buzz}, {2000.0, whine}, {15000.0, whine},
    };
    // The frequency is streamed into any failure so the row can be found.
    for (const auto& c : cases)
        EXPECT_EQ(HumSource::guess(c.hz), c.sentence) << c.hz << " Hz";
}

} // namespace
