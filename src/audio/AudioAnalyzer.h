#pragma once
// Turns a stream of mono samples into what the audio modules draw: log-spaced
// band levels, an RMS level, the dominant frequency in a range and a chroma
// vector. Capture threads append; the analysis runs on the main thread on a
// copy of the newest samples taken under the lock.

#include "audio/AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Dsp {
class RealFFT;
}

class AudioAnalyzer {
public:
    struct Peak {
        double hz = 0;
        double prominence = 0;
    };

    AudioAnalyzer();
    ~AudioAnalyzer();
    AudioAnalyzer(const AudioAnalyzer&) = delete;
    AudioAnalyzer& operator=(const AudioAnalyzer&) = delete;

    // FFT length: the power of two nearest the request, at least 1024.
    void configure(std::int64_t fftSize);
    void append(const std::vector<float>& samples);
    void append(const float* samples, std::size_t count);
    void reset();

    double level(double gainDb) const;
    std::vector<double> bands(int count, double gainDb);
    // The same into out (resized to count), allocating nothing once warm.
    void bands(int count, double gainDb, std::vector<double>& out);
    std::optional<Peak> dominantFrequency(double minHz, double maxHz);
    std::vector<double> chroma();

    // Written by the owner on the main thread, only with rates above 0.
    double sampleRate = 48000;
    bool hasReceivedAudio() const;

    std::int64_t fftSize() const { return fftSize_; }
    std::int64_t half() const { return half_; }
    unsigned log2n() const { return log2n_; }
    const std::vector<float>& window() const { return window_; }
    // A copy of the sample ring, oldest first.
    std::vector<float> ringCopy() const;

private:
    // The newest N samples, windowed, as powers; false when there is no block
    // to analyse (too few samples, or too quiet).
    bool powerSpectrum(std::vector<float>& power);
    void rebuild();

    std::int64_t fftSize_ = 4096;
    std::int64_t half_ = 2048;
    unsigned log2n_ = 12;
    std::unique_ptr<Dsp::RealFFT> setup_;
    std::vector<float> window_;
    mutable std::mutex lock_;
    std::vector<float> ring_;
    bool hasReceivedAudio_ = false;
    // Scratch for the analysis, main thread only, kept between calls.
    std::vector<float> block_;
    std::vector<float> power_;
    std::vector<float> best_;
    std::vector<char> filled_;
    mutable std::vector<float> levelBlock_;
};

// Mixes one capture buffer's channels down to one: nothing for no channel,
// the channel itself for one, otherwise the mean of the channels as long as
// the first (a channel of another length is left out of the sum but still
// counts in the divisor).
std::optional<std::vector<float>> mono(const AudioChannels& channels);
