#include "audio/AudioAnalyzer.h"
#include "platform/Dsp.h"

#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>

using audiotest::sine;

namespace {

// A sine exactly on FFT bin k of an analyser at its current size and rate.
std::vector<float> onBin(const AudioAnalyzer& a, double k, double amplitude, std::size_t frames)
{
    return sine(k * a.sampleRate / double(a.fftSize()), amplitude, a.sampleRate, frames);
}

} // namespace

TEST(Dsp, RealFFTIsTwiceTheDFTWithDcAndNyquistPacked)
{
    const int n = 64;
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(gen);

    Dsp::RealFFT fft(6);
    std::vector<std::complex<float>> out(n / 2);
    fft.forward(x.data(), out.data());
    std::vector<float> power(n / 2);
    fft.power(x.data(), power.data());

    auto dft = [&](int k) {
        std::complex<double> s;
        for (int i = 0; i < n; ++i)
            s += double(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * k * i / n);
        return s;
    };
    for (int k = 1; k < n / 2; ++k) {
        const auto expect = 2.0 * dft(k);
        EXPECT_NEAR(out[k].real(), expect.real(), 1e-4) << k;
        EXPECT_NEAR(out[k].imag(), expect.imag(), 1e-4) << k;
        EXPECT_NEAR(power[k], std::norm(expect), 1e-3) << k;
    }
    EXPECT_NEAR(out[0].real(), 2.0 * dft(0).real(), 1e-4);
    EXPECT_NEAR(out[0].imag(), 2.0 * dft(n / 2).real(), 1e-4);
}

TEST(Dsp, NormalisedHannWindowHasUnitRms)
{
    const auto w = Dsp::hannNormalized(4096);
    ASSERT_EQ(w.size(), 4096u);
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[2048], 1.633f, 1e-4);
    EXPECT_NEAR(w[1024], 0.8165f, 1e-4);
    EXPECT_NEAR(Dsp::rms(w.data(), w.size()), 1.0f, 1e-3);
    const float samples[] = {0.5f, -2.0f, 1.5f};
    EXPECT_FLOAT_EQ(Dsp::maxMagnitude(samples, 3), 2.0f);
    EXPECT_FLOAT_EQ(Dsp::maxMagnitude(samples, 0), 0.0f);
}

// A module and its segment in the combined item read one capture at the same
// tick: the second analyser gets the first's spectrum of the same block, not a
// transform of its own.
TEST(AudioAnalyzer, AnalysersGivenTheSameBlockTransformItOnce)
{
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<std::vector<float>> blocks(6, std::vector<float>(4096));
    for (auto& b : blocks)
        std::generate(b.begin(), b.end(), [&] { return dist(gen); });
    blocks[5].assign(4096, 0.00001f); // too quiet for a spectrum
    // Each block's bands from an analyser of its own on another thread, where
    // nothing was kept.
    std::vector<std::vector<double>> alone(blocks.size());
    std::thread([&] {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            AudioAnalyzer a;
            a.sampleRate = 48000;
            a.append(blocks[i]);
            a.bands(8, 0, alone[i]);
        }
    }).join();

    AudioAnalyzer module, segment;
    module.sampleRate = segment.sampleRate = 48000;
    const auto transforms = [start = Dsp::RealFFT::powerTransforms()] { return Dsp::RealFFT::powerTransforms() - start; };
    struct Step {
        AudioAnalyzer* analyser;
        int block;
        std::uint64_t transformsAfter;
    } steps[] = {
        {&module, 0, 1}, {&segment, 0, 1}, // the same block: one transform
        {&module, 1, 2}, {&module, 2, 3}, {&module, 3, 4}, {&segment, 0, 4}, // four blocks kept
        {&segment, 4, 5}, // a fifth replaces the least recently used (block 1)
        {&module, 1, 6}, {&segment, 3, 6},
        {&module, 5, 6}, {&segment, 5, 6}, // too quiet: no transform, no spectrum, for both
    };
    std::vector<double> got;
    for (const Step& s : steps) {
        s.analyser->append(blocks[std::size_t(s.block)]);
        s.analyser->bands(8, 0, got);
        EXPECT_EQ(transforms(), s.transformsAfter) << "block " << s.block;
        EXPECT_EQ(got, alone[std::size_t(s.block)]) << "block " << s.block;
    }
    // A block that differs from a kept one in its last sample only is another block.
    std::vector<float> other = blocks[0];
    other.back() += 0.25f;
    segment.append(other);
    segment.bands(8, 0, got);
    EXPECT_EQ(transforms(), 7u);
    EXPECT_EQ(got.size(), 8u);
}

TEST(AudioAnalyzer, StartsAt4096WithAnEmptyRing)
{
    AudioAnalyzer a;
    EXPECT_EQ(a.fftSize(), 4096);
    EXPECT_EQ(a.half(), 2048);
    EXPECT_EQ(a.log2n(), 12u);
    EXPECT_EQ(a.window().size(), 4096u);
    EXPECT_EQ(a.sampleRate, 48000);
    EXPECT_FALSE(a.hasReceivedAudio());
    EXPECT_TRUE(a.ringCopy().empty());
}

// 48 kHz, N 4096, 8 bands, gain 0: a 0.001 sine on bin 85 (996 Hz). With
// vDSP's doubled FFT, band 4 reads 0.653; a plain DFT scale would give 0.542.
TEST(AudioAnalyzer, BandsReproduceTheWorkedExample)
{
    AudioAnalyzer a;
    a.append(onBin(a, 85, 0.001, 4096));
    const auto b = a.bands(8, 0);
    ASSERT_EQ(b.size(), 8u);
    EXPECT_NEAR(b[4], 0.653, 0.002);
    for (int i = 0; i < 8; ++i)
        if (i != 4) {
            EXPECT_LT(b[i], b[4]) << "band " << i;
        }

    // The gain shifts the level in dB: +6 dB is 6/54 higher.
    EXPECT_NEAR(a.bands(8, 6)[4], 0.653 + 6.0 / 54.0, 0.002);
    // A loud tone saturates at 1.
    AudioAnalyzer loud;
    loud.append(onBin(loud, 85, 0.9, 4096));
    EXPECT_DOUBLE_EQ(loud.bands(8, 0)[4], 1.0);
}

TEST(AudioAnalyzer, BandsNeedACountAndAFullBlock)
{
    AudioAnalyzer a;
    a.append(onBin(a, 85, 0.5, 4095));
    EXPECT_EQ(a.bands(8, 0), std::vector<double>(8, 0.0)); // one sample short of N
    a.append(std::vector<float>{0.5f});
    EXPECT_GT(a.bands(8, 0)[4], 0.5);
    EXPECT_TRUE(a.bands(0, 0).empty());
    EXPECT_TRUE(a.bands(-3, 0).empty());
    EXPECT_EQ(a.bands(48, 0).size(), 48u);
}

// The spectrum is kept between calls while nothing changed; every change of
// the samples, the size, the rate or the band count must show at once.
TEST(AudioAnalyzer, KeptSpectrumFollowsEveryChange)
{
    AudioAnalyzer a;
    a.append(onBin(a, 85, 0.01, 4096)); // 996 Hz: band 4 of 8
    const auto first = a.bands(8, 0);
    EXPECT_EQ(a.bands(8, 0), first); // nothing new: the same
    ASSERT_GT(first[4], first[6]);

    a.append(onBin(a, 400, 0.01, 4096)); // 4688 Hz: band 6
    const auto moved = a.bands(8, 0);
    EXPECT_GT(moved[6], moved[4]);

    a.configure(8192); // the ring holds 8192 samples: a new analysis of both tones
    EXPECT_EQ(a.fftSize(), 8192);
    const auto wider = a.bands(8, 0);
    EXPECT_NE(wider, moved);
    EXPECT_GT(wider[4], 0.3);

    a.sampleRate = 24000; // the same bins now read half the frequency: 498 Hz is band 3
    const auto slower = a.bands(8, 0);
    EXPECT_GT(slower[3], slower[4]);
    EXPECT_GT(slower[3], slower[2]);

    const auto sixteen = a.bands(16, 0); // another band count, another layout: 498 Hz is band 7
    ASSERT_EQ(sixteen.size(), 16u);
    EXPECT_EQ(std::max_element(sixteen.begin(), sixteen.begin() + 10) - sixteen.begin(), 7);

    a.reset();
    EXPECT_EQ(a.bands(8, 0), std::vector<double>(8, 0.0));
    EXPECT_FALSE(a.dominantFrequency(20, 2000).has_value());
}

// The block's largest magnitude decides whether there is anything to analyse.
TEST(AudioAnalyzer, BlocksBelowThePeakThresholdGiveEmptyResults)
{
    struct Case {
        float peak;
        bool empty;
    };
    for (const Case c : {Case{0.00009f, true}, Case{0.0f, true}, Case{0.0001f, false}, Case{0.01f, false}}) {
        AudioAnalyzer a;
        // A square-ish signal whose largest magnitude is exactly c.peak.
        auto block = onBin(a, 85, 1.0, 4096);
        for (float& v : block)
            v = v >= 0 ? c.peak : -c.peak;
        a.append(block);
        const auto bands = a.bands(8, 0);
        const auto chroma = a.chroma();
        const auto dom = a.dominantFrequency(500, 2000);
        if (c.empty) {
            EXPECT_EQ(bands, std::vector<double>(8, 0.0)) << c.peak;
            EXPECT_EQ(chroma, std::vector<double>(12, 0.0)) << c.peak;
            EXPECT_FALSE(dom.has_value()) << c.peak;
        } else {
            EXPECT_NE(chroma, std::vector<double>(12, 0.0)) << c.peak;
            EXPECT_TRUE(dom.has_value()) << c.peak;
        }
    }
}

TEST(AudioAnalyzer, LevelMapsRmsOfTheNewestTwelveHundredthsOfASecond)
{
    AudioAnalyzer empty;
    EXPECT_EQ(empty.level(0), 0.0);

    // −27 dBFS RMS: (−27 + 48) / 42 = 0.5 at gain 0.
    const double amplitude = std::pow(10.0, -27.0 / 20.0) * std::sqrt(2.0);
    AudioAnalyzer a;
    a.append(sine(1000, amplitude, 48000, 5760));
    EXPECT_NEAR(a.level(0), 0.5, 0.002);
    EXPECT_NEAR(a.level(6), 0.5 + 6.0 / 42.0, 0.002);
    EXPECT_EQ(a.level(40), 1.0);
    EXPECT_EQ(a.level(-40), 0.0);

    // Only the newest 0.12 s count: silence appended after the tone reads 0.
    a.append(std::vector<float>(5760, 0.0f));
    EXPECT_EQ(a.level(0), 0.0);

    // Fewer samples than 0.12 s still give a level; a rate of 8 Hz gives none.
    AudioAnalyzer few;
    few.append(sine(1000, amplitude, 48000, 100));
    EXPECT_GT(few.level(0), 0.3);
    few.sampleRate = 8;
    EXPECT_EQ(few.level(0), 0.0);

    // Below an RMS of 0.00001 the level is 0 whatever the gain.
    AudioAnalyzer quiet;
    quiet.append(std::vector<float>(5760, 0.000009f));
    EXPECT_EQ(quiet.level(60), 0.0);
}

TEST(AudioAnalyzer, DominantFrequencyFindsBinsInsideTheRangeOnly)
{
    AudioAnalyzer a;
    a.configure(16384);
    const double binHz = a.sampleRate / 16384.0;

    // A tone exactly on bin 200 gives that bin's frequency (symmetric peak, offset 0).
    a.append(onBin(a, 200, 0.5, 16384));
    auto d = a.dominantFrequency(100, 1000);
    ASSERT_TRUE(d.has_value());
    EXPECT_NEAR(d->hz, 200 * binHz, 1e-6);
    EXPECT_GT(d->prominence, 10.0);

    // Between bins the parabola moves the estimate toward the tone (short of
    // it: the interpolation works on powers).
    a.reset();
    a.append(onBin(a, 200.3, 0.5, 16384));
    d = a.dominantFrequency(100, 1000);
    ASSERT_TRUE(d.has_value());
    EXPECT_GT(d->hz, 200.1 * binHz);
    EXPECT_LE(d->hz, 200.3 * binHz);

    // A peak on either edge of the searched bins is rejected.
    a.reset();
    a.append(onBin(a, 200, 0.5, 16384));
    EXPECT_FALSE(a.dominantFrequency(200 * binHz + 0.01, 1000).has_value()); // lo = 200
    EXPECT_FALSE(a.dominantFrequency(100, 200 * binHz + 0.01).has_value()); // hi = 200
    EXPECT_TRUE(a.dominantFrequency(199 * binHz + 0.01, 201 * binHz + 0.01).has_value());

    // 100…105 Hz spans bins 34 and 35 only: never a result.
    a.reset();
    a.append(sine(102, 0.5, 48000, 16384));
    EXPECT_FALSE(a.dominantFrequency(100, 105).has_value());
    // An inverted range gives nothing.
    EXPECT_FALSE(a.dominantFrequency(1000, 100).has_value());
}

TEST(AudioAnalyzer, ChromaOfA440PutsItsMaximumOnClassNine)
{
    AudioAnalyzer a;
    a.append(sine(440, 0.3, 48000, 4096));
    const auto c = a.chroma();
    ASSERT_EQ(c.size(), 12u);
    EXPECT_DOUBLE_EQ(c[9], 1.0);
    for (int i = 0; i < 12; ++i)
        if (i != 9) {
            EXPECT_LT(c[i], 1.0) << i;
        }

    // Middle C (261.63 Hz) lands on class 0.
    AudioAnalyzer cee;
    cee.append(sine(261.63, 0.3, 48000, 4096));
    EXPECT_DOUBLE_EQ(cee.chroma()[0], 1.0);

    AudioAnalyzer few;
    few.append(sine(440, 0.3, 48000, 1000));
    EXPECT_EQ(few.chroma(), std::vector<double>(12, 0.0));
}

TEST(AudioAnalyzer, ConfigureRoundsToTheNearestPowerOfTwo)
{
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {1000, 1024}, {1449, 2048}, {3000, 4096}, {5792, 4096}, {5793, 8192}, {11586, 16384},
        {1, 1024},    {0, 1024},    {-5, 1024},   {16384, 16384}, {INT64_MAX, 1024},
    };
    for (const auto& [request, expect] : cases) {
        AudioAnalyzer a;
        a.configure(request);
        EXPECT_EQ(a.fftSize(), expect) << request;
        EXPECT_EQ(a.half(), expect / 2) << request;
        EXPECT_EQ(std::int64_t(1) << a.log2n(), expect) << request;
        EXPECT_EQ(a.window().size(), std::size_t(expect)) << request;
    }
}

TEST(AudioAnalyzer, ConfigureTheSameSizeTwiceRebuildsOnce)
{
    AudioAnalyzer a;
    a.append(std::vector<float>(100, 0.25f));
    a.configure(8192);
    const float* window = a.window().data();
    a.configure(8192);
    EXPECT_EQ(a.window().data(), window);
    a.configure(9000); // rounds to 8192 too
    EXPECT_EQ(a.window().data(), window);
    EXPECT_EQ(a.ringCopy().size(), 100u);
    EXPECT_TRUE(a.hasReceivedAudio());
}

TEST(AudioAnalyzer, GrowingWaitsForAFullBlockWhileLevelKeepsWorking)
{
    AudioAnalyzer a;
    a.append(sine(440, 0.3, 48000, 12288));
    ASSERT_EQ(a.ringCopy().size(), 12288u);
    a.configure(16384);
    EXPECT_EQ(a.ringCopy().size(), 12288u);
    EXPECT_EQ(a.bands(8, 0), std::vector<double>(8, 0.0));
    EXPECT_FALSE(a.dominantFrequency(100, 1000).has_value());
    EXPECT_EQ(a.chroma(), std::vector<double>(12, 0.0));
    EXPECT_GT(a.level(0), 0.5);

    a.append(sine(440, 0.3, 48000, 4096));
    EXPECT_TRUE(a.dominantFrequency(100, 1000).has_value());
    EXPECT_DOUBLE_EQ(a.chroma()[9], 1.0);

    // Shrinking trims at the next append.
    a.configure(1024);
    EXPECT_EQ(a.ringCopy().size(), 16384u);
    a.append(std::vector<float>{0.1f});
    EXPECT_EQ(a.ringCopy().size(), 3072u);
}

TEST(AudioAnalyzer, AppendKeepsTheNewestThreeBlocks)
{
    AudioAnalyzer a;
    std::vector<float> first(10000), second(5000);
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = float(i);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = float(10000 + i);

    a.append(first);
    auto ring = a.ringCopy();
    ASSERT_EQ(ring.size(), 10000u);
    EXPECT_EQ(ring.front(), 0.0f);

    a.append(second);
    ring = a.ringCopy();
    ASSERT_EQ(ring.size(), 12288u);
    EXPECT_EQ(ring.front(), float(15000 - 12288));
    EXPECT_EQ(ring.back(), 14999.0f);

    // One append longer than the ring keeps its own newest samples.
    std::vector<float> huge(20000);
    for (std::size_t i = 0; i < huge.size(); ++i)
        huge[i] = float(i);
    a.append(huge);
    ring = a.ringCopy();
    ASSERT_EQ(ring.size(), 12288u);
    EXPECT_EQ(ring.front(), float(20000 - 12288));
    EXPECT_EQ(ring.back(), 19999.0f);
}

// The ring against the plain rule it replaces (append, keep the newest three
// FFT lengths): the same kept samples, and so the same windows, levels and
// bands, across wrap-arounds, deliveries longer than the ring and size changes.
TEST(AudioAnalyzer, RingKeepsWhatAppendingAndTrimmingWould)
{
    struct Step {
        std::size_t deliver = 0;
        std::int64_t configure = 0; // a new FFT size first, 0: none
    };
    const Step steps[] = {
        {100},  {4000}, {4096},  {5000},  {1},    {12287}, {12288}, {12289}, {7000},  {30000},
        {2048}, {2048}, {2048},  {2048},  {2048}, {2048},  {2048},  {0},     {3000, 1024},
        {1},    {500},  {3071},  {3073},  {2000, 16384},    {40000}, {20000}, {49152}, {60000},
        {9000, 4096},   {100},   {12000}, {6000}, {6000},  {6000},
    };
    AudioAnalyzer a;
    std::vector<float> expected;
    std::int64_t fft = a.fftSize();
    float next = 0;
    for (const Step& step : steps) {
        if (step.configure) {
            a.configure(step.configure);
            fft = a.fftSize();
        }
        std::vector<float> delivery(step.deliver);
        for (float& v : delivery) {
            // A tone whose phase runs on across deliveries, with a marker in
            // its values so any misplaced sample shows.
            v = 0.3f * std::sin(0.0731f * next) + next * 1e-9f;
            next += 1;
        }
        a.append(delivery);
        expected.insert(expected.end(), delivery.begin(), delivery.end());
        const std::size_t cap = std::size_t(3 * fft);
        if (expected.size() > cap)
            expected.erase(expected.begin(), expected.end() - std::ptrdiff_t(cap));

        const std::string where = "after " + std::to_string(step.deliver) + " at N " + std::to_string(fft);
        ASSERT_EQ(a.ringCopy(), expected) << where;

        AudioAnalyzer reference;
        reference.configure(fft);
        reference.append(expected);
        EXPECT_EQ(a.level(0), reference.level(0)) << where;
        EXPECT_EQ(a.bands(16, 0), reference.bands(16, 0)) << where;
        EXPECT_EQ(a.chroma(), reference.chroma()) << where;
    }
}

TEST(AudioAnalyzer, ResetEmptiesTheRingAndKeepsSizeAndRate)
{
    AudioAnalyzer a;
    a.configure(8192);
    a.sampleRate = 44100;
    a.append(std::vector<float>{});
    EXPECT_TRUE(a.hasReceivedAudio()); // any append counts, even an empty one
    a.append(std::vector<float>(500, 0.5f));
    a.reset();
    EXPECT_FALSE(a.hasReceivedAudio());
    EXPECT_TRUE(a.ringCopy().empty());
    EXPECT_EQ(a.fftSize(), 8192);
    EXPECT_EQ(a.sampleRate, 44100);
}

TEST(AudioAnalyzer, MonoMixesChannelsOfTheFirstChannelsLength)
{
    EXPECT_FALSE(mono({}).has_value());

    const std::vector<float> one = {0.5f, -1.0f, 0.25f};
    EXPECT_EQ(mono({one}), one);

    EXPECT_EQ(mono({{1.0f, 2.0f}, {3.0f, -2.0f}}), (std::vector<float>{2.0f, 0.0f}));

    // A channel of another length is left out but still counts in the divisor.
    std::vector<float> left(512, 0.8f), right(256, 0.4f);
    const auto m = mono({left, right});
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->size(), 512u);
    for (float v : *m)
        EXPECT_FLOAT_EQ(v, 0.4f);

    EXPECT_EQ(mono({{}, {}}), std::vector<float>{});
    EXPECT_EQ(mono({{3.0f, 3.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}), (std::vector<float>{1.0f, 1.0f}));

    // Into a kept vector still holding a longer, earlier mix: the same results.
    std::vector<float> kept(1000, 9.0f);
    const AudioChannels reused[] = {{one}, {{1.0f, 2.0f}, {3.0f, -2.0f}}, {left, right}, {{}, {}}};
    for (const AudioChannels& c : reused) {
        ASSERT_TRUE(mono(c, kept));
        EXPECT_EQ(kept, *mono(c));
    }
    EXPECT_FALSE(mono({}, kept));
    EXPECT_TRUE(kept.empty()) << "no channel leaves the kept mix alone";
}
