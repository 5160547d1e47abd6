#include "audio/musician/PitchDetector.h"

#include "audio/Signals.h"

#include <aubio/aubio.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

double centsBetween(double a, double b) { return 1200.0 * std::log2(a / b); }

std::optional<PitchDetector::Reading> pitchOf(const std::vector<float>& x, double rate,
                                              double clarityThreshold = 0.6, float rmsGate = 0.003f)
{
    PitchDetector d;
    d.setSampleRate(rate);
    d.clarityThreshold = clarityThreshold;
    d.rmsGate = rmsGate;
    d.append(x);
    return d.pitch();
}

// The owner's mapping of its stability setting s in [0, 1].
double clarityFor(double s) { return 0.55 + 0.3 * s; }
float gateFor(double s) { return float(0.003 + 0.015 * s); }

TEST(PitchDetector, CleanSinesWithinATenthOfACent)
{
    // Every frequency whose period falls on a lag the peak search may choose.
    const struct {
        double rate, lowHz, highHz;
    } ranges[] = {{44100.0, 55.2, 1190.0}, {48000.0, 55.2, 1170.0}};
    for (const auto& range : ranges) {
        int tried = 0;
        for (double hz = range.lowHz; hz <= range.highHz; hz *= 1.013) {
            for (double phase : {0.0, 1.1, 2.7}) {
                const auto r = pitchOf(signals::sine(hz, 0.5, range.rate, 4096, phase), range.rate);
                ASSERT_TRUE(r) << hz << " Hz at " << range.rate;
                ASSERT_NEAR(centsBetween(r->hz, hz), 0.0, 0.1) << hz << " Hz at " << range.rate;
                ASSERT_GT(r->clarity, 0.99) << hz << " Hz at " << range.rate;
                ++tried;
            }
        }
        EXPECT_GT(tried, 600);
    }

    // 440 Hz at 48 kHz: lag refined between whole samples, near 109.09.
    const auto a4 = pitchOf(signals::sine(440.0, 0.5, 48000.0, 2048), 48000.0);
    ASSERT_TRUE(a4);
    EXPECT_NEAR(48000.0 / a4->hz, 109.0909, 0.002);
    EXPECT_NEAR(a4->clarity, 1.0, 0.005);
}

// The tuner and its segment in the combined item read the same window at one
// tick, the second from the first's autocorrelation: each at its own rate.
TEST(PitchDetector, TheSameWindowTwiceReadsAtEachDetectorsRate)
{
    const std::vector<float> x = signals::sine(440.0, 0.5, 48000.0, 2048);
    const auto first = pitchOf(x, 48000.0);
    const auto again = pitchOf(x, 48000.0);
    const auto slower = pitchOf(x, 24000.0);
    ASSERT_TRUE(first && again && slower);
    EXPECT_EQ(again->hz, first->hz);
    EXPECT_EQ(again->clarity, first->clarity);
    EXPECT_NEAR(first->hz, 440.0, 0.05);
    EXPECT_NEAR(slower->hz, 220.0, 0.05);
    // A window with another tone is read anew.
    const auto other = pitchOf(signals::sine(330.0, 0.5, 48000.0, 2048), 48000.0);
    ASSERT_TRUE(other);
    EXPECT_NEAR(other->hz, 330.0, 0.05);
}

TEST(PitchDetector, LagLimits)
{
    const struct {
        double rate, hz;
        std::optional<double> expected; // nothing, or the reported frequency
    } cases[] = {
        // 48 kHz: lags 40 ... 872, peaks chosen only at 41 ... 871.
        {48000.0, 55.0, std::nullopt},           // period 872.7: beyond the last choosable lag
        {48000.0, 54.0, std::nullopt},
        {48000.0, 55.2, 55.2},                   // period 869.6
        {48000.0, 1170.0, 1170.0},               // period 41.03
        {48000.0, 1200.0, 600.0},                // period 40 is an endpoint: the subharmonic wins
        // 44.1 kHz: lags 36 ... 801, peaks chosen only at 37 ... 800.
        {44100.0, 55.0, std::nullopt},           // period 801.8
        {44100.0, 55.2, 55.2},                   // period 798.9
        {44100.0, 1190.0, 1190.0},               // period 37.06
        {44100.0, 1225.0, 612.5},                // period 36: the endpoint
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate);
        const auto r = pitchOf(signals::sine(c.hz, 0.5, c.rate, 2048, 0.4), c.rate);
        if (!c.expected) {
            EXPECT_FALSE(r) << (r ? r->hz : 0.0);
        } else {
            ASSERT_TRUE(r);
            EXPECT_NEAR(centsBetween(r->hz, *c.expected), 0.0, 0.1);
        }
    }
}

TEST(PitchDetector, LevelGateAtBothEndsOfStability)
{
    for (double s : {0.0, 1.0}) {
        const double gate = gateFor(s);
        SCOPED_TRACE(testing::Message() << "stability " << s);
        // A sine's RMS is its amplitude over sqrt 2.
        const auto below = pitchOf(signals::sine(330.0, gate * 0.97 * std::sqrt(2.0), 48000.0, 2048),
                                   48000.0, clarityFor(s), gateFor(s));
        EXPECT_FALSE(below);
        const auto above = pitchOf(signals::sine(330.0, gate * 1.03 * std::sqrt(2.0), 48000.0, 2048),
                                   48000.0, clarityFor(s), gateFor(s));
        ASSERT_TRUE(above);
        EXPECT_NEAR(centsBetween(above->hz, 330.0), 0.0, 0.1);
    }
    // Digital silence never passes, even with no gate at all.
    EXPECT_FALSE(pitchOf(std::vector<float>(2048, 0.0f), 48000.0, 0.0, 0.0f));
}

TEST(PitchDetector, ClarityGateAtBothEndsOfStability)
{
    // A tone in white noise: the NSDF maximum lands between the two thresholds.
    // (The noise also roughens the NSDF, so the lenient reading may sit on a
    // ripple next to the true period; only the gate is checked here.)
    std::vector<float> x = signals::sine(247.0, 0.5, 48000.0, 2048);
    const std::vector<float> n = signals::noise(0.22, 2048, 7);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += n[i];

    const auto lenient = pitchOf(x, 48000.0, clarityFor(0.0), gateFor(0.0));
    ASSERT_TRUE(lenient);
    EXPECT_GT(lenient->clarity, clarityFor(0.0));
    EXPECT_LT(lenient->clarity, clarityFor(1.0));

    EXPECT_FALSE(pitchOf(x, 48000.0, clarityFor(1.0), gateFor(1.0)));
    // The threshold itself passes: the comparison is "below the threshold fails".
    EXPECT_TRUE(pitchOf(x, 48000.0, lenient->clarity, gateFor(1.0)));
    EXPECT_FALSE(pitchOf(x, 48000.0, std::nextafter(lenient->clarity, 2.0), gateFor(1.0)));

    // Noise alone is not periodic enough even for the lenient end.
    EXPECT_FALSE(pitchOf(signals::noise(0.3, 2048, 11), 48000.0, clarityFor(0.0), gateFor(0.0)));
}

TEST(PitchDetector, StrongSecondHarmonicReportsTheOctaveUp)
{
    const struct {
        double fundamental, second; // amplitudes
        double expectedHz;
    } cases[] = {
        // NSDF at half the period: (1 - 0.09) / 1.09 = 0.83, above 0.8 of the best: 220 Hz wins.
        {0.3, 1.0, 220.0},
        // (1 - 0.25) / 1.25 = 0.6: below 0.8, the true fundamental wins.
        {0.5, 1.0, 110.0},
        // Fundamental alone.
        {1.0, 0.0, 110.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fundamental);
        std::vector<float> x = signals::sine(110.0, 0.3 * c.fundamental, 48000.0, 2048);
        const std::vector<float> h = signals::sine(220.0, 0.3 * c.second, 48000.0, 2048);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += h[i];
        const auto r = pitchOf(x, 48000.0);
        ASSERT_TRUE(r);
        EXPECT_NEAR(centsBetween(r->hz, c.expectedHz), 0.0, 1.0);
        // The clarity is the highest NSDF value (at the full period), not the chosen peak's.
        EXPECT_GT(r->clarity, 0.98);
    }
}

TEST(PitchDetector, RingWindowAndReset)
{
    PitchDetector d;
    EXPECT_FALSE(d.hasReceivedAudio());
    EXPECT_FALSE(d.pitch());

    // Fewer than 2048 samples: nothing; the 2048th completes the window.
    const std::vector<float> tone = signals::sine(440.0, 0.5, 48000.0, 2048);
    d.append(std::span(tone).first(2047));
    EXPECT_TRUE(d.hasReceivedAudio());
    EXPECT_FALSE(d.pitch());
    d.append(std::span(tone).last(1));
    ASSERT_TRUE(d.pitch());

    // Only the newest 2048 samples count: a long delivery ending in 660 Hz.
    std::vector<float> block = signals::sine(330.0, 0.5, 48000.0, 10000);
    const std::vector<float> tail = signals::sine(660.0, 0.5, 48000.0, 2048);
    std::copy(tail.begin(), tail.end(), block.end() - 2048);
    d.append(block);
    auto r = d.pitch();
    ASSERT_TRUE(r);
    EXPECT_NEAR(centsBetween(r->hz, 660.0), 0.0, 0.1);

    // reset() empties the ring: the window has to fill again.
    d.reset();
    EXPECT_FALSE(d.hasReceivedAudio());
    EXPECT_FALSE(d.pitch());
    d.append(std::span(tone).first(1000));
    EXPECT_FALSE(d.pitch());
    d.append(std::vector<float>(1048, 0.0f)); // silence still counts as received audio
    EXPECT_TRUE(d.hasReceivedAudio());

    // The rate drives the conversion from lag to Hz; invalid rates are ignored.
    PitchDetector rated;
    rated.setSampleRate(44100.0);
    rated.setSampleRate(0.0);
    rated.setSampleRate(-48000.0);
    rated.setSampleRate(std::nan(""));
    EXPECT_EQ(rated.sampleRate(), 44100.0);
    rated.append(signals::sine(440.0, 0.5, 44100.0, 2048));
    r = rated.pitch();
    ASSERT_TRUE(r);
    EXPECT_NEAR(centsBetween(r->hz, 440.0), 0.0, 0.1);
}

// aubio's YIN on the same tone, fed hop by hop; the last estimate.
double aubioYin(const std::vector<float>& x, double rate)
{
    const uint_t buf = 2048, hop = 512;
    aubio_pitch_t* p = new_aubio_pitch("yin", buf, hop, uint_t(rate));
    aubio_pitch_set_unit(p, "Hz");
    fvec_t* in = new_fvec(hop);
    fvec_t* out = new_fvec(1);
    double last = 0.0;
    for (std::size_t at = 0; at + hop <= x.size(); at += hop) {
        for (uint_t i = 0; i < hop; ++i)
            in->data[i] = x[at + i];
        aubio_pitch_do(p, in, out);
        last = out->data[0];
    }
    del_fvec(out);
    del_fvec(in);
    del_aubio_pitch(p);
    return last;
}

TEST(PitchDetector, AgreesWithAubioYinOnCleanTones)
{
    for (double rate : {44100.0, 48000.0}) {
        for (double hz : {61.7, 82.41, 110.0, 196.0, 261.63, 329.63, 440.0, 587.33, 880.0, 1046.5}) {
            SCOPED_TRACE(testing::Message() << hz << " Hz at " << rate);
            const std::vector<float> x = signals::sine(hz, 0.4, rate, 8192, 0.3);
            const double reference = aubioYin(x, rate);
            ASSERT_GT(reference, 0.0);
            PitchDetector d;
            d.setSampleRate(rate);
            d.append(x);
            const auto r = d.pitch();
            ASSERT_TRUE(r);
            EXPECT_NEAR(centsBetween(r->hz, reference), 0.0, 3.0);
        }
    }
}

} // namespace
