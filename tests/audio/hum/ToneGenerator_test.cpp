#include "audio/hum/ToneGenerator.h"
#include "audio/AudioTap.h"
#include "platform/Dsp.h"
#include "platform/PulseContext.h"

#include "TestSupport.h"
#include "audio/AudioTestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace audiotest;
using namespace std::chrono_literals;
using Mode = ToneGenerator::Mode;

namespace {

std::vector<float> renderMode(ToneGenerator& g, Mode mode, std::size_t frames)
{
    // Without a stream the mode only reaches the renderer through play();
    // an unreachable server leaves the generator idle with the mode set.
    g.play(mode);
    std::vector<float> out(frames);
    g.render(out.data(), frames);
    return out;
}

std::shared_ptr<PulseContext> noServer()
{
    return std::make_shared<PulseContext>(unreachableServer());
}

std::string firstSinkInput()
{
    const auto lines = pactl({"list", "short", "sink-inputs"}).split('\n');
    return lines.isEmpty() ? std::string() : lines.first().section('\t', 0, 0).toStdString();
}

} // namespace

TEST(ToneGenerator, StartsIdleAndStopTouchesNothingWhenIdle)
{
    ToneGenerator g(noServer());
    EXPECT_EQ(g.mode(), Mode::off);
    EXPECT_FALSE(g.running());
    EXPECT_EQ(g.freq.load(), 220.0);
    EXPECT_EQ(g.amp.load(), 0.18);
    EXPECT_EQ(g.sampleRate(), 48000.0);
    g.stop();
    EXPECT_EQ(g.mode(), Mode::off);
    EXPECT_FALSE(g.running());
}

TEST(ToneGenerator, RateOfZeroFallsBackTo48k)
{
    EXPECT_EQ(ToneGenerator::rateFor(0), 48000.0);
    EXPECT_EQ(ToneGenerator::rateFor(-1), 48000.0);
    EXPECT_EQ(ToneGenerator::rateFor(44100), 44100.0);
}

// A stream that cannot connect is a failed start: idle, with the mode kept.
TEST(ToneGenerator, FailedStartLeavesItIdleWithTheModeSet)
{
    ToneGenerator g(noServer());
    g.play(Mode::tone);
    QCoreApplication::processEvents();
    EXPECT_FALSE(g.running());
    EXPECT_EQ(g.mode(), Mode::tone);
    EXPECT_EQ(g.sampleRate(), 48000.0);
    g.play(Mode::off);
    EXPECT_EQ(g.mode(), Mode::off);
}

// A server that takes the connection and never answers: play() returns at
// once (it used to wait for the connection, then the sink, then the stream),
// and the start fails quietly at the connection's deadline; the next play()
// tries again.
TEST(ToneGenerator, SilentServerNeverHoldsUpPlay)
{
    SilentServer server;
    ASSERT_FALSE(server.address().empty());
    auto ctx = std::make_shared<PulseContext>(server.address(), 300ms);
    ToneGenerator g(ctx);
    const auto t0 = std::chrono::steady_clock::now();
    g.play(Mode::tone);
    // A hang check, not a speed measure: the old wait lasted seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(g.mode(), Mode::tone);
    EXPECT_FALSE(g.running());
    ASSERT_TRUE(zvtest::waitUntil([&] { return ctx->state() == PulseContext::State::failed; }, 3s));
    QCoreApplication::processEvents();
    EXPECT_FALSE(g.running());
    EXPECT_EQ(g.mode(), Mode::tone);
    g.play(Mode::pink); // a new attempt, which again returns at once
    EXPECT_EQ(g.mode(), Mode::pink);
    g.stop();
    EXPECT_EQ(g.mode(), Mode::off);
}

// 1000 Hz at 48 kHz: 0.1309 rad per sample, one wrap about every 48 samples.
TEST(ToneGenerator, SineAdvancesAndWrapsThePhase)
{
    ToneGenerator g(noServer());
    g.freq = 1000;
    const auto first = renderMode(g, Mode::tone, 1);
    EXPECT_EQ(first[0], 0.0f); // sin(0)
    EXPECT_NEAR(g.phase(), 2 * std::numbers::pi * 1000 / 48000, 1e-12);
    EXPECT_NEAR(g.phase(), 0.1309, 1e-4);

    int wraps = 0;
    double before = g.phase();
    std::vector<float> out(1);
    float peak = 0;
    for (int i = 0; i < 4800; ++i) {
        g.render(out.data(), 1);
        peak = std::max(peak, std::fabs(out[0]));
        if (g.phase() < before)
            ++wraps;
        before = g.phase();
        ASSERT_LE(g.phase(), 2 * std::numbers::pi + 1e-9);
    }
    EXPECT_NEAR(wraps, 100, 1);
    EXPECT_NEAR(peak, 0.18f, 1e-3);
}

TEST(ToneGenerator, NonFiniteLevelOrFrequencyPlaysSilence)
{
    for (Mode mode : {Mode::tone, Mode::pink}) {
        for (double level : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
            ToneGenerator g(noServer());
            g.amp = level;
            const auto out = renderMode(g, mode, 2000);
            for (float s : out)
                ASSERT_EQ(s, 0.0f) << int(mode) << " " << level;
        }
    }
    // A frequency that is not a number silences the tone without breaking the phase.
    ToneGenerator g(noServer());
    g.freq = std::numeric_limits<double>::quiet_NaN();
    for (float s : renderMode(g, Mode::tone, 100))
        ASSERT_EQ(s, 0.0f);
    EXPECT_TRUE(std::isfinite(g.phase()));
    g.freq = 440;
    std::vector<float> out(200);
    g.render(out.data(), out.size());
    EXPECT_GT(rms(out.data(), out.size()), 0.1);
}

// The noise sequence starts from a fixed seed: identical on every run, and
// its first value is the xorshift of the seed through the filter.
TEST(ToneGenerator, PinkNoiseIsTheSameOnEveryRun)
{
    ToneGenerator a(noServer()), b(noServer());
    const auto x = renderMode(a, Mode::pink, 4096);
    const auto y = renderMode(b, Mode::pink, 4096);
    EXPECT_EQ(x, y);

    std::uint64_t r = 0x9e3779b97f4a7c15ull;
    r ^= r << 13;
    r ^= r >> 7;
    r ^= r << 17;
    const double white = double(std::int64_t(r)) * 0x1p-63;
    const double pink = (0.0555179 + 0.0750759 + 0.153852 + 0.3104856 + 0.5329522 - 0.016898 + 0.5362) * white;
    const double scale = 1.0 / (9.5 * ToneGenerator::pinkTopLevel);
    EXPECT_FLOAT_EQ(x[0], float(pink * scale * 0.18));

    // Scales linearly with the level.
    ToneGenerator c(noServer());
    c.amp = 0.36;
    const auto z = renderMode(c, Mode::pink, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(z[i], 2 * x[i], 1e-6);
}

// Power density falls by about 3 dB per octave from 100 Hz to 6.4 kHz.
TEST(ToneGenerator, PinkNoiseFallsThreeDecibelsPerOctave)
{
    ToneGenerator g(noServer());
    const std::size_t n = 8192, blocks = 256;
    const auto noise = renderMode(g, Mode::pink, n * blocks);
    const auto levels = octaveLevels(noise.data(), blocks, 13, 48000.0, 100, 6400);
    EXPECT_NEAR(slopePerStep(levels), -3.0, 0.5);
    for (std::size_t i = 1; i < levels.size(); ++i)
        EXPECT_NEAR(levels[i] - levels[i - 1], -3.0, 1.0) << "octave " << i;
}

// At the hum finder's top level the noise peak stays inside full scale for
// ten minutes of the sequence; anything louder is clamped, never beyond ±1.
TEST(ToneGenerator, PinkNoiseStaysWithinFullScale)
{
    ToneGenerator g(noServer());
    g.amp = ToneGenerator::pinkTopLevel;
    g.play(Mode::pink);
    std::vector<float> out(48000);
    float peak = 0;
    for (int second = 0; second < 600; ++second) {
        g.render(out.data(), out.size());
        peak = std::max(peak, Dsp::maxMagnitude(out.data(), out.size()));
    }
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, 0.5f); // still uses most of the range

    g.amp = 5.0;
    int clipped = 0;
    g.render(out.data(), out.size());
    for (float s : out) {
        ASSERT_LE(std::fabs(s), 1.0f);
        clipped += std::fabs(s) == 1.0f;
    }
    EXPECT_GT(clipped, 0);
}

// 1000 Hz at 0.18 played to the default sink reads back from its monitor
// at 1000 ± 0.5 Hz with an RMS of 0.18/√2.
TEST(ToneGenerator, PlaysATonePeopleCanMeasure)
{
    ZV_REQUIRE_SERVICE("pulse");
    const QString sink = envString("ZV_OUTPUT_SINK", "zv_output");
    const int rate = deviceRate(QStringLiteral("sinks"), sink);

    // Once the connection knows the default sink, the tone plays at its rate.
    PulseContext::shared()->connectAsync([](bool) {});
    ASSERT_TRUE(zvtest::waitUntil([] { return PulseContext::shared()->knownDefaultSinkRate().has_value(); }, 5s));
    Collector got;
    AudioTap tap;
    tap.onChannels = [&](AudioChannels chs) { got.add(chs, false); };
    ASSERT_TRUE(tap.start().has_value());

    ToneGenerator g;
    g.freq = 1000;
    g.amp = 0.18;
    g.play(Mode::tone);
    EXPECT_EQ(g.sampleRate(), double(rate));
    ASSERT_TRUE(zvtest::waitUntil([&] { return g.running(); }, 5s));
    EXPECT_EQ(lineCount(pactl({"list", "short", "sink-inputs"})), 1);
    // Until more than a second of the tone came back: the capture records a
    // while before the tone reaches the sink, and where this process was
    // too slow to feed the stream the server played gaps, which would read
    // as a lower pitch and level. The tone is measured between them.
    const auto heard = [&](int c) { return steadyTone(got.channel(c), rate).seconds > 1.2; };
    ASSERT_TRUE(zvtest::waitUntil([&] { return heard(0) && heard(1); }, 30s));
    g.stop();
    tap.stop();
    EXPECT_FALSE(g.running());
    EXPECT_EQ(g.mode(), Mode::off);
    EXPECT_TRUE(zvtest::waitUntil([] { return lineCount(pactl({"list", "short", "sink-inputs"})) == 0; }, 3s));

    for (int c = 0; c < 2; ++c) {
        const Tone tone = steadyTone(got.channel(c), rate);
        ASSERT_GT(tone.seconds, 1.0) << c;
        EXPECT_NEAR(tone.hz, 1000.0, 0.5) << c;
        EXPECT_NEAR(dB(rms(tone.samples.data(), tone.samples.size())), dB(0.18 / std::sqrt(2.0)), 0.1) << c;
    }
}

// Switching between noise and tone keeps the same stream; the tone then
// follows a new frequency.
TEST(ToneGenerator, SwitchingModesKeepsTheStream)
{
    ZV_REQUIRE_SERVICE("pulse");
    ToneGenerator g;
    g.play(Mode::pink);
    ASSERT_TRUE(zvtest::waitUntil([&] { return g.running(); }, 5s));
    const std::string stream = firstSinkInput();
    ASSERT_FALSE(stream.empty());

    Collector got;
    AudioTap tap;
    tap.onChannels = [&](AudioChannels chs) { got.add(chs, false); };
    // The capture's own rate: the sink's once known, else 48000.
    const auto captureRate = tap.start();
    ASSERT_TRUE(captureRate.has_value());
    const int rate = int(*captureRate);
    g.freq = 700;
    g.play(Mode::tone);
    EXPECT_TRUE(g.running());
    EXPECT_EQ(g.mode(), Mode::tone);
    EXPECT_EQ(firstSinkInput(), stream);
    EXPECT_EQ(lineCount(pactl({"list", "short", "sink-inputs"})), 1);

    // A null sink can hand a new monitor stream its first data late: wait
    // for the tone itself, after the noise.
    ASSERT_TRUE(zvtest::waitUntil([&] { return steadyTone(got.channel(0), rate).seconds > 0.375; }, 30s));
    const Tone before = steadyTone(got.channel(0), rate);
    EXPECT_NEAR(before.hz, 700.0, 2.0);

    // What arrives after the change begins with the old tone still on its
    // way (more of it the slower this process reads): the new tone is the
    // runs from the first one at another pitch on.
    const std::size_t mark = got.channel(0).size();
    g.freq = 1400;
    Tone after;
    const auto heardAfter = [&] {
        const auto all = got.channel(0);
        const std::vector<float> x(all.begin() + std::ptrdiff_t(mark), all.end());
        const std::vector<ToneRun> runs = toneRuns(x);
        const auto changed = std::find_if(runs.begin(), runs.end(), [&](const ToneRun& r) {
            return std::fabs(r.hz(rate) - before.hz) > 0.05 * before.hz;
        });
        after = measureTone(x, {changed, runs.end()}, rate);
        return after.seconds > 0.375;
    };
    ASSERT_TRUE(zvtest::waitUntil(heardAfter, 30s)) << after.seconds << " s of another pitch";
    EXPECT_NEAR(after.hz, 1400.0, 2.0);

    g.play(Mode::off);
    tap.stop();
    EXPECT_FALSE(g.running());
    EXPECT_TRUE(zvtest::waitUntil([] { return lineCount(pactl({"list", "short", "sink-inputs"})) == 0; }, 3s));
}
