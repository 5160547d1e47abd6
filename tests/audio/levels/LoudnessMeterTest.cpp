#include "audio/levels/LoudnessMeter.h"

#include "audio/Signals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Channels = std::vector<std::vector<float>>;

// Appends the channels in capture-sized deliveries, calling probe after each.
void feed(LoudnessMeter& m, const Channels& channels, std::size_t chunk = 480,
          const std::function<void(std::size_t samplesSoFar)>& probe = {})
{
    const std::size_t n = channels.at(0).size();
    for (std::size_t at = 0; at < n; at += chunk) {
        const std::size_t len = std::min(chunk, n - at);
        Channels part;
        for (const auto& c : channels)
            part.emplace_back(c.begin() + std::ptrdiff_t(at), c.begin() + std::ptrdiff_t(at + len));
        m.append(part);
        if (probe)
            probe(at + len);
    }
}

Channels stereo(const std::vector<float>& both) { return {both, both}; }

// A 1 kHz sine whose level switches between two values every `first` / `second` seconds.
std::vector<float> alternating(double rate, double seconds, double firstDb, double firstSeconds,
                               double secondDb, double secondSeconds)
{
    std::vector<float> out = signals::sine(1000.0, 1.0, rate, std::size_t(rate * seconds));
    const double period = firstSeconds + secondSeconds;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = std::fmod(double(i) / rate, period);
        out[i] *= float(signals::dbToAmplitude(t < firstSeconds ? firstDb : secondDb));
    }
    return out;
}

TEST(LoudnessMeter, FloorsBeforeAudioAndInSilence)
{
    LoudnessMeter m;
    EXPECT_FALSE(m.hasReceivedAudio());
    auto l = m.loudness();
    EXPECT_EQ(l.momentary, -70.0);
    EXPECT_EQ(l.shortTerm, -70.0);
    EXPECT_EQ(l.peak, -120.0);
    auto s = m.spl(100.0);
    EXPECT_EQ(s.slow, 0.0);
    EXPECT_EQ(s.fast, 0.0);

    feed(m, stereo(std::vector<float>(48000, 0.0f)));
    EXPECT_TRUE(m.hasReceivedAudio());
    l = m.loudness();
    EXPECT_EQ(l.momentary, -70.0);
    EXPECT_EQ(l.shortTerm, -70.0);
    EXPECT_EQ(l.peak, -120.0);
    s = m.spl(100.0);
    EXPECT_EQ(s.slow, 0.0);
    EXPECT_EQ(s.fast, 0.0);

    // Very quiet but not silent: the -70 floor holds.
    LoudnessMeter quiet;
    feed(quiet, stereo(signals::sine(1000.0, 1e-5, 48000.0, 48000)));
    l = quiet.loudness();
    EXPECT_EQ(l.momentary, -70.0);
    EXPECT_EQ(l.shortTerm, -70.0);
    EXPECT_NEAR(l.peak, -100.0, 0.01);
}

TEST(LoudnessMeter, StereoSinesReadTheirLevel)
{
    const struct {
        double rate, dbfs;
    } cases[] = {{48000.0, -23.0}, {48000.0, -33.0}, {44100.0, -23.0}, {44100.0, -33.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dbfs << " dBFS at " << c.rate);
        LoudnessMeter m;
        m.setSampleRate(c.rate);
        const std::size_t n = std::size_t(c.rate * 4.0);
        feed(m, stereo(signals::sine(1000.0, signals::dbToAmplitude(c.dbfs), c.rate, n)));
        const auto l = m.loudness();
        EXPECT_NEAR(l.momentary, c.dbfs, 0.1);
        EXPECT_NEAR(l.shortTerm, c.dbfs, 0.1);
        EXPECT_NEAR(l.peak, c.dbfs, 0.01);
    }
}

TEST(LoudnessMeter, EarlyWindowsUseWhatIsThere)
{
    LoudnessMeter m;
    feed(m, stereo(signals::sine(1000.0, signals::dbToAmplitude(-23.0), 48000.0, 9600))); // 0.2 s
    const auto l = m.loudness();
    EXPECT_NEAR(l.momentary, -23.0, 0.1);
    EXPECT_NEAR(l.shortTerm, -23.0, 0.1);
}

TEST(LoudnessMeter, AlternatingLevelsReadConstant)
{
    const double rate = 48000.0;
    // Short-term: 1.34 s at -20 dBFS, 1.66 s at -30 dBFS; every 3-s window holds one period.
    {
        LoudnessMeter m;
        int probes = 0;
        feed(m, stereo(alternating(rate, 15.0, -20.0, 1.34, -30.0, 1.66)), 2400, [&](std::size_t done) {
            if (done < std::size_t(rate * 3.0))
                return;
            ++probes;
            ASSERT_NEAR(m.loudness().shortTerm, -23.0, 0.1) << double(done) / rate << " s";
        });
        EXPECT_GT(probes, 200);
    }
    // Momentary: 0.18 s at -20 dBFS, 0.22 s at -30 dBFS.
    {
        LoudnessMeter m;
        int probes = 0;
        feed(m, stereo(alternating(rate, 8.0, -20.0, 0.18, -30.0, 0.22)), 480, [&](std::size_t done) {
            if (done < std::size_t(rate * 3.0))
                return;
            ++probes;
            ASSERT_NEAR(m.loudness().momentary, -23.0, 0.1) << double(done) / rate << " s";
        });
        EXPECT_GT(probes, 400);
    }
}

TEST(LoudnessMeter, ChannelsAreSummedWithWeightOne)
{
    const std::vector<float> fullScale = signals::sine(1000.0, 1.0, 48000.0, 48000 * 3);
    const std::vector<float> silent(fullScale.size(), 0.0f);

    LoudnessMeter oneSide;
    feed(oneSide, {fullScale, silent});
    auto l = oneSide.loudness();
    EXPECT_NEAR(l.momentary, -3.0, 0.1);
    EXPECT_NEAR(l.shortTerm, -3.0, 0.1);
    EXPECT_NEAR(l.peak, 0.0, 0.01);

    LoudnessMeter otherSide;
    feed(otherSide, {silent, fullScale});
    EXPECT_NEAR(otherSide.loudness().momentary, -3.0, 0.1);

    LoudnessMeter both;
    feed(both, {fullScale, fullScale});
    l = both.loudness();
    EXPECT_NEAR(l.momentary, 0.0, 0.1);
    EXPECT_NEAR(l.shortTerm, 0.0, 0.1);
}

// libebur128's momentary and short-term loudness of the same interleaved audio.
struct Reference {
    double momentary, shortTerm;
};
Reference ebur128Of(const Channels& ch, double rate, std::size_t frames)
{
    ebur128_state* st = ebur128_init(static_cast<unsigned>(ch.size()), static_cast<unsigned long>(rate), EBUR128_MODE_M | EBUR128_MODE_S);
    std::vector<float> interleaved(frames * ch.size());
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < ch.size(); ++c)
            interleaved[i * ch.size() + c] = ch[c][i];
    ebur128_add_frames_float(st, interleaved.data(), frames);
    Reference r{};
    ebur128_loudness_momentary(st, &r.momentary);
    ebur128_loudness_shortterm(st, &r.shortTerm);
    ebur128_destroy(&st);
    return r;
}

TEST(LoudnessMeter, AgreesWithLibebur128)
{
    const struct {
        const char* what;
        double rate;
        Channels channels;
    } cases[] = {
        {"noise 48k", 48000.0, {signals::noise(0.1, 48000 * 6, 1), signals::noise(0.05, 48000 * 6, 2)}},
        {"noise 44.1k", 44100.0, {signals::noise(0.2, 44100 * 6, 3), signals::noise(0.2, 44100 * 6, 4)}},
        {"music 48k", 48000.0, {signals::music(48000.0, 48000 * 6, 5), signals::music(48000.0, 48000 * 6, 6)}},
        {"music 44.1k mono", 44100.0, {signals::music(44100.0, 44100 * 6, 7)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoudnessMeter m;
        m.setSampleRate(c.rate);
        int probes = 0;
        feed(m, c.channels, 1024, [&](std::size_t done) {
            // Every half second from 3 s on.
            if (done < std::size_t(c.rate * 3.0) || (done / 1024) % std::size_t(c.rate / 2048) != 0)
                return;
            ++probes;
            const Reference ref = ebur128Of(c.channels, c.rate, done);
            const auto l = m.loudness();
            EXPECT_NEAR(l.momentary, ref.momentary, 0.01) << double(done) / c.rate << " s";
            EXPECT_NEAR(l.shortTerm, ref.shortTerm, 0.01) << double(done) / c.rate << " s";
        });
        EXPECT_GE(probes, 6);
    }
}

TEST(LoudnessMeter, PeakCoversTheWholeRingOfEveryChannel)
{
    const double rate = 48000.0;
    std::vector<float> left = signals::sine(1000.0, 0.1, rate, std::size_t(rate * 10.0));
    std::vector<float> right = left;
    // A spike on the right channel 2.95 s before the end: in the ring but long
    // out of the momentary window.
    const std::size_t end = left.size();
    right[end - std::size_t(rate * 2.95)] = 0.5f;
    // A larger one 3.05 s before the end: already dropped from the ring.
    left[end - std::size_t(rate * 3.05)] = -0.9f;

    LoudnessMeter m;
    feed(m, {left, right}, 441);
    const auto l = m.loudness();
    EXPECT_NEAR(l.peak, 20.0 * std::log10(0.5), 1e-4);
    EXPECT_NEAR(l.momentary, -20.0, 0.1);

    // Another 0.1 s pushes the spike out of the 3-s history too.
    feed(m, stereo(signals::sine(1000.0, 0.1, rate, 4800)));
    EXPECT_NEAR(m.loudness().peak, -20.0, 0.01);
}

TEST(LoudnessMeter, RoomLevelFromTheFirstChannel)
{
    // A square wave of +-0.01 has an RMS of exactly 0.01.
    auto square = [](float level, std::size_t n) {
        std::vector<float> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = (i / 24) % 2 ? level : -level;
        return v;
    };
    LoudnessMeter m;
    feed(m, {square(0.01f, 48000), square(0.5f, 48000)});
    auto s = m.spl(100.0);
    EXPECT_NEAR(s.slow, 60.0, 1e-3); // the loud second channel does not count
    EXPECT_NEAR(s.fast, 60.0, 1e-3);
    s = m.spl(94.0);
    EXPECT_NEAR(s.slow, 54.0, 1e-3);
    // Below 0 dB after the offset reads 0.
    s = m.spl(30.0);
    EXPECT_EQ(s.slow, 0.0);
    EXPECT_EQ(s.fast, 0.0);

    // The last 0.05 s at RMS 0.1: fast reads 80, slow the mean square over
    // 0.3 s: (0.25 x 1e-4 + 0.05 x 1e-2) / 0.3, that is 72.43 dB.
    feed(m, {square(0.1f, 2400), square(0.1f, 2400)});
    s = m.spl(100.0);
    EXPECT_NEAR(s.fast, 80.0, 1e-3);
    EXPECT_NEAR(s.slow, 100.0 + 10.0 * std::log10((0.25 * 1e-4 + 0.05 * 1e-2) / 0.3), 1e-3);

    // Fewer samples than a window: the RMS of what is there.
    LoudnessMeter early;
    feed(early, {square(0.01f, 480)});
    s = early.spl(100.0);
    EXPECT_NEAR(s.slow, 60.0, 1e-3);
    EXPECT_NEAR(s.fast, 60.0, 1e-3);
}

TEST(LoudnessMeter, ChannelCountChangeRestarts)
{
    const double rate = 48000.0;
    LoudnessMeter m;
    feed(m, stereo(signals::sine(1000.0, 0.9, rate, 48000 * 3)));
    ASSERT_GT(m.loudness().momentary, -3.0);

    // Mono now: the loud stereo history is gone, peak included.
    feed(m, {signals::sine(1000.0, signals::dbToAmplitude(-30.0), rate, 4800)});
    auto l = m.loudness();
    EXPECT_NEAR(l.momentary, -33.0, 0.1); // one channel of a -30 dBFS sine
    EXPECT_NEAR(l.shortTerm, -33.0, 0.1);
    EXPECT_NEAR(l.peak, -30.0, 0.01);

    // No channels at all leaves no rings: the floors, and still "received".
    m.append({});
    EXPECT_TRUE(m.hasReceivedAudio());
    l = m.loudness();
    EXPECT_EQ(l.momentary, -70.0);
    EXPECT_EQ(l.shortTerm, -70.0);
    EXPECT_EQ(l.peak, -120.0);
    EXPECT_EQ(m.spl(100.0).slow, 0.0);

    // reset() is the owner's capture start.
    feed(m, stereo(signals::sine(1000.0, 0.5, rate, 4800)));
    m.reset();
    EXPECT_FALSE(m.hasReceivedAudio());
    EXPECT_EQ(m.loudness().peak, -120.0);
}

TEST(LoudnessMeter, UnequalRingsUseTheShortestLength)
{
    const double rate = 48000.0;
    // Channel 0: 0.5 s loud then 0.5 s quiet; channel 1: only 0.5 s quiet.
    std::vector<float> a = signals::sine(1000.0, 0.2, rate, 48000);
    const std::vector<float> quiet = signals::sine(1000.0, 0.01, rate, 24000, 0.0, 24000);
    std::copy(quiet.begin(), quiet.end(), a.begin() + 24000);
    const std::vector<float> b = signals::sine(1000.0, 0.02, rate, 24000);

    LoudnessMeter m;
    m.append({a, b});
    const auto l = m.loudness();
    // Windows of 0.4 s (momentary) and 0.5 s (the shortest ring), each from its
    // channel's newest samples: 0.01 and 0.02 sines, mean squares summed.
    const double expected = 10.0 * std::log10(0.5 * (0.01 * 0.01 + 0.02 * 0.02));
    EXPECT_NEAR(l.momentary, expected, 0.1);
    EXPECT_NEAR(l.shortTerm, expected, 0.1);
    // The peak still covers all of channel 0.
    EXPECT_NEAR(l.peak, 20.0 * std::log10(0.2), 0.01);
}

TEST(LoudnessMeter, SampleRateAndCapacity)
{
    LoudnessMeter m;
    EXPECT_EQ(m.sampleRate(), 48000.0);
    for (double bad : {0.0, -44100.0, std::nan(""), double(INFINITY)})
        m.setSampleRate(bad);
    EXPECT_EQ(m.sampleRate(), 48000.0);

    // At 16 kHz the history is 48000 samples: a spike 48001 samples back is gone.
    m.setSampleRate(16000.0);
    std::vector<float> x(100000, 0.01f);
    x[x.size() - 48001] = 1.0f;
    x[x.size() - 48000] = 0.25f;
    feed(m, {x}, 1000);
    EXPECT_NEAR(m.loudness().peak, 20.0 * std::log10(0.25), 1e-4);
    // One delivery longer than the history keeps only its newest part.
    LoudnessMeter big;
    big.setSampleRate(16000.0);
    big.append({x});
    EXPECT_NEAR(big.loudness().peak, 20.0 * std::log10(0.25), 1e-4);
}

} // namespace

namespace {

// The status image's cheaper momentary value: the same as the whole
// computation's, whatever the signal, the rings' lengths and the rate.
TEST(LoudnessMeter, MomentaryAloneMatchesTheWholeComputation)
{
    struct Case {
        const char* name;
        double rate;
        Channels channels;
    };
    const double r = 48000.0;
    const std::vector<Case> cases = {
        {"music, full rings", r, {signals::music(r, std::size_t(r * 4), 1), signals::music(r, std::size_t(r * 4), 2)}},
        {"noise at 44.1 kHz", 44100.0, stereo(signals::noise(0.05, 44100 * 3, 3))},
        {"bass at 30 Hz", r, stereo(signals::sine(30.0, 0.5, r, std::size_t(r * 3)))},
        {"rings shorter than window and warm-up", r, stereo(signals::noise(0.1, std::size_t(r * 0.5), 4))},
        {"a lone channel", r, {signals::music(r, std::size_t(r * 2), 5)}},
        {"unequal rings", r, {signals::noise(0.1, std::size_t(r * 2), 6), signals::noise(0.1, std::size_t(r * 1.5), 7)}},
        {"alternating levels", r, stereo(alternating(r, 3.5, -10, 0.15, -40, 0.15))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoudnessMeter m;
        m.setSampleRate(c.rate);
        if (c.channels[0].size() == c.channels.back().size())
            feed(m, c.channels);
        else
            m.append(c.channels);
        EXPECT_NEAR(m.momentary(), m.loudness().momentary, 1e-6);
    }
    LoudnessMeter empty;
    EXPECT_EQ(empty.momentary(), -70.0);

    // A new rate on the way, and loud audio for a long while then silence:
    // the running sums neither keep the old rate's filters nor drift.
    LoudnessMeter m;
    feed(m, stereo(signals::noise(0.5, std::size_t(r), 8)));
    m.setSampleRate(44100.0);
    feed(m, stereo(signals::noise(0.3, 44100, 9)));
    EXPECT_NEAR(m.momentary(), m.loudness().momentary, 1e-6);
    feed(m, stereo(signals::noise(0.9, 44100 * 20, 10)), 1024);
    feed(m, stereo(std::vector<float>(44100)), 1024);
    EXPECT_EQ(m.momentary(), -70.0);
    EXPECT_EQ(m.loudness().momentary, -70.0);
}

} // namespace
