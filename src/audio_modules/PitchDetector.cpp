/*
 * Estimates the pitch of the newest window of mono samples from a normalised square difference
 * function (NSDF) over a range of lags. append and reset change a bounded sample buffer under
 * lock_ and bump a change counter. pitch() returns the cached reading while that counter and both
 * thresholds are unchanged; otherwise compute copies the newest window under lock_ and analyses it
 * outside that lock. Scratch buffers are serialised by scratchLock_. The analysis gates on RMS,
 * scores each lag with a dot product picked once from the CPU's features, takes the first strong
 * peak and refines it with a parabola.
 */
#include "audio_modules/PitchDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Compiler vector extensions: arithmetic on these types acts lane by lane, on four or eight floats
// at once.
typedef float v4f __attribute__((vector_size(16)));
typedef float v8f __attribute__((vector_size(32)));

// Single-precision dot product with four vectors of running partial sums: the
// compiler cannot reorder a float reduction itself, and one serial sum would
// be both slow and less accurate.
// Inlined into each caller, so the wide form is compiled for the wide
// instructions only inside its caller.
template <class V>
inline __attribute__((always_inline)) V load(const float* p)
{
    // Copying through memcpy gives an unaligned load with no alignment or aliasing demands on p.
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
inline __attribute__((always_inline)) float dotOf(const float* a, const float* b, std::size_t n)
{
    // The main loop takes 4 × L floats per pass; for four lanes and n = 37 it ends at j = 32, the
    // single-vector loop takes j = 32 to 36, and the scalar tail adds element 36.
    constexpr std::size_t L = sizeof(V) / sizeof(float);
    V s0 = {}, s1 = s0, s2 = s0, s3 = s0;
    std::size_t j = 0;
    for (; j + 4 * L <= n; j += 4 * L) {
        s0 += load<V>(a + j) * load<V>(b + j);
        s1 += load<V>(a + j + L) * load<V>(b + j + L);
        s2 += load<V>(a + j + 2 * L) * load<V>(b + j + 2 * L);
        s3 += load<V>(a + j + 3 * L) * load<V>(b + j + 3 * L);
    }
    for (; j + L <= n; j += L)
        s0 += load<V>(a + j) * load<V>(b + j);
    const V s = (s0 + s1) + (s2 + s3);
    float sum = 0;
    // Both lane counts are even, so lanes are added in pairs.
    for (std::size_t i = 0; i < L; i += 2)
        sum += s[i] + s[i + 1];
    for (; j < n; ++j)
        sum += a[j] * b[j];
    return sum;
}

float dot(const float* a, const float* b, std::size_t n)
{
    // Four-lane form for processors without the wide instructions.
    return dotOf<v4f>(a, b, n);
}

// Eight lanes and fused multiply-adds, where the processor has them.
__attribute__((target("avx2,fma"))) float dotWide(const float* a, const float* b, std::size_t n)
{
    return dotOf<v8f>(a, b, n);
}

using Dot = float (*)(const float*, const float*, std::size_t);

// The NSDF is a dot product per lag, the whole cost of a tuner tick.
Dot chooseDot()
{
    // Feature queries are made from a static initialiser here, so the CPU model is set up
    // explicitly first.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? dotWide : dot;
}

// Chosen once during static initialisation; every compute call goes through this pointer.
const Dot fastDot = chooseDot();

} // namespace

PitchDetector::PitchDetector()
{
    // Inside append the buffer can briefly grow past ringCapacity before it is trimmed.
    ring_.reserve(ringCapacity + windowSize);
}

void PitchDetector::reset()
{
    std::lock_guard guard(lock_);
    ring_.clear();
    hasReceivedAudio_ = false;
    // A new change count makes pitch() recompute rather than return the cached reading.
    ++changes_;
}

void PitchDetector::append(std::span<const float> samples)
{
    std::lock_guard guard(lock_);
    hasReceivedAudio_ = true;
    ++changes_;
    // A block at least as long as the capacity C replaces everything; a block of C + 100 samples
    // keeps only its last C.
    if (samples.size() >= ringCapacity) {
        ring_.assign(samples.end() - static_cast<std::ptrdiff_t>(ringCapacity), samples.end());
        return;
    }
    // Otherwise the block is appended and the oldest samples are dropped, so the size never stays
    // above ringCapacity.
    ring_.insert(ring_.end(), samples.begin(), samples.end());
    if (ring_.size() > ringCapacity)
        ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(ring_.size() - ringCapacity));
}

void PitchDetector::setSampleRate(double hz)
{
    // The negated test also rejects NaN; a rejected rate leaves the old one in place.
    if (!(hz > 0.0) || !std::isfinite(hz))
        return;
    std::lock_guard guard(lock_);
    sampleRate_ = hz;
    ++changes_;
}

double PitchDetector::sampleRate() const
{
    std::lock_guard guard(lock_);
    return sampleRate_;
}

bool PitchDetector::hasReceivedAudio() const
{
    std::lock_guard guard(lock_);
    return hasReceivedAudio_;
}

std::optional<PitchDetector::Reading> PitchDetector::pitch()
{
    // Serialises callers, since compute writes window_, prefix_ and nsdf_ with lock_ released.
    std::lock_guard scratchGuard(scratchLock_);
    {
        // A tick that finds nothing new (the capture hands on fewer buffers
        // than the tuner ticks) has the answer already.
        std::lock_guard guard(lock_);
        // A cached answer counts only if the samples, clarityThreshold and rmsGate all match its
        // own.
        if (last_ && last_->changes == changes_ && last_->clarity == clarityThreshold && last_->gate == rmsGate)
            return last_->reading;
    }
    const std::optional<Reading> reading = compute();
    std::lock_guard guard(lock_);
    // Stores the count seen when the window was copied, not the current one, so samples that
    // arrived during compute force a fresh reading next time.
    last_ = Last{computedAt_, clarityThreshold, rmsGate, reading};
    return reading;
}

std::optional<PitchDetector::Reading> PitchDetector::compute()
{
    constexpr std::size_t W = windowSize;
    double sr;
    {
        std::lock_guard guard(lock_);
        // Recorded before the size check, so a result of too few samples is cached too.
        computedAt_ = changes_;
        if (ring_.size() < W)
            return std::nullopt;
        // The newest W samples are copied, so the heavy work below runs without blocking append.
        window_.assign(ring_.end() - static_cast<std::ptrdiff_t>(W), ring_.end());
        sr = sampleRate_;
    }
    const float* x = window_.data();

    double squares = 0.0;
    for (std::size_t i = 0; i < W; ++i)
        squares += x[i] * x[i];
    const float rms = static_cast<float>(std::sqrt(squares / double(W)));
    // Written negated so a NaN RMS also yields no reading.
    if (!(rms >= rmsGate))
        return std::nullopt;

    // Whole parts of the rate quotients, kept in range for any stored rate.
    const double lagLow = std::floor(sr / maxHz);
    // A lag is the rate divided by a frequency: at 48000 Hz a 1000 Hz bound gives lag 48 and a 50
    // Hz bound gives 960.
    const double lagHigh = std::floor(sr / minHz);
    // Clamping before the cast keeps the conversion within size_t for any stored rate: minLag lies
    // in [2, W], maxLag in [0, W − 1].
    const std::size_t minLag = lagLow < 2.0 ? 2 : (lagLow > double(W) ? W : static_cast<std::size_t>(lagLow));
    const std::size_t maxLag = lagHigh > double(W - 1) ? W - 1 : static_cast<std::size_t>(std::max(lagHigh, 0.0));
    if (minLag >= maxLag)
        return std::nullopt;

    // prefix_[k] is the sum of squares of x[0..k−1] in double precision, so the energy of any run
    // is a difference of two entries.
    prefix_.resize(W + 1);
    prefix_[0] = 0.0;
    for (std::size_t k = 0; k < W; ++k)
        prefix_[k + 1] = prefix_[k] + double(x[k]) * double(x[k]);
    const double total = prefix_[W];
    // An all-zero window has no pitch; the negated test also catches NaN.
    if (!(total > 0.0))
        return std::nullopt;

    // Indexed directly by lag; entries below minLag stay 0.
    nsdf_.assign(maxLag + 1, 0.0);
    double best = -INFINITY;
    for (std::size_t tau = minLag; tau <= maxLag; ++tau) {
        const double r = fastDot(x, x + tau, W - tau);
        // m is the energy of the two overlapping runs x[0..W−tau−1] and x[tau..W−1]; 2r/m lies in
        // [−1, 1] and reaches 1 when the runs are identical.
        const double m = prefix_[W - tau] + (total - prefix_[tau]);
        const double v = m > 0.0 ? 2.0 * r / m : 0.0;
        nsdf_[tau] = v;
        best = std::max(best, v);
    }
    if (!(best >= clarityThreshold))
        return std::nullopt;
    // The peak search needs at least one lag with a neighbour on each side.
    if (minLag + 1 >= maxLag)
        return std::nullopt;

    const double* nsdf = nsdf_.data();
    std::size_t chosen = 0;
    // The first local maximum reaching 0.8 × best wins, scanning from short lags, so a slightly
    // higher peak at twice the period loses to the true one; a plateau yields its first lag.
    for (std::size_t tau = minLag + 1; tau <= maxLag - 1; ++tau) {
        if (nsdf[tau - 1] < nsdf[tau] && nsdf[tau] >= 0.8 * best && nsdf[tau + 1] <= nsdf[tau]) {
            chosen = tau;
            break;
        }
    }
    if (chosen == 0)
        return std::nullopt;

    // The vertex of the parabola through the three points lies 0.5(a−c)/(a−2b+c) from chosen: a =
    // 0.8, b = 1.0, c = 0.9 gives d = −0.3 and offset +0.167.
    const double a = nsdf[chosen - 1], b = nsdf[chosen], c = nsdf[chosen + 1];
    const double d = a - 2.0 * b + c;
    // Three collinear points give no curvature, so the whole lag is kept.
    const double offset = d == 0.0 ? 0.0 : 0.5 * (a - c) / d;
    const double lag = double(chosen) + offset;
    if (!(lag > 0.0))
        return std::nullopt;
    // Reports the best NSDF value as the clarity, not the chosen peak's value.
    return Reading{sr / lag, best};
}
