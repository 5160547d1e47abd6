#pragma once
// Synthesized test signals for the measurement tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace signals {

inline double dbToAmplitude(double db) { return std::pow(10.0, db / 20.0); }

// amplitude * sin(2 pi hz t + phase) for n samples starting at sample `start`.
inline std::vector<float> sine(double hz, double amplitude, double rate, std::size_t n,
                               double phase = 0.0, std::size_t start = 0)
{
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(start + i) / rate + phase));
    return out;
}

// Gaussian white noise of the given RMS, reproducible from the seed.
inline std::vector<float> noise(double rms, std::size_t n, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> dist(0.0, rms);
    std::vector<float> out(n);
    for (float& v : out)
        v = float(dist(gen));
    return out;
}

// A music-like signal: a bass line and a chord of decaying harmonic notes that
// change every half second, plus a little noise; deterministic.
inline std::vector<float> music(double rate, std::size_t n, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(0, 11);
    std::normal_distribution<double> hiss(0.0, 0.01);
    std::vector<float> out(n, 0.0f);
    const std::size_t noteLen = std::size_t(rate * 0.5);
    for (std::size_t startAt = 0; startAt < n; startAt += noteLen) {
        const int root = pick(gen);
        const double freqs[] = {
            55.0 * std::pow(2.0, root / 12.0),
            220.0 * std::pow(2.0, root / 12.0),
            220.0 * std::pow(2.0, (root + 4) / 12.0),
            220.0 * std::pow(2.0, (root + 7) / 12.0),
        };
        for (std::size_t i = startAt; i < std::min(n, startAt + noteLen); ++i) {
            const double t = double(i - startAt) / rate;
            const double env = std::exp(-3.0 * t);
            double v = 0.0;
            for (double f : freqs)
                for (int h = 1; h <= 5; ++h)
                    v += env * 0.08 / h * std::sin(2.0 * std::numbers::pi * f * h * double(i) / rate);
            out[i] = float(v + hiss(gen));
        }
    }
    return out;
}

// Plucked strings (Karplus-Strong), a note every eighth of a second on a
// pentatonic scale over five octaves from 32.7 Hz, low and high notes by
// turns, each ringing under the next three, with a short noise burst on
// every note: something in every band of a spectrum decays or starts every
// frame, so equal spectra mean equal blocks. Deterministic.
inline std::vector<float> plucked(double rate, std::size_t n, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> low(0, 9), high(10, 24);
    std::uniform_real_distribution<double> excite(-1.0, 1.0);
    constexpr int scale[] = {0, 2, 4, 7, 9};
    constexpr std::size_t strings = 4;
    std::vector<std::vector<double>> line(strings);
    std::vector<std::size_t> at(strings, 0);
    const std::size_t noteLen = std::max<std::size_t>(1, std::size_t(rate / 8));
    const double burstFade = std::exp(-30.0 / rate);
    double burst = 0;
    std::vector<float> out(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        if (i % noteLen == 0) {
            const std::size_t note = i / noteLen;
            const int k = note % 2 == 0 ? low(gen) : high(gen);
            const double hz = 32.703 * std::pow(2.0, (12 * (k / 5) + scale[k % 5]) / 12.0);
            std::vector<double>& s = line[note % strings];
            s.resize(std::max<std::size_t>(2, std::size_t(rate / hz)));
            for (double& v : s)
                v = excite(gen);
            at[note % strings] = 0;
            burst = 1;
        }
        double v = 0;
        for (std::size_t s = 0; s < strings; ++s) {
            if (line[s].empty())
                continue;
            std::vector<double>& d = line[s];
            const std::size_t p = at[s], q = (p + 1) % d.size();
            v += d[p];
            d[p] = 0.996 * 0.5 * (d[p] + d[q]);
            at[s] = q;
        }
        burst *= burstFade;
        out[i] = float(0.12 * v + 0.02 * burst * excite(gen));
    }
    return out;
}

// Channels of equal length, interleaved.
inline std::vector<float> interleaved(const std::vector<std::vector<float>>& channels)
{
    const std::size_t n = channels.empty() ? 0 : channels.front().size();
    std::vector<float> out(n * channels.size());
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < channels.size(); ++c)
            out[i * channels.size() + c] = channels[c][i];
    return out;
}

} // namespace signals
