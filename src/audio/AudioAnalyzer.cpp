/*
 * Keeps the newest mono samples in a ring guarded by lock_ and derives spectral readings from them
 * on the main thread. append() and reset() change the ring and advance ringGeneration_.
 * powerSpectrum() copies the newest FFT length under the lock, then windows and transforms it
 * outside the lock, and keeps the result in power_ until the generation, size or rate changes.
 * bands(), dominantFrequency() and chroma() all read that cached power_, and bandLayout() caches
 * the bin-to-band mapping for one band count, size and rate. configure() changes the size under
 * the lock and then rebuilds the transform and window.
 */
#include "audio/AudioAnalyzer.h"

#include "platform/Dsp.h"

#include <algorithm>
#include <cmath>

namespace {
// The nearest integer, halves away from zero.
double nearest(double x)
{
    return std::round(x);
}
} // namespace

AudioAnalyzer::AudioAnalyzer()
{
    // Builds the transform and window for the member defaults: 4096 points, log2n_ 12.
    rebuild();
}

AudioAnalyzer::~AudioAnalyzer() = default;

void AudioAnalyzer::rebuild()
{
    setup_ = std::make_unique<Dsp::RealFFT>(log2n_);
    window_ = Dsp::hannNormalized(static_cast<std::size_t>(fftSize_));
    // Clearing powerKnown_ forces the next powerSpectrum() to recompute even when the ring
    // generation has not moved, so a new window or transform is never skipped.
    powerKnown_ = false;
}

void AudioAnalyzer::configure(std::int64_t request)
{
    // Defaults for a non-positive request or one whose rounded exponent falls outside 11..62. For
    // example, 3000 gives log2 ≈ 11.55, rounded to 12, so 4096; 1500 gives 10.55, rounded to 11,
    // so 2048; 1400 gives 10.45, rounded to 10, so it stays 1024.
    std::int64_t size = 1024;
    unsigned power = 10;
    if (request > 0) {
        const double p = nearest(std::log2(static_cast<double>(request)));
        if (p > 10 && p < 63) {
            power = static_cast<unsigned>(p);
            size = std::int64_t{1} << power;
        }
    }
    // An unchanged size keeps the ring, the transform and the cached spectrum as they are.
    if (size == fftSize_)
        return;
    {
        // The size fields are written under the lock because append() reads fftSize_ on the
        // capture thread to size the ring.
        std::lock_guard<std::mutex> g(lock_);
        fftSize_ = size;
        half_ = size / 2;
        log2n_ = power;
    }
    rebuild();
}

void AudioAnalyzer::append(const std::vector<float>& samples)
{
    append(samples.data(), samples.size());
}

void AudioAnalyzer::append(const float* samples, std::size_t count)
{
    std::lock_guard<std::mutex> g(lock_);
    hasReceivedAudio_ = true;
    ++ringGeneration_;
    // For 4096 points the ring keeps 12288 samples.
    const auto cap = static_cast<std::size_t>(3 * fftSize_);
    if (ring_.size() < cap) {
        // A first delivery, or one after a larger size: room for the new
        // capacity, the kept samples moved to its start once.
        std::vector<float> grown(cap);
        // This runs before the swap, so copyNewest() still reads the old ring, head_ and count_.
        const std::size_t kept = std::min(count_, cap);
        copyNewest(kept, grown);
        // copyNewest() resized grown down to kept, so it is widened back to the full capacity
        // here.
        grown.resize(cap);
        ring_.swap(grown);
        head_ = 0;
        count_ = kept;
    }
    // A delivery of at least cap samples replaces the whole ring with its newest cap samples,
    // stored from index 0.
    if (count >= cap) {
        std::copy(samples + (count - cap), samples + count, ring_.begin());
        head_ = 0;
        count_ = cap;
        return;
    }
    // Written after the newest, wrapping; what it overwrites is beyond cap
    // (the storage holds at least cap), so it would be dropped anyway.
    const std::size_t size = ring_.size();
    // tail is the first free slot after the newest sample. Example with size 12288, head_ 0 and
    // count_ 12000: a 1024-sample delivery puts 288 samples at the end and 736 at the start.
    // count_ becomes 13024, which exceeds cap, so head_ moves on by 736 and count_ returns to
    // 12288.
    const std::size_t tail = (head_ + count_) % size;
    const std::size_t first = std::min(count, size - tail);
    std::copy(samples, samples + first, ring_.begin() + static_cast<std::ptrdiff_t>(tail));
    std::copy(samples + first, samples + count, ring_.begin());
    count_ += count;
    if (count_ > cap) {
        // The oldest samples beyond cap are dropped by moving head_ forward; this also trims a
        // ring kept larger after a size reduction.
        head_ = (head_ + (count_ - cap)) % size;
        count_ = cap;
    }
}

void AudioAnalyzer::copyNewest(std::size_t n, std::vector<float>& out) const
{
    n = std::min(n, count_);
    out.resize(n);
    if (n == 0)
        return;
    const std::size_t size = ring_.size();
    // start is the oldest of the newest n samples. With size 12288, head_ 736, count_ 12288 and n
    // 4096, start is 8928, so 3360 samples come from the end and 736 from the front.
    const std::size_t start = (head_ + count_ - n) % size;
    const std::size_t first = std::min(n, size - start);
    std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(start), first, out.begin());
    std::copy_n(ring_.begin(), n - first, out.begin() + static_cast<std::ptrdiff_t>(first));
}

void AudioAnalyzer::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    // The storage is kept, and the generation bump makes the cached spectrum stale.
    head_ = 0;
    count_ = 0;
    hasReceivedAudio_ = false;
    ++ringGeneration_;
}

bool AudioAnalyzer::hasReceivedAudio() const
{
    std::lock_guard<std::mutex> g(lock_);
    return hasReceivedAudio_;
}

std::vector<float> AudioAnalyzer::ringCopy() const
{
    std::lock_guard<std::mutex> g(lock_);
    std::vector<float> out;
    copyNewest(count_, out);
    return out;
}

bool AudioAnalyzer::powerSpectrum()
{
    const auto n = static_cast<std::size_t>(fftSize_);
    // An unusable rate returns at once and leaves the cache untouched.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate))
        return false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (powerKnown_ && powerGeneration_ == ringGeneration_ && powerSize_ == fftSize_ && powerRate_ == sampleRate)
            return powerValid_;
        // The key is recorded before the length check, so a ring that is still too short is
        // remembered as invalid and rechecked only after the next delivery.
        powerKnown_ = true;
        powerValid_ = false;
        powerGeneration_ = ringGeneration_;
        powerSize_ = fftSize_;
        powerRate_ = sampleRate;
        if (count_ < n)
            return false;
        // Only the copy happens under the lock; windowing and the transform run after it is
        // released, so the capture thread is not held up by them.
        copyNewest(n, block_);
    }
    // A module and its combined segment read one capture at the same tick:
    // the second finds the spectrum of the same block (empty when too quiet).
    // Room for both channels, the microphone row and the hum finder between.
    thread_local Dsp::BlockMemo memo(4);
    // An entry found here holds the power of an equal block computed earlier on this thread; an
    // empty entry marks a block that was found too quiet.
    if (const std::vector<float>* kept = memo.find(block_.data(), n)) {
        if (kept->empty())
            return false;
        power_.assign(kept->begin(), kept->end());
        powerValid_ = true;
        return true;
    }
    std::vector<float>& kept = memo.keep(block_.data(), n);
    // The entry is emptied before the quiet check, so a quiet block is stored as empty and a later
    // lookup returns false at once.
    kept.clear();
    if (Dsp::maxMagnitude(block_.data(), n) < 0.0001f)
        return false;
    // The window is applied in place, so block_ no longer holds raw samples after this.
    Dsp::multiply(block_.data(), window_.data(), block_.data(), n);
    // A real transform of n points yields n/2 power bins, so half_ bins in all.
    power_.resize(n / 2);
    setup_->power(block_.data(), power_.data());
    kept.assign(power_.begin(), power_.end());
    powerValid_ = true;
    return true;
}

double AudioAnalyzer::level(double gainDb) const
{
    std::vector<float>& copy = levelBlock_;
    {
        std::lock_guard<std::mutex> g(lock_);
        // The newest 0.12 s is used: 5760 samples at 48000 Hz, or fewer if the ring holds less.
        const double want = std::min(std::trunc(sampleRate * 0.12), static_cast<double>(count_));
        const std::size_t n = want >= 1 ? static_cast<std::size_t>(want) : 0;
        if (n < 1)
            return 0;
        copyNewest(n, copy);
    }
    const float rms = Dsp::rms(copy.data(), copy.size());
    // A NaN RMS also returns 0, because the comparison fails.
    if (!(rms >= 0.00001f))
        return 0;
    // The scale runs from -48 dB to -6 dB after gain. For example, an RMS of 0.1 is -20 dB, and (0
    // - 20 + 48) / 42 ≈ 0.67.
    const double v = (gainDb + 20.0 * std::log10(static_cast<double>(rms)) + 48.0) / 42.0;
    if (std::isnan(v))
        return 0;
    return std::clamp(v, 0.0, 1.0);
}

std::vector<double> AudioAnalyzer::bands(int count, double gainDb)
{
    std::vector<double> out;
    bands(count, gainDb, out);
    return out;
}

const AudioAnalyzer::BandLayout& AudioAnalyzer::bandLayout(int count)
{
    BandLayout& L = layout_;
    // The layout is reused while the band count, size and rate all match; half_ always follows
    // fftSize_.
    if (L.count == count && L.fftSize == fftSize_ && L.sampleRate == sampleRate)
        return L;
    L.count = count;
    L.fftSize = fftSize_;
    L.sampleRate = sampleRate;
    const double n = static_cast<double>(fftSize_);
    const double binHz = sampleRate / n;
    const double fMax = std::min(sampleRate / 2.0, 20000.0);
    const double r = fMax / 32.0;
    const double lnR = std::log(r);
    // Example with a 48000 Hz rate and 4096 points: binHz ≈ 11.72, fMax is 20000 and r is 625.
    // That gives lo = trunc(2.73) = 2 and hi = min(2047, 1706) = 1706.
    L.lo = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(32.0 / binHz)), 1);
    L.hi = std::min<std::int64_t>(half_ - 1, static_cast<std::int64_t>(std::trunc(fMax / binHz)));
    L.bandOfBin.clear();
    for (std::int64_t k = L.lo; k <= L.hi; ++k) {
        // Band = trunc(count · ln(f/32) / ln r). Bins below 32 Hz give a negative log and are put
        // in band 0, and the top is capped at count - 1.
        double b = std::trunc(std::log(binHz * static_cast<double>(k) / 32.0) * count / lnR);
        if (!(b >= 0))
            b = 0;
        L.bandOfBin.push_back(static_cast<std::uint32_t>(std::min<double>(b, count - 1)));
    }
    L.tilt.resize(static_cast<std::size_t>(count));
    L.nearestBin.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double e0 = 32.0 * std::pow(r, static_cast<double>(i) / count);
        const double e1 = 32.0 * std::pow(r, static_cast<double>(i + 1) / count);
        const double fc = std::sqrt(e0 * e1);
        // The tilt is +3.5 dB per octave above 1 kHz, floored at -10 dB. A band centred at 4 kHz
        // gets +7 dB, and any band below about 138 Hz gets -10 dB.
        L.tilt[static_cast<std::size_t>(i)] = std::max(3.5 * std::log2(fc / 1000.0), -10.0);
        // Each band's centre is the geometric mean of its edges. It is rounded to a bin and kept
        // within 1..half_-1 so it indexes power_.
        const double k = std::max(std::min(static_cast<double>(half_ - 1), nearest(fc / binHz)), 1.0);
        L.nearestBin[static_cast<std::size_t>(i)] = static_cast<std::size_t>(k);
    }
    return L;
}

void AudioAnalyzer::bands(int count, double gainDb, std::vector<double>& out)
{
    // A count below 1 gives an empty result instead of zeros.
    if (count < 1) {
        out.clear();
        return;
    }
    out.assign(static_cast<std::size_t>(count), 0.0);
    // With no spectrum, out keeps count zeros.
    if (!powerSpectrum())
        return;
    const std::vector<float>& p = power_;
    const BandLayout& L = bandLayout(count);

    std::vector<float>& best = best_;
    std::vector<char>& filled = filled_;
    best.assign(static_cast<std::size_t>(count), 0.0f);
    filled.assign(static_cast<std::size_t>(count), 0);
    // Each band takes the largest power among its bins, not their sum.
    for (std::int64_t k = L.lo; k <= L.hi; ++k) {
        const std::size_t band = L.bandOfBin[static_cast<std::size_t>(k - L.lo)];
        const float v = p[static_cast<std::size_t>(k)];
        if (v > best[band])
            best[band] = v;
        filled[band] = 1;
    }
    const double n = static_cast<double>(fftSize_);
    for (int i = 0; i < count; ++i) {
        const auto bi = static_cast<std::size_t>(i);
        // A band narrower than a bin receives no bin, so it reads the bin nearest its centre.
        const double m = filled[bi] ? double(best[bi]) : double(p[L.nearestBin[bi]]);
        // The power is divided by n, and 1e-12 keeps log10 finite for a zero bin.
        const double d = 10.0 * std::log10(m / n + 1e-12) + gainDb;
        // After tilt and gain, -60 dB maps to 0 and -6 dB to 1. The v >= 0 test also turns NaN
        // into 0.
        const double v = std::min((L.tilt[bi] + d + 60.0) / 54.0, 1.0);
        out[bi] = (v >= 0) ? v : 0.0;
    }
}

std::optional<AudioAnalyzer::Peak> AudioAnalyzer::dominantFrequency(double minHz, double maxHz)
{
    if (!powerSpectrum())
        return std::nullopt;
    const std::vector<float>& p = power_;
    const double binHz = sampleRate / static_cast<double>(fftSize_);
    const double loF = std::trunc(minHz / binHz);
    const double hiF = std::trunc(maxHz / binHz);
    if (std::isnan(loF) || std::isnan(hiF))
        return std::nullopt;
    // lo is at least 1 and hi at most half_ - 2, so bestBin ± 1 stays inside power_.
    const std::int64_t lo = static_cast<std::int64_t>(std::clamp(loF, 1.0, static_cast<double>(half_)));
    const std::int64_t hi = static_cast<std::int64_t>(std::clamp(hiF, -1.0, static_cast<double>(half_ - 2)));
    if (hi <= lo)
        return std::nullopt;

    double sum = 0;
    std::int64_t bestBin = lo;
    float bestPower = 0;
    for (std::int64_t k = lo; k <= hi; ++k) {
        const float v = p[static_cast<std::size_t>(k)];
        sum += v;
        if (v > bestPower) {
            bestPower = v;
            bestBin = k;
        }
    }
    const double mean = sum / static_cast<double>(hi - lo + 1);
    // The peak must lie strictly inside the range, so that both neighbours exist for the
    // interpolation.
    if (!(mean > 0) || !(bestPower > 0) || bestBin <= lo || bestBin >= hi)
        return std::nullopt;
    const double a = p[static_cast<std::size_t>(bestBin - 1)];
    const double b = p[static_cast<std::size_t>(bestBin)];
    const double c = p[static_cast<std::size_t>(bestBin + 1)];
    const double d = a - 2.0 * b + c;
    // A parabola through three bins gives a fractional offset. For example, a = 1, b = 4 and c = 3
    // give d = -4 and an offset of 0.25 bin upward.
    const double offset = d == 0 ? 0.0 : 0.5 * (a - c) / d;
    // Prominence is the peak's power divided by the mean power over the searched bins.
    return Peak{binHz * (static_cast<double>(bestBin) + offset), b / mean};
}

std::vector<double> AudioAnalyzer::chroma()
{
    std::vector<double> acc(12, 0.0);
    if (!powerSpectrum())
        return acc;
    const std::vector<float>& p = power_;
    const double binHz = sampleRate / static_cast<double>(fftSize_);
    const std::int64_t lo = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(55.0 / binHz)), 1);
    const std::int64_t hi = std::min<std::int64_t>(half_ - 1, static_cast<std::int64_t>(std::trunc(2000.0 / binHz)));
    for (std::int64_t k = lo; k <= hi; ++k) {
        // Each bin from 55 to 2000 Hz is rounded to whole semitones above the reference frequency.
        // The double modulo at the next step keeps the class in 0..11 even for negative counts.
        const double semis = nearest(12.0 * std::log2(binHz * static_cast<double>(k) / 16.351597831287));
        const auto cls = static_cast<std::int64_t>(semis);
        acc[static_cast<std::size_t>(((cls % 12) + 12) % 12)] += p[static_cast<std::size_t>(k)];
    }
    const double top = *std::max_element(acc.begin(), acc.end());
    // The classes are scaled so the strongest is 1; when all are zero, they stay zero.
    if (top > 0)
        for (double& v : acc)
            v /= top;
    return acc;
}

std::optional<std::vector<float>> mono(const AudioChannels& channels)
{
    std::vector<float> out;
    if (!mono(channels, out))
        return std::nullopt;
    return out;
}

bool mono(const AudioChannels& channels, std::vector<float>& into)
{
    if (channels.empty())
        return false;
    if (channels.size() == 1) {
        into.assign(channels.front().begin(), channels.front().end());
        return true;
    }
    const std::size_t n = channels.front().size();
    into.assign(n, 0.0f);
    for (const auto& ch : channels) {
        if (ch.size() != n)
            continue;
        for (std::size_t i = 0; i < n; ++i)
            into[i] += ch[i];
    }
    const float scale = 1.0f / static_cast<float>(channels.size());
    for (float& v : into)
        v *= scale;
    return true;
}
