#pragma once
// Loudness after ITU-R BS.1770 (K-weighted momentary 0.4 s and short-term 3 s,
// no gating, every channel weight 1, plain sample peak) and a room level from
// the RMS of the first channel, over the newest 3 seconds of every channel.
//
// append() runs on a capture thread; loudness() and spl() copy the rings under
// the lock and filter outside it, so the capture thread never waits for them.

#include <cstddef>
#include <mutex>
#include <vector>

class LoudnessMeter {
public:
    struct LUFS {
        double momentary = -70.0; // LUFS over the last 0.4 s, floor -70
        double shortTerm = -70.0; // LUFS over the last 3 s, floor -70
        double peak = -120.0;     // dBFS sample peak of the whole rings, floor -120
    };
    struct SPL {
        double slow = 0.0; // dB (offset applied), RMS of channel 0 over 0.3 s, floor 0
        double fast = 0.0; // dB (offset applied), RMS of channel 0 over 0.05 s, floor 0
    };

    static constexpr double maxSeconds = 3.0;

    // The BS.1770 pre-filter (high shelf, b and a) and RLB filter (high-pass,
    // c and d) for one rate; a0 normalised to 1.
    struct KWeighting {
        double b0, b1, b2, a1, a2; // stage 1
        double c0, c1, c2, d1, d2; // stage 2
        explicit KWeighting(double fs);
    };

    LoudnessMeter();

    // One delivery: one array per channel, normally all of the same length.
    // A new channel count drops all history; no channels leaves no rings.
    void append(const std::vector<std::vector<float>>& channels);

    LUFS loudness();
    // loudness().momentary for the status image, without filtering anything:
    // append() keeps every channel's K-weighted signal and the sum of its
    // newest 0.4 s of squares. Those filters started from rest at the first
    // sample after a reset rather than at the start of the ring, which makes
    // no difference once the ring is full: their slowest pole (the 38-Hz
    // high-pass) forgets its start within a few milliseconds.
    double momentary();
    SPL spl(double offsetDb);

    // At every capture start: empties the rings and clears hasReceivedAudio.
    void reset();
    // Stores the capture's rate; rates that are not finite and positive are ignored.
    void setSampleRate(double hz);
    double sampleRate() const;
    bool hasReceivedAudio() const;

private:
    // Newest samples of one channel, contiguous in buf[head, end). Trimming
    // moves the head; the dead front is dropped once it outgrows the live part,
    // so appends cost amortised O(1) per sample and allocate nothing once warm.
    struct Ring {
        std::vector<float> buf;
        std::size_t head = 0;
        std::size_t size() const { return buf.size() - head; }
        const float* data() const { return buf.data() + head; }
        void append(const float* samples, std::size_t n, std::size_t capacity);
    };

    mutable std::mutex lock_;
    std::vector<Ring> rings_;
    double sampleRate_ = 48000.0;
    bool hasReceivedAudio_ = false;

    // One channel's K-weighted signal, kept up to date by append().
    struct Weighted {
        double s1 = 0, s2 = 0, t1 = 0, t2 = 0; // the two stages' states
        std::vector<double> squares;           // the newest filtered squares, a ring once full
        std::size_t next = 0;                  // where the next square goes once full
        double sum = 0;                        // of squares
        void push(double square, std::size_t window);
        // Filters n samples of two channels (or one: the same twice) into a and b.
        static void add(Weighted& a, Weighted& b, const float* x0, const float* x1, std::size_t n,
                        const KWeighting& k, std::size_t window);
    };
    // Starts the weighted signals afresh from what the rings hold (under lock_).
    void reweigh();
    // Adds samples of every channel to its weighted signal (under lock_).
    void weigh(const std::vector<const float*>& channels, const std::vector<std::size_t>& lengths);
    // Filters the whole rings; only the momentary value unless whole.
    LUFS measure(bool whole);

    std::vector<Weighted> weighted_; // one per ring, guarded by lock_
    std::vector<const float*> weighInputs_;
    std::vector<std::size_t> weighLengths_;
    KWeighting weights_{48000.0};

    // The readers' working copy of the rings, kept between calls so an update
    // allocates nothing. Guarded by its own lock, never held with lock_ for long.
    std::mutex scratchLock_;
    std::vector<float> scratch_;
    std::vector<std::size_t> lengths_;
    struct ChannelSums {
        double shortTerm = 0.0; // sum of squares of the last S filtered samples
        double momentary = 0.0; // sum of squares of the last M filtered samples
        float peak = 0.0f;      // largest |x| of the unfiltered channel
    };
    std::vector<const float*> starts_;
    std::vector<ChannelSums> sums_;
};
