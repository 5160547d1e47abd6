// The meters run on every timer tick and their appends on the capture thread:
// once warm, neither may allocate.

#include "audio/AudioAnalyzer.h"
#include "audio/levels/LoudnessMeter.h"
#include "audio/musician/PitchDetector.h"

#include "Signals.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

namespace {

using zvtest::CountAllocations;

TEST(Allocation, WarmUpdatesAndAppendsAllocateNothing)
{
    const std::vector<std::vector<float>> block = {signals::noise(0.1, 480, 1), signals::noise(0.1, 480, 2)};
    LoudnessMeter meter;
    for (int i = 0; i < 900; ++i) // 9 s: the rings have wrapped several times
        meter.append(block);
    meter.loudness();
    meter.spl(100.0);

    PitchDetector pitch;
    const std::vector<float> tone = signals::sine(440.0, 0.3, 48000.0, 512);
    for (int i = 0; i < 40; ++i)
        pitch.append(tone);
    ASSERT_TRUE(pitch.pitch());

    CountAllocations counter;
    for (int tick = 0; tick < 50; ++tick) {
        for (int i = 0; i < 10; ++i)
            meter.append(block);
        pitch.append(tone);
        meter.loudness();
        meter.spl(100.0);
        pitch.pitch();
    }
    EXPECT_EQ(counter.count(), 0);
}

// The capture thread's append: the ring is written in place, whatever the
// delivery's size, once it has its storage.
TEST(Allocation, AnalyserAppendsAllocateNothing)
{
    AudioAnalyzer analyzer;
    analyzer.configure(16384);
    const std::vector<float> small = signals::sine(440.0, 0.3, 48000.0, 480);
    const std::vector<float> fragment = signals::sine(440.0, 0.3, 48000.0, 4096);
    const std::vector<float> huge = signals::sine(440.0, 0.3, 48000.0, 60000);
    analyzer.append(small);

    CountAllocations counter;
    for (int i = 0; i < 200; ++i) {
        analyzer.append(small);
        analyzer.append(fragment);
        if (i % 50 == 0)
            analyzer.append(huge);
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
