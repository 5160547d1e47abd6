// One update of the loudness meter (full 3-s stereo ring at 48 kHz refiltered)
// and of the pitch detector (2048-sample window at 48 kHz), as a timer tick runs them.

#include "audio/AudioAnalyzer.h"
#include "audio/levels/LoudnessMeter.h"
#include "audio/musician/PitchDetector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace {

std::vector<float> noise(std::size_t n, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> dist(0.0f, 0.1f);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(gen);
    return v;
}

// Fills the 3-s rings at 48 kHz in 10-ms deliveries, as a capture does.
void fill(LoudnessMeter& meter)
{
    meter.setSampleRate(48000.0);
    const std::vector<float> left = noise(48000 * 3, 1), right = noise(48000 * 3, 2);
    for (std::size_t at = 0; at < left.size(); at += 480)
        meter.append({{left.begin() + std::ptrdiff_t(at), left.begin() + std::ptrdiff_t(at + 480)},
                      {right.begin() + std::ptrdiff_t(at), right.begin() + std::ptrdiff_t(at + 480)}});
}

void BM_LoudnessUpdate(benchmark::State& state)
{
    LoudnessMeter meter;
    fill(meter);
    for (auto _ : state)
        benchmark::DoNotOptimize(meter.loudness());
    state.SetItemsProcessed(state.iterations() * 2 * 48000 * 3);
}
BENCHMARK(BM_LoudnessUpdate)->Unit(benchmark::kMicrosecond);

// What a levels tick costs while its popover is closed: the momentary value only.
void BM_LoudnessMomentary(benchmark::State& state)
{
    LoudnessMeter meter;
    fill(meter);
    for (auto _ : state)
        benchmark::DoNotOptimize(meter.momentary());
}
BENCHMARK(BM_LoudnessMomentary)->Unit(benchmark::kMicrosecond);

void BM_LoudnessAppend10ms(benchmark::State& state)
{
    LoudnessMeter meter;
    const std::vector<std::vector<float>> block = {noise(480, 3), noise(480, 4)};
    for (int i = 0; i < 400; ++i)
        meter.append(block);
    for (auto _ : state)
        meter.append(block);
}
BENCHMARK(BM_LoudnessAppend10ms)->Unit(benchmark::kMicrosecond);

void BM_PitchUpdate(benchmark::State& state)
{
    PitchDetector detector;
    detector.setSampleRate(48000.0);
    std::vector<float> tone(4096);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / 48000.0));
    detector.append(tone);
    // A new buffer before every update, as a tick after a delivery finds it;
    // an update that finds nothing new answers from the last one.
    const std::span<const float> buffer(tone.data(), 64);
    for (auto _ : state) {
        detector.append(buffer);
        benchmark::DoNotOptimize(detector.pitch());
    }
}
BENCHMARK(BM_PitchUpdate)->Unit(benchmark::kMicrosecond);

// One delivery into an analyser keeping three 16384-sample blocks (the hum
// module's size), as the capture thread makes it: 10 ms, or a 4096-frame fragment.
void BM_AnalyzerAppend(benchmark::State& state)
{
    AudioAnalyzer analyzer;
    analyzer.configure(16384);
    const std::vector<float> block = noise(std::size_t(state.range(0)), 5);
    for (int i = 0; i < 100; ++i)
        analyzer.append(block);
    for (auto _ : state)
        analyzer.append(block);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnalyzerAppend)->Arg(480)->Arg(4096)->Unit(benchmark::kMicrosecond);

// A tick's analysis after a delivery: the newest block copied out and transformed.
void BM_AnalyzerDominantFrequency(benchmark::State& state)
{
    AudioAnalyzer analyzer;
    analyzer.configure(16384);
    const std::vector<float> block = noise(4096, 6);
    for (int i = 0; i < 20; ++i)
        analyzer.append(block);
    for (auto _ : state) {
        analyzer.append(block);
        benchmark::DoNotOptimize(analyzer.dominantFrequency(40, 70));
    }
}
BENCHMARK(BM_AnalyzerDominantFrequency)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
