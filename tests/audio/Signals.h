#pragma once
// Synthesized test signals for the measurement tests.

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

} // namespace signals
