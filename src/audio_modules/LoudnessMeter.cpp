#include "audio_modules/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The BS.1770 pre-filter (high shelf) and RLB filter (high-pass), derived for
// any rate; at 48 kHz they give the tabulated coefficients. a0 is normalised to 1.
struct KWeighting {
    double b0, b1, b2, a1, a2; // stage 1, high shelf
    double c0, c1, c2, d1, d2; // stage 2, high-pass

    explicit KWeighting(double fs)
    {
        {
            const double K = std::tan(5284.078578647628 / fs);
            const double Q = 0.7071752369554196;
            const double Vh = 1.5848647011308556;
            const double Vb = 1.2587209302325617;
            const double a0 = 1.0 + K / Q + K * K;
            b0 = (K * K + Vb * K / Q + Vh) / a0;
            b1 = 2.0 * (K * K - Vh) / a0;
            b2 = (K * K - Vb * K / Q + Vh) / a0;
            a1 = 2.0 * (K * K - 1.0) / a0;
            a2 = (K * K - K / Q + 1.0) / a0;
        }
        {
            const double K = std::tan(119.8061151453059 / fs);
            const double Q = 0.5003270373238773;
            const double a0 = 1.0 + K / Q + K * K;
            c0 = 1.0;
            c1 = -2.0;
            c2 = 1.0;
            d1 = 2.0 * (K * K - 1.0) / a0;
            d2 = (K * K - K / Q + 1.0) / a0;
        }
    }
};

// Whole part of rate x seconds, kept within what a vector can hold.
std::size_t samplesFor(double rate, double seconds)
{
    const double n = rate * seconds;
    if (!(n >= 1.0))
        return 0;
    return n >= 1e12 ? std::size_t(1e12) : static_cast<std::size_t>(n);
}

struct ChannelSums {
    double shortTerm = 0.0; // sum of squares of the last S filtered samples
    double momentary = 0.0; // sum of squares of the last M filtered samples
    float peak = 0.0f;      // largest |x| of the unfiltered channel
};

// Runs one channel from rest through both stages (each stage's output rounded
// to single precision, as it would be stored) and sums the squares of the
// windows on the fly, so nothing is written back. The recursion is the whole
// cost; the loop is split at the window starts to keep it branch-free.
ChannelSums filterChannel(const KWeighting& k, const float* x, std::size_t n, std::size_t S, std::size_t M)
{
    double s1 = 0.0, s2 = 0.0, t1 = 0.0, t2 = 0.0;
    float peak = 0.0f;
    auto step = [&](float in) -> float {
        peak = std::max(peak, std::fabs(in));
        const double y = k.b0 * in + s1;
        s1 = k.b1 * in - k.a1 * y + s2;
        s2 = k.b2 * in - k.a2 * y;
        const double mid = static_cast<float>(y);
        const double z = k.c0 * mid + t1;
        t1 = k.c1 * mid - k.d1 * z + t2;
        t2 = k.c2 * mid - k.d2 * z;
        return static_cast<float>(z);
    };

    ChannelSums sums;
    const std::size_t startS = n - S;
    const std::size_t startM = n - M;
    std::size_t i = 0;
    for (; i < startS; ++i)
        step(x[i]);
    double accS = 0.0;
    for (; i < startM; ++i) {
        const float y = step(x[i]);
        accS += y * y;
    }
    double accM = 0.0;
    for (; i < n; ++i) {
        const float y = step(x[i]);
        accM += y * y;
    }
    sums.shortTerm = accS + accM;
    sums.momentary = accM;
    sums.peak = peak;
    return sums;
}

} // namespace

void LoudnessMeter::Ring::append(const float* samples, std::size_t n, std::size_t capacity)
{
    if (n >= capacity) {
        buf.assign(samples + (n - capacity), samples + n);
        head = 0;
        return;
    }
    buf.insert(buf.end(), samples, samples + n);
    if (size() > capacity)
        head = buf.size() - capacity;
    if (head > 0 && head >= capacity) {
        buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
}

LoudnessMeter::LoudnessMeter() = default;

void LoudnessMeter::append(const std::vector<std::vector<float>>& channels)
{
    std::lock_guard guard(lock_);
    hasReceivedAudio_ = true;
    if (rings_.size() != channels.size())
        rings_.assign(channels.size(), Ring{});
    const std::size_t capacity = samplesFor(sampleRate_, maxSeconds);
    for (std::size_t i = 0; i < channels.size(); ++i)
        rings_[i].append(channels[i].data(), channels[i].size(), capacity);
}

void LoudnessMeter::reset()
{
    std::lock_guard guard(lock_);
    rings_.clear();
    hasReceivedAudio_ = false;
}

void LoudnessMeter::setSampleRate(double hz)
{
    if (!(hz > 0.0) || !std::isfinite(hz))
        return;
    std::lock_guard guard(lock_);
    sampleRate_ = hz;
}

double LoudnessMeter::sampleRate() const
{
    std::lock_guard guard(lock_);
    return sampleRate_;
}

bool LoudnessMeter::hasReceivedAudio() const
{
    std::lock_guard guard(lock_);
    return hasReceivedAudio_;
}

LoudnessMeter::LUFS LoudnessMeter::loudness()
{
    std::lock_guard scratchGuard(scratchLock_);
    double rate;
    {
        std::lock_guard guard(lock_);
        rate = sampleRate_;
        std::size_t total = 0;
        for (const Ring& r : rings_)
            total += r.size();
        scratch_.resize(total); // keeps its storage once it has grown
        lengths_.resize(rings_.size());
        float* out = scratch_.data();
        for (std::size_t i = 0; i < rings_.size(); ++i) {
            lengths_[i] = rings_[i].size();
            if (lengths_[i] > 0)
                std::memcpy(out, rings_[i].data(), lengths_[i] * sizeof(float));
            out += lengths_[i];
        }
    }

    const LUFS floors{-70.0, -70.0, -120.0};
    if (lengths_.empty())
        return floors;
    const std::size_t n = *std::min_element(lengths_.begin(), lengths_.end());
    if (n < 1)
        return floors;

    const KWeighting k(rate);
    const std::size_t M = std::min(n, samplesFor(rate, 0.4));
    const std::size_t S = std::min(n, samplesFor(rate, 3.0));

    double sumM = 0.0, sumS = 0.0;
    float peak = 0.0f;
    const float* x = scratch_.data();
    for (std::size_t len : lengths_) {
        const ChannelSums c = filterChannel(k, x, len, S, M);
        if (M > 0)
            sumM += c.momentary / double(M);
        if (S > 0)
            sumS += c.shortTerm / double(S);
        peak = std::max(peak, c.peak);
        x += len;
    }

    LUFS out;
    out.momentary = sumM < 1e-10 ? -70.0 : std::max(10.0 * std::log10(sumM) - 0.691, -70.0);
    out.shortTerm = sumS < 1e-10 ? -70.0 : std::max(10.0 * std::log10(sumS) - 0.691, -70.0);
    out.peak = peak > 1e-6f ? 20.0 * std::log10(double(peak)) : -120.0;
    return out;
}

LoudnessMeter::SPL LoudnessMeter::spl(double offsetDb)
{
    std::lock_guard scratchGuard(scratchLock_);
    double rate;
    std::size_t slowN, fastN, have;
    {
        std::lock_guard guard(lock_);
        if (rings_.empty() || rings_[0].size() == 0)
            return SPL{0.0, 0.0};
        rate = sampleRate_;
        slowN = samplesFor(rate, 0.3);
        fastN = samplesFor(rate, 0.05);
        // Only the newest samples of the first channel are ever looked at.
        have = std::min(rings_[0].size(), std::max(slowN, fastN));
        scratch_.resize(have);
        if (have > 0)
            std::memcpy(scratch_.data(), rings_[0].data() + (rings_[0].size() - have), have * sizeof(float));
    }

    auto level = [&](std::size_t count) {
        const std::size_t m = std::min(have, count);
        if (m < 1)
            return 0.0;
        const float* x = scratch_.data() + (have - m);
        double acc = 0.0;
        for (std::size_t i = 0; i < m; ++i)
            acc += x[i] * x[i];
        const float rms = static_cast<float>(std::sqrt(acc / double(m)));
        if (rms < 1e-7f)
            return 0.0;
        return offsetDb + 20.0 * std::log10(double(rms));
    };
    SPL out;
    const double slow = level(slowN);
    const double fast = level(fastN);
    out.slow = slow >= 0.0 ? slow : 0.0;
    out.fast = fast >= 0.0 ? fast : 0.0;
    return out;
}
