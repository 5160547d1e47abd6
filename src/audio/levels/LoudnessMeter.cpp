#include "audio/levels/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Whole part of rate x seconds, kept within what a vector can hold.
std::size_t samplesFor(double rate, double seconds)
{
    const double n = rate * seconds;
    if (!(n >= 1.0))
        return 0;
    return n >= 1e12 ? std::size_t(1e12) : static_cast<std::size_t>(n);
}


typedef double v2d __attribute__((vector_size(16)));
typedef float v2f __attribute__((vector_size(8)));
typedef long long v2i __attribute__((vector_size(16)));

// Rounds both lanes to single precision, as a stored filter output would be.
inline v2d toSingle(v2d v) { return __builtin_convertvector(__builtin_convertvector(v, v2f), v2d); }

// Runs two channels of equal length from rest through both stages, one in each
// lane (pass the same channel twice for a lone one), and sums the squares of
// the windows on the fly, so nothing is written back. The recursion's latency
// is the whole cost: two lanes share each chain, and the loop is split at the
// window starts to stay branch-free.
void filterPair(const LoudnessMeter::KWeighting& k, const float* x0, const float* x1, std::size_t n, std::size_t S,
                std::size_t M, double sumS[2], double sumM[2], float peak[2])
{
    const v2d b0 = {k.b0, k.b0}, b1 = {k.b1, k.b1}, b2 = {k.b2, k.b2}, a1 = {k.a1, k.a1}, a2 = {k.a2, k.a2};
    const v2d c0 = {k.c0, k.c0}, c1 = {k.c1, k.c1}, c2 = {k.c2, k.c2}, d1 = {k.d1, k.d1}, d2 = {k.d2, k.d2};
    const v2i absMask = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    v2d s1 = {0, 0}, s2 = s1, t1 = s1, t2 = s1, top = s1, accS = s1, accM = s1;

    auto step = [&](std::size_t i) -> v2d {
        const v2d in = {x0[i], x1[i]};
        const v2d mag = (v2d)((v2i)in & absMask);
        top = mag > top ? mag : top;
        // Transposed direct form II; s2 is added before a1·y so that only one
        // multiply and two adds lie on the recursion's critical path.
        const v2d y = b0 * in + s1;
        s1 = (b1 * in + s2) - a1 * y;
        s2 = b2 * in - a2 * y;
        const v2d mid = toSingle(y);
        const v2d z = c0 * mid + t1;
        t1 = (c1 * mid + t2) - d1 * z;
        t2 = c2 * mid - d2 * z;
        return toSingle(z);
    };

    const std::size_t startS = n - S;
    const std::size_t startM = n - M;
    std::size_t i = 0;
    for (; i < startS; ++i)
        step(i);
    for (; i < startM; ++i) {
        const v2d y = step(i);
        accS += y * y; // a product of two singles is exact in double
    }
    for (; i < n; ++i) {
        const v2d y = step(i);
        accM += y * y;
    }
    for (int c = 0; c < 2; ++c) {
        sumS[c] = accS[c] + accM[c];
        sumM[c] = accM[c];
        peak[c] = static_cast<float>(top[c]);
    }
}

} // namespace

// Derived for any rate; at 48 kHz they give the coefficients tabulated in BS.1770.
LoudnessMeter::KWeighting::KWeighting(double fs)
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

void LoudnessMeter::Weighted::push(double square, std::size_t window)
{
    if (squares.size() < window) {
        squares.push_back(square);
        sum += square;
        return;
    }
    sum += square - squares[next];
    squares[next] = square;
    if (++next == window) {
        // Once per window the running sum is made exact again.
        next = 0;
        sum = 0;
        for (double v : squares)
            sum += v;
    }
}

void LoudnessMeter::Weighted::add(Weighted& a, Weighted& b, const float* x0, const float* x1, std::size_t n,
                                  const KWeighting& k, std::size_t window)
{
    if (window == 0)
        return;
    // Both channels in the lanes of one vector, with the steps of filterPair
    // in the same order; a lone channel is passed twice.
    const v2d b0 = {k.b0, k.b0}, b1 = {k.b1, k.b1}, b2 = {k.b2, k.b2}, a1 = {k.a1, k.a1}, a2 = {k.a2, k.a2};
    const v2d c0 = {k.c0, k.c0}, c1 = {k.c1, k.c1}, c2 = {k.c2, k.c2}, d1 = {k.d1, k.d1}, d2 = {k.d2, k.d2};
    v2d s1 = {a.s1, b.s1}, s2 = {a.s2, b.s2}, t1 = {a.t1, b.t1}, t2 = {a.t2, b.t2};
    const bool lone = &a == &b;
    for (std::size_t i = 0; i < n; ++i) {
        const v2d in = {x0[i], x1[i]};
        const v2d y = b0 * in + s1;
        s1 = (b1 * in + s2) - a1 * y;
        s2 = b2 * in - a2 * y;
        const v2d mid = toSingle(y);
        const v2d z = c0 * mid + t1;
        t1 = (c1 * mid + t2) - d1 * z;
        t2 = c2 * mid - d2 * z;
        const v2d out = toSingle(z);
        const v2d square = out * out;
        a.push(square[0], window);
        if (!lone)
            b.push(square[1], window);
    }
    a.s1 = s1[0], a.s2 = s2[0], a.t1 = t1[0], a.t2 = t2[0];
    if (!lone)
        b.s1 = s1[1], b.s2 = s2[1], b.t1 = t1[1], b.t2 = t2[1];
}

// Runs every ring's channel through its weighted signal, two at a time.
void LoudnessMeter::weigh(const std::vector<const float*>& channels, const std::vector<std::size_t>& lengths)
{
    const std::size_t window = samplesFor(sampleRate_, 0.4);
    for (std::size_t c = 0; c < channels.size();) {
        const bool pair = c + 1 < channels.size() && lengths[c] == lengths[c + 1];
        const std::size_t other = pair ? c + 1 : c;
        Weighted::add(weighted_[c], weighted_[other], channels[c], channels[other], lengths[c], weights_, window);
        c += pair ? 2 : 1;
    }
}

void LoudnessMeter::reweigh()
{
    weights_ = KWeighting(sampleRate_);
    weighted_.assign(rings_.size(), Weighted{});
    weighInputs_.clear();
    weighLengths_.clear();
    for (const Ring& r : rings_) {
        weighInputs_.push_back(r.data());
        weighLengths_.push_back(r.size());
    }
    weigh(weighInputs_, weighLengths_);
}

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
    if (rings_.size() != channels.size()) {
        rings_.assign(channels.size(), Ring{});
        weighted_.assign(channels.size(), Weighted{});
    }
    const std::size_t capacity = samplesFor(sampleRate_, maxSeconds);
    weighInputs_.clear(); // keep their storage: no allocation once warm
    weighLengths_.clear();
    for (std::size_t i = 0; i < channels.size(); ++i) {
        rings_[i].append(channels[i].data(), channels[i].size(), capacity);
        weighInputs_.push_back(channels[i].data());
        weighLengths_.push_back(channels[i].size());
    }
    weigh(weighInputs_, weighLengths_);
}

void LoudnessMeter::reset()
{
    std::lock_guard guard(lock_);
    rings_.clear();
    weighted_.clear();
    hasReceivedAudio_ = false;
}

void LoudnessMeter::setSampleRate(double hz)
{
    if (!(hz > 0.0) || !std::isfinite(hz))
        return;
    std::lock_guard guard(lock_);
    if (hz == sampleRate_)
        return;
    sampleRate_ = hz;
    reweigh();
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
    return measure(true);
}

double LoudnessMeter::momentary()
{
    double sum = 0.0;
    bool equal = true;
    {
        std::lock_guard guard(lock_);
        if (rings_.empty())
            return -70.0;
        const std::size_t n = rings_[0].size();
        equal = std::all_of(rings_.begin(), rings_.end(), [n](const Ring& r) { return r.size() == n; });
        // Each channel's sum covers its newest min(n, 0.4 s) samples: the momentary window.
        if (equal)
            for (const Weighted& w : weighted_)
                if (!w.squares.empty())
                    sum += w.sum / double(w.squares.size());
    }
    if (!equal) // rare: the shortest ring limits the window, as in loudness()
        return measure(false).momentary;
    return sum < 1e-10 ? -70.0 : std::max(10.0 * std::log10(sum) - 0.691, -70.0);
}

LoudnessMeter::LUFS LoudnessMeter::measure(bool whole)
{
    std::lock_guard scratchGuard(scratchLock_);
    double rate;
    std::size_t n = 0; // the shortest ring: it limits both windows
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
            const std::size_t size = rings_[i].size();
            n = i == 0 ? size : std::min(n, size);
            lengths_[i] = size;
            if (size > 0)
                std::memcpy(out, rings_[i].data(), size * sizeof(float));
            out += lengths_[i];
        }
    }

    const LUFS floors{-70.0, -70.0, -120.0};
    if (lengths_.empty() || n < 1)
        return floors;

    const KWeighting k(rate);
    const std::size_t M = std::min(n, samplesFor(rate, 0.4));
    // Without the whole rings only the momentary window is asked for.
    const std::size_t S = whole ? std::min(n, samplesFor(rate, 3.0)) : M;

    // Channels of equal length are filtered in pairs (the common stereo case).
    const std::size_t channels = lengths_.size();
    sums_.resize(channels);
    starts_.resize(channels);
    for (std::size_t c = 0, offset = 0; c < channels; offset += lengths_[c], ++c)
        starts_[c] = scratch_.data() + offset;
    for (std::size_t c = 0; c < channels;) {
        const bool pair = c + 1 < channels && lengths_[c] == lengths_[c + 1];
        const std::size_t other = pair ? c + 1 : c;
        double shortTerm[2], momentary[2];
        float top[2];
        filterPair(k, starts_[c], starts_[other], lengths_[c], S, M, shortTerm, momentary, top);
        for (std::size_t lane = 0; lane < (pair ? 2u : 1u); ++lane)
            sums_[c + lane] = ChannelSums{shortTerm[lane], momentary[lane], top[lane]};
        c += pair ? 2 : 1;
    }

    double sumM = 0.0, sumS = 0.0;
    float peak = 0.0f;
    for (const ChannelSums& c : sums_) {
        if (M > 0)
            sumM += c.momentary / double(M);
        if (S > 0)
            sumS += c.shortTerm / double(S);
        peak = std::max(peak, c.peak);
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
