// A tick that changes no pixel must cost almost nothing: once warm, the
// spectrum's ticks allocate nothing in any style (the analyses, the rows, the
// peaks, the waterfall history and the visible-change test reuse their storage),
// nor when they take in what the sound server captured.

#include "AllocationCounter.h"
#include "SpectrumTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <cmath>

using namespace std::chrono_literals;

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

// Sound flowing while the picture stays (a gain far below the tone lights
// nothing): the ticks take in, mix down and analyse each delivery in kept storage.
TEST(SpectrumAllocation, TicksTakingInCapturedSoundAllocateNothing)
{
    ZV_REQUIRE_SERVICE("pulse");
    measuretest::Env env;
    AudioSpectrumSettings settings(*env.defaults);
    settings.setStyle(SpectrumStyle::leds);
    settings.setAutoGain(false);
    settings.setGainDb(-200);
    // The list of playing applications is asked once a second, not per tick.
    std::vector<double> appPolls;
    appPolls.reserve(4096);
    AudioSpectrumModule m(AudioSpectrumModule::Dependencies{
        .settings = &settings,
        .makePlayingApps = [&] { return std::make_unique<spectrumtest::ScriptedPlayingApps>(&appPolls); },
    });
    const int rate = 48000;
    measuretest::Player player(measuretest::outputSink(), audiotest::sine(996, 0.1, rate, 30 * rate, 2), rate, 2);

    const std::pair<const char*, ChannelMode> cases[] = {{"stereo", ChannelMode::stereo}, {"mono", ChannelMode::mono}};
    for (const auto& [what, mode] : cases) {
        settings.setChannelMode(mode);
        m.startEmbedded();
        // Warm on the module's own ticks until deliveries flow and sizes settle.
        ASSERT_TRUE(zvtest::waitUntil([&] { return m.capture().deliveries() > 24; }, 10s)) << what;
        // Then the test ticks by hand, about as often as the timer would.
        long allocated = 0;
        const std::uint64_t delivered = m.capture().deliveries();
        const int drawn = m.redraws();
        {
            zvtest::CountAllocations counter;
            for (int i = 0; i < 48; ++i) {
                QThread::msleep(42);
                m.tick();
            }
            allocated = counter.count();
        }
        EXPECT_GT(m.capture().deliveries(), delivered + 24) << what << ": the ticks took sound in";
        EXPECT_EQ(m.redraws(), drawn) << what << ": the picture stayed";
        EXPECT_EQ(allocated, 0) << what;
        m.stop();
    }
}

} // namespace
