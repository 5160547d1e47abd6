#pragma once
// Fundamental frequency of a single voice or instrument by McLeod's
// normalized square difference function (NSDF) over the newest 2048 samples.
//
// append() runs on the capture thread; pitch() copies the window under the
// lock and does all arithmetic outside it.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

struct kiss_fftr_state;

class PitchDetector {
public:
    struct Reading {
        double hz = 0.0;
        double clarity = 0.0; // the highest NSDF value in the lag range
    };

    static constexpr int windowSize = 2048;
    static constexpr double minHz = 55.0;   // sets the longest lag
    static constexpr double maxHz = 1200.0; // sets the shortest lag

    PitchDetector();
    ~PitchDetector();
    PitchDetector(const PitchDetector&) = delete;
    PitchDetector& operator=(const PitchDetector&) = delete;

    // At every capture start: empties the ring (keeping its storage) and clears hasReceivedAudio.
    void reset();
    // Mono samples of one delivery; the ring keeps the newest 4096.
    void append(std::span<const float> samples);
    // Nothing when the window is too short, too quiet or not periodic enough.
    std::optional<Reading> pitch();

    // Stores the capture's rate; rates that are not finite and positive are ignored.
    void setSampleRate(double hz);
    double sampleRate() const;
    bool hasReceivedAudio() const;

    // Owned by the thread that calls pitch(); not guarded.
    double clarityThreshold = 0.6;
    float rmsGate = 0.003f;

private:
    static constexpr std::size_t ringCapacity = 2 * windowSize;
    // The autocorrelation's transform length: twice the window, so no lag wraps around.
    static constexpr std::size_t fftSize = 2 * windowSize;

    // The pitch of the window as it stood when compute() copied it.
    std::optional<Reading> compute();

    mutable std::mutex lock_;
    std::vector<float> ring_;
    double sampleRate_ = 48000.0;
    bool hasReceivedAudio_ = false;
    // Moves on with every change of the ring or the rate.
    std::uint64_t changes_ = 0;

    // The last answer and what it was computed from (guarded by lock_).
    struct Last {
        std::uint64_t changes;
        double clarity;
        float gate;
        std::optional<Reading> reading;
    };
    std::optional<Last> last_;
    std::uint64_t computedAt_ = 0; // changes_ when compute() copied the window

    // pitch()'s working arrays, kept between calls.
    std::mutex scratchLock_;
    std::vector<float> window_; // the window, then zeros up to fftSize
    std::vector<double> prefix_;
    std::vector<double> nsdf_;
    std::vector<float> spectrum_; // fftSize / 2 + 1 complex values
    std::vector<float> acf_;      // fftSize × the autocorrelation
    kiss_fftr_state* forward_ = nullptr;
    kiss_fftr_state* inverse_ = nullptr;
};
