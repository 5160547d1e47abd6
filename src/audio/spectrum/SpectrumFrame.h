#pragma once
// The pure steps of one spectrum tick, each with the state it keeps between
// ticks: the FFT size for a band count, the automatic gain of the output
// rows, the microphone row's smoothing, floor and gain, peak hold, the
// visible-change test and the waterfall history. Nothing here allocates
// once its rows have their sizes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SpectrumFrame {

using Row = std::vector<double>;
using Rows = std::vector<Row>;

// 4096 below 16 bands, 8192 below 32, else 16384.
std::int64_t fftSize(int bandCount);

// One step of the automatic gain (dB) from the first outputRows rows of the
// frame (the microphone row after them does not count): towards a peak of
// 0.92, fast down and slow up, within −24…48; unchanged in silence (≤ 0.02).
double autoGainStep(double gainDb, const Rows& frame, size_t outputRows);

// True when both have the same shape and no two values differ by more than 0.008.
bool unchanged(const Rows& a, const Rows& b);

// Copies rows into out, reusing out's storage.
void copyRows(const Rows& rows, Rows& out);

// The microphone row: smoothed, its slowly tracked floor taken off, and what
// remains scaled so its peak approaches 0.9.
class InputRow {
public:
    // Processes row in place.
    void process(Row& row);
    void clear();
    double gain() const { return gainLin_; }
    const Row& smooth() const { return smooth_; }
    const Row& floor() const { return floor_; }

private:
    Row smooth_;
    Row floor_;
    double gainLin_ = 1;
};

// Peak markers: each band's highest recent value, held for a while, then
// falling by a tenth per tick until the band catches up.
class PeakHold {
public:
    // now and holdSeconds in seconds; rebuilt from the frame when its shape changed.
    void update(const Rows& frame, double now, double holdSeconds);
    void clear();
    const Rows& peaks() const { return peaks_; }

private:
    Rows peaks_;
    Rows until_;
};

// The scrolling history of 28-band spectra, one per row, that pauses after
// 220 quiet ticks.
class Waterfall {
public:
    static constexpr int bands = 28;
    static constexpr std::int64_t fftSize = 8192;
    static constexpr int historyLength = 220;
    static constexpr int activeTicks = 220;
    static constexpr double loud = 0.05;

    // One tick with the frame's rows; true when it scrolled (and must be drawn).
    bool tick(const Rows& frame);

    // Per row, oldest first.
    const std::vector<Rows>& histories() const { return histories_; }
    int activeRemaining() const { return active_; }

private:
    std::vector<Rows> histories_;
    int active_ = 0;
};

} // namespace SpectrumFrame
