/*
 * Keeps a ring of the newest mono samples and estimates their fundamental frequency from the
 * newest windowSize of them. append(), reset() and setSampleRate() change the ring or the rate
 * under lock_ and advance a change counter. pitch() returns the cached reading when neither the
 * counter nor the two public thresholds have moved. Otherwise compute() copies the window under
 * the lock and, outside it, builds the autocorrelation through a zero-padded real FFT, turns it
 * into the NSDF over the lag range and picks the first strong peak, refined by parabolic
 * interpolation. scratchLock_ serialises callers of pitch() over the shared working arrays.
 */
#include "audio/musician/PitchDetector.h"

#include "platform/Dsp.h"

#include <algorithm>
#include <cmath>
#include <kiss_fftr.h>

PitchDetector::PitchDetector()
    : window_(fftSize, 0.0f)
    , spectrum_(fftSize + 2)
    , acf_(fftSize)
    , forward_(kiss_fftr_alloc(int(fftSize), 0, nullptr, nullptr))
    , inverse_(kiss_fftr_alloc(int(fftSize), 1, nullptr, nullptr))
{
    // Room for a full ring plus one window's worth, so the insert in append(), which happens
    // before trimming, does not reallocate for deliveries of up to windowSize samples.
    ring_.reserve(ringCapacity + windowSize);
}

PitchDetector::~PitchDetector()
{
    kiss_fftr_free(forward_);
    kiss_fftr_free(inverse_);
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
        // A delivery at least as long as the ring replaces its whole contents with the delivery's
        // last ringCapacity samples.
        ring_.assign(samples.end() - static_cast<std::ptrdiff_t>(ringCapacity), samples.end());
        return;
    }
    ring_.insert(ring_.end(), samples.begin(), samples.end());
    // Drops the oldest excess: 4000 held plus 300 new is 4300, and erasing 204 leaves the newest
    // 4096.
    if (ring_.size() > ringCapacity)
        ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(ring_.size() - ringCapacity));
}

void PitchDetector::setSampleRate(double hz)
{
    // Written as !(hz > 0) so that NaN is rejected too.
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
        // The cache also keys on the thresholds: they are public, and changing them does not
        // advance changes_.
        if (last_ && last_->changes == changes_ && last_->clarity == clarityThreshold && last_->gate == rmsGate)
            return last_->reading;
    }
    const std::optional<Reading> reading = compute();
    std::lock_guard guard(lock_);
    // Records computedAt_, the counter when the window was copied, not the counter now. Samples
    // appended during compute() then leave the cache stale, and the next tick recomputes.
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
        std::copy(ring_.end() - static_cast<std::ptrdiff_t>(W), ring_.end(), window_.begin());
        sr = sampleRate_;
    }
    const float* x = window_.data();

    double squares = 0.0;
    for (std::size_t i = 0; i < W; ++i)
        squares += x[i] * x[i];
    const float rms = static_cast<float>(std::sqrt(squares / double(W)));
    // The negated form treats a NaN RMS as too quiet.
    if (!(rms >= rmsGate))
        return std::nullopt;

    // Whole parts of the rate quotients, kept in range for any stored rate.
    const double lagLow = std::floor(sr / maxHz);
    const double lagHigh = std::floor(sr / minHz);
    // At 48 kHz, minLag = floor(48000 / 1200) = 40 and maxLag = floor(48000 / 55) = 872. Both are
    // clamped into 2 … W - 1, which keeps tau + 1 inside the window.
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

    // Every lag's autocorrelation at once: the inverse transform of the
    // zero-padded window's power spectrum (fftSize times too large).
    if (!forward_ || !inverse_)
        return std::nullopt;
    // The tuner and its combined segment read the same window at one tick.
    thread_local Dsp::BlockMemo memo(2);
    // A memo hit copies a stored autocorrelation instead of running both transforms.
    if (const std::vector<float>* kept = memo.find(x, W)) {
        acf_.assign(kept->begin(), kept->end());
    } else {
        auto* bins = reinterpret_cast<kiss_fft_cpx*>(spectrum_.data());
        kiss_fftr(forward_, x, bins);
        for (std::size_t k = 0; k <= fftSize / 2; ++k) {
            // The squared magnitude goes in place, with imaginary parts zeroed, so the inverse
            // transform yields the autocorrelation of the window padded with zeros in window_
            // beyond W.
            bins[k].r = bins[k].r * bins[k].r + bins[k].i * bins[k].i;
            bins[k].i = 0.0f;
        }
        kiss_fftri(inverse_, bins, acf_.data());
        memo.keep(x, W) = acf_;
    }

    nsdf_.assign(maxLag + 1, 0.0);
    double best = -INFINITY;
    for (std::size_t tau = minLag; tau <= maxLag; ++tau) {
        // kiss_fftri does not normalise, so each lag is divided by fftSize.
        const double r = double(acf_[tau]) / double(fftSize);
        const double m = prefix_[W - tau] + (total - prefix_[tau]);
        // The NSDF lies between -1 and 1 and reaches 1 for a window that repeats exactly at this
        // lag.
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
        // Takes the first local maximum reaching 80% of the best, so a multiple of the period that
        // scores slightly higher does not win over the true period.
        if (nsdf[tau - 1] < nsdf[tau] && nsdf[tau] >= 0.8 * best && nsdf[tau + 1] <= nsdf[tau]) {
            chosen = tau;
            break;
        }
    }
    if (chosen == 0)
        return std::nullopt;

    const double a = nsdf[chosen - 1], b = nsdf[chosen], c = nsdf[chosen + 1];
    const double d = a - 2.0 * b + c;
    // This is the vertex of the parabola through the three points. For a=0.8, b=0.9, c=0.85: d =
    // -0.15 and offset = 0.5 × (-0.05) / (-0.15) ≈ 0.167, toward the higher neighbour.
    const double offset = d == 0.0 ? 0.0 : 0.5 * (a - c) / d;
    const double lag = double(chosen) + offset;
    if (!(lag > 0.0))
        return std::nullopt;
    // The clarity reported is the best NSDF value in the range, not the value at the chosen lag.
    return Reading{sr / lag, best};
}
