#pragma once
// Turns a stream of mono samples into what the audio modules draw: log-spaced
// band levels, an RMS level, the dominant frequency in a range and a chroma
// vector. Capture threads append into a ring of three FFT lengths; the
// analysis runs on the main thread on a copy of the newest samples taken
// under the lock.

#include "audio/AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // The newest N samples, windowed, as powers in power_; false when there
    // is no block to analyse (too few samples, or too quiet). Kept until new
    // samples, a new size or a new rate arrive: a tick between two deliveries
    // transforms nothing.
    bool powerSpectrum();
    void rebuild();
    // The newest n samples (at most what is kept), oldest first, into out
    // (reusing its storage); under lock_.
    void copyNewest(std::size_t n, std::vector<float>& out) const;

    // Which band each bin of the band range falls in, and each band's
    // centre-frequency terms, for one band count, FFT size and rate.
    struct BandLayout {
        int count = 0;
        std::int64_t fftSize = 0;
        double sampleRate = 0;
        std::int64_t lo = 0;
        std::int64_t hi = -1;
        std::vector<std::uint32_t> bandOfBin; // bin lo + i → band
        std::vector<double> tilt;             // per band, dB added at its centre
        std::vector<std::size_t> nearestBin;  // per band, the bin read when none falls in it
    };
    const BandLayout& bandLayout(int count);

    std::int64_t fftSize_ = 4096;
    std::int64_t half_ = 2048;
    unsigned log2n_ = 12;
    std::unique_ptr<Dsp::RealFFT> setup_;
    std::vector<float> window_;
    mutable std::mutex lock_;
    // The kept samples: count_ of them from head_ on, wrapping at the end of
    // ring_. Storage grows to three FFT lengths with the first delivery after
    // a larger size and never shrinks, so a delivery moves only its own samples.
    std::vector<float> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool hasReceivedAudio_ = false;
    // Moves on with every change of the ring (under lock_).
    std::uint64_t ringGeneration_ = 0;
    // What power_ was computed from; valid only while powerKnown_.
    bool powerKnown_ = false;
    bool powerValid_ = false;
    std::uint64_t powerGeneration_ = 0;
    std::int64_t powerSize_ = 0;
    double powerRate_ = 0;
    BandLayout layout_;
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
// counts in the divisor). The second form writes into `into`, reusing its
// storage, and returns false (leaving it alone) for no channel.
std::optional<std::vector<float>> mono(const AudioChannels& channels);
bool mono(const AudioChannels& channels, std::vector<float>& into);

// A capture handler that mixes each delivery down to one channel, in a vector
// it keeps, and appends that to sink.
template <class Sink>
std::function<void(const AudioChannels&)> appendingMono(Sink* sink)
{
    return [sink, mixed = std::vector<float>()](const AudioChannels& channels) mutable {
        if (mono(channels, mixed))
            sink->append(mixed);
    };
}
