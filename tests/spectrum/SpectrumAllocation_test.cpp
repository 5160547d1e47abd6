// A tick that changes no pixel must cost almost nothing: once warm, the
// spectrum's ticks allocate nothing in any style (the analyses, the rows, the
// peaks, the waterfall history and the visible-change test reuse their storage).

#include "AllocationCounter.h"
#include "SpectrumTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(SpectrumAllocation, SteadyTicksAllocateNothing)
{
    measuretest::Env env;
    AudioSpectrumSettings settings(*env.defaults);
    settings.setInputEnabled(true);
    AudioSpectrumModule m(AudioSpectrumModule::Dependencies{
        .settings = &settings,
        .now = env.clock.function(),
    });
    // A block of a tone in every analysis, as the captures would leave it.
    const std::vector<float> tone = audiotest::sine(1000, 0.1, 48000, 16384);
    for (int i = 0; i < 3; ++i)
        m.analysis(i).append(tone);

    const std::pair<SpectrumStyle, int> cases[] = {
        {SpectrumStyle::bars, 8}, {SpectrumStyle::leds, 24}, {SpectrumStyle::graph, 48}, {SpectrumStyle::needle, 8},
        {SpectrumStyle::waterfall, 8},
    };
    for (const auto& [style, bands] : cases) {
        settings.setStyle(style);
        settings.setBandCount(bands);
        // Warm: sizes settled, auto-gain and peaks steady, the waterfall paused.
        for (int i = 0; i < 600; ++i) {
            env.clock.now += 1.0 / 24;
            m.tick();
        }
        long allocated = 0;
        {
            zvtest::CountAllocations counter;
            for (int i = 0; i < 48; ++i) {
                env.clock.now += 1.0 / 24;
                m.tick();
            }
            allocated = counter.count();
        }
        EXPECT_EQ(allocated, 0) << SpectrumOptions::rawValue(style).toStdString();
    }
}

} // namespace
