#include "audio_modules/PitchDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

typedef float v4f __attribute__((vector_size(16)));

inline v4f load4(const float* p)
{
    v4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Single-precision dot product with sixteen running partial sums: the compiler
// cannot reorder a float reduction itself, and one serial sum would be both
// slow and less accurate.
float dot(const float* a, const float* b, std::size_t n)
{
    v4f s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
    std::size_t j = 0;
    for (; j + 16 <= n; j += 16) {
        s0 += load4(a + j) * load4(b + j);
        s1 += load4(a + j + 4) * load4(b + j + 4);
        s2 += load4(a + j + 8) * load4(b + j + 8);
        s3 += load4(a + j + 12) * load4(b + j + 12);
    }
    for (; j + 4 <= n; j += 4)
        s0 += load4(a + j) * load4(b + j);
    const v4f s = (s0 + s1) + (s2 + s3);
    float sum = (s[0] + s[1]) + (s[2] + s[3]);
    for (; j < n; ++j)
        sum += a[j] * b[j];
    return sum;
}

typedef float v8f __attribute__((vector_size(32)));

// The same with eight lanes and fused multiply-adds, where the processor has them.
__attribute__((target("avx2,fma"))) float dotWide(const float* a, const float* b, std::size_t n)
{
    v8f s0 = {}, s1 = s0, s2 = s0, s3 = s0;
    std::size_t j = 0;
    const auto load8 = [](const float* p) {
        v8f v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    for (; j + 32 <= n; j += 32) {
        s0 += load8(a + j) * load8(b + j);
        s1 += load8(a + j + 8) * load8(b + j + 8);
        s2 += load8(a + j + 16) * load8(b + j + 16);
        s3 += load8(a + j + 24) * load8(b + j + 24);
    }
    for (; j + 8 <= n; j += 8)
        s0 += load8(a + j) * load8(b + j);
    const v8f s = (s0 + s1) + (s2 + s3);
    float sum = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    for (; j < n; ++j)
        sum += a[j] * b[j];
    return sum;
}

using Dot = float (*)(const float*, const float*, std::size_t);

// The NSDF is a dot product per lag, the whole cost of a tuner tick.
Dot chooseDot()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? dotWide : dot;
}

const Dot fastDot = chooseDot();

} // namespace

PitchDetector::PitchDetector()
{
    ring_.reserve(ringCapacity + windowSize);
}

void PitchDetector::reset()
{
    std::lock_guard guard(lock_);
    ring_.clear();
    hasReceivedAudio_ = false;
    ++changes_;
}

void PitchDetector::append(std::span<const float> samples)
{
    std::lock_guard guard(lock_);
    hasReceivedAudio_ = true;
    ++changes_;
    if (samples.size() >= ringCapacity) {
        ring_.assign(samples.end() - static_cast<std::ptrdiff_t>(ringCapacity), samples.end());
        return;
    }
    ring_.insert(ring_.end(), samples.begin(), samples.end());
    if (ring_.size() > ringCapacity)
        ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(ring_.size() - ringCapacity));
}

void PitchDetector::setSampleRate(double hz)
{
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
    std::lock_guard scratchGuard(scratchLock_);
    {
        // A tick that finds nothing new (the capture hands on fewer buffers
        // than the tuner ticks) has the answer already.
        std::lock_guard guard(lock_);
        if (last_ && last_->changes == changes_ && last_->clarity == clarityThreshold && last_->gate == rmsGate)
            return last_->reading;
    }
    const std::optional<Reading> reading = compute();
    std::lock_guard guard(lock_);
    last_ = Last{computedAt_, clarityThreshold, rmsGate, reading};
    return reading;
}

std::optional<PitchDetector::Reading> PitchDetector::compute()
{
    constexpr std::size_t W = windowSize;
    double sr;
    {
        std::lock_guard guard(lock_);
        computedAt_ = changes_;
        if (ring_.size() < W)
            return std::nullopt;
        window_.assign(ring_.end() - static_cast<std::ptrdiff_t>(W), ring_.end());
        sr = sampleRate_;
    }
    const float* x = window_.data();

    double squares = 0.0;
    for (std::size_t i = 0; i < W; ++i)
        squares += x[i] * x[i];
    const float rms = static_cast<float>(std::sqrt(squares / double(W)));
    if (!(rms >= rmsGate))
        return std::nullopt;

    // Whole parts of the rate quotients, kept in range for any stored rate.
    const double lagLow = std::floor(sr / maxHz);
    const double lagHigh = std::floor(sr / minHz);
    const std::size_t minLag = lagLow < 2.0 ? 2 : (lagLow > double(W) ? W : static_cast<std::size_t>(lagLow));
    const std::size_t maxLag = lagHigh > double(W - 1) ? W - 1 : static_cast<std::size_t>(std::max(lagHigh, 0.0));
    if (minLag >= maxLag)
        return std::nullopt;

    prefix_.resize(W + 1);
    prefix_[0] = 0.0;
    for (std::size_t k = 0; k < W; ++k)
        prefix_[k + 1] = prefix_[k] + double(x[k]) * double(x[k]);
    const double total = prefix_[W];
    if (!(total > 0.0))
        return std::nullopt;

    nsdf_.assign(maxLag + 1, 0.0);
    double best = -INFINITY;
    for (std::size_t tau = minLag; tau <= maxLag; ++tau) {
        const double r = fastDot(x, x + tau, W - tau);
        const double m = prefix_[W - tau] + (total - prefix_[tau]);
        const double v = m > 0.0 ? 2.0 * r / m : 0.0;
        nsdf_[tau] = v;
        best = std::max(best, v);
    }
    if (!(best >= clarityThreshold))
        return std::nullopt;
    if (minLag + 1 >= maxLag)
        return std::nullopt;

    const double* nsdf = nsdf_.data();
    std::size_t chosen = 0;
    for (std::size_t tau = minLag + 1; tau <= maxLag - 1; ++tau) {
        if (nsdf[tau - 1] < nsdf[tau] && nsdf[tau] >= 0.8 * best && nsdf[tau + 1] <= nsdf[tau]) {
            chosen = tau;
            break;
        }
    }
    if (chosen == 0)
        return std::nullopt;

    const double a = nsdf[chosen - 1], b = nsdf[chosen], c = nsdf[chosen + 1];
    const double d = a - 2.0 * b + c;
    const double offset = d == 0.0 ? 0.0 : 0.5 * (a - c) / d;
    const double lag = double(chosen) + offset;
    if (!(lag > 0.0))
        return std::nullopt;
    return Reading{sr / lag, best};
}
