#pragma once
// The few vector operations the audio analysis needs, with the scale
// conventions of Apple's vDSP (which the analysers' thresholds were tuned
// on): a normalised Hann window and a forward real FFT that returns twice
// the plain DFT, so powers are 4·|X|².

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

struct kiss_fftr_state;

namespace Dsp {

// w[n] = 0.8165 × (1 − cos(2πn/N)): a Hann window scaled to an RMS of 1.
std::vector<float> hannNormalized(std::size_t n);

// Largest absolute value; 0 for an empty input.
float maxMagnitude(const float* x, std::size_t n);

// out[i] = a[i] × b[i]; out may alias a or b.
void multiply(const float* a, const float* b, float* out, std::size_t n);

// Root mean square; 0 for an empty input.
float rms(const float* x, std::size_t n);

// The last few results of a pure function of a block of samples, each kept
// with the exact block it came from, so that analysers given the same block
// compute it once. Not thread-safe: one per thread.
class BlockMemo {
public:
    explicit BlockMemo(std::size_t count) : slots_(count) {}
    // The result kept for exactly in[0, n), or nullptr.
    const std::vector<float>* find(const float* in, std::size_t n);
    // Keeps in[0, n) in place of the least recently used block; the caller
    // writes the result into the returned vector.
    std::vector<float>& keep(const float* in, std::size_t n);

private:
    struct Slot {
        std::vector<float> input;
        std::vector<float> result;
        std::uint64_t used = 0;
    };
    std::vector<Slot> slots_;
    std::uint64_t clock_ = 0;
};

// Forward real FFT of a power-of-two length N ≥ 2, not thread-safe per object.
class RealFFT {
public:
    explicit RealFFT(unsigned log2n);
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    std::size_t size() const { return n_; }
    bool valid() const { return cfg_ != nullptr; }

    // out has N/2 entries: out[k] = 2·X[k] for k = 1 … N/2 − 1, with
    // X[k] = Σ x[n]·e^(−2πikn/N); out[0] packs 2·X[0] (real) and 2·X[N/2] (imaginary).
    void forward(const float* in, std::complex<float>* out);

    // power has N/2 entries: the squared magnitudes of forward()'s output.
    void power(const float* in, float* power);
    // Transforms power() did on this thread.
    static std::uint64_t powerTransforms();

private:
    std::size_t n_;
    kiss_fftr_state* cfg_ = nullptr;
    std::vector<std::complex<float>> scratch_;
};

} // namespace Dsp
