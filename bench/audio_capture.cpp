// The audio analyser's work per frame at the three FFT sizes the modules use,
// and the capture path's work per buffer (de-interleave, mix down, append).

#include "audio/AudioAnalyzer.h"
#include "audio/AudioTap.h"
#include "audio/MicTap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

std::vector<float> testSignal(std::size_t n, int channels = 1)
{
    std::mt19937 gen(1);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> out(n * channels);
    for (std::size_t i = 0; i < n; ++i) {
        const float s = 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / 48000.0f) + noise(gen);
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = s;
    }
    return out;
}

void prepared(AudioAnalyzer& a, benchmark::State& state)
{
    a.configure(state.range(0));
    a.append(testSignal(std::size_t(3 * a.fftSize())));
}

// What the spectrum module asks of each analyser on every tick.
void BM_AnalyzerFrame(benchmark::State& state)
{
    AudioAnalyzer a;
    prepared(a, state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.bands(48, 0));
        benchmark::DoNotOptimize(a.level(0));
    }
}
BENCHMARK(BM_AnalyzerFrame)->Arg(4096)->Arg(8192)->Arg(16384)->Unit(benchmark::kMicrosecond);

void BM_AnalyzerDominantFrequency(benchmark::State& state)
{
    AudioAnalyzer a;
    prepared(a, state);
    for (auto _ : state)
        benchmark::DoNotOptimize(a.dominantFrequency(40, 1000));
}
BENCHMARK(BM_AnalyzerDominantFrequency)->Arg(4096)->Arg(8192)->Arg(16384)->Unit(benchmark::kMicrosecond);

void BM_AnalyzerChroma(benchmark::State& state)
{
    AudioAnalyzer a;
    prepared(a, state);
    for (auto _ : state)
        benchmark::DoNotOptimize(a.chroma());
}
BENCHMARK(BM_AnalyzerChroma)->Arg(4096)->Arg(8192)->Arg(16384)->Unit(benchmark::kMicrosecond);

// One system-output buffer (frames of interleaved stereo): split, mix down
// and append to a full analyser ring, as a module's capture callback does.
void BM_CapturePathPerBuffer(benchmark::State& state)
{
    const auto frames = std::size_t(state.range(0));
    const auto interleaved = testSignal(frames, 2);
    AudioAnalyzer a;
    a.configure(16384);
    a.append(testSignal(3 * 16384));
    AudioTap tap;
    tap.onChannels = appendingMono(&a);
    AudioChannels chs;
    for (auto _ : state) {
        AudioTap::deinterleave(interleaved.data(), interleaved.size() * sizeof(float), 2, chs);
        tap.onChannels(chs);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(frames));
}
BENCHMARK(BM_CapturePathPerBuffer)->Arg(512)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

// One 2048-frame microphone buffer through MicTap's hand-off.
void BM_MicBufferPerBuffer(benchmark::State& state)
{
    const auto interleaved = testSignal(MicTap::bufferFrames, 2);
    AudioAnalyzer a;
    a.append(testSignal(3 * 4096));
    MicTap tap;
    tap.onChannels = appendingMono(&a);
    const AudioFormat format{48000, 2, true};
    for (auto _ : state)
        tap.deliver(interleaved.data(), interleaved.size() * sizeof(float), format);
}
BENCHMARK(BM_MicBufferPerBuffer)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
