/*
 * Implements the vector helpers, a small memo for results computed per block, and a real FFT built
 * on kiss_fftr and rescaled to the doubled output. RealFFT owns one kiss_fftr plan and one scratch
 * buffer of N/2 + 1 bins that every call reuses, which is why a single object cannot serve two
 * threads at once.
 */
#include "platform/Dsp.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Dsp {

std::vector<float> hannNormalized(std::size_t n)
{
    std::vector<float> w(n);
    // The period is N, not N − 1, so the window is periodic: for n = 4 it gives 0, 0.8165, 1.633,
    // 0.8165. An empty window skips the division.
    const double step = n ? 2.0 * std::numbers::pi / static_cast<double>(n) : 0.0;
    for (std::size_t i = 0; i < n; ++i)
        w[i] = static_cast<float>(0.8165 * (1.0 - std::cos(step * static_cast<double>(i))));
    return w;
}

float maxMagnitude(const float* x, std::size_t n)
{
    float m = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
        m = std::max(m, std::fabs(x[i]));
    return m;
}

void multiply(const float* a, const float* b, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = a[i] * b[i];
}

float rms(const float* x, std::size_t n)
{
    if (n == 0)
        return 0.0f;
    // Summed in double so long quiet blocks keep their precision.
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
}

const std::vector<float>* BlockMemo::find(const float* in, std::size_t n)
{
    // Blocks are matched byte for byte, so 0.0 and −0.0, or blocks of different lengths, never
    // share a result. A hit marks the slot as just used.
    for (Slot& slot : slots_)
        if (slot.input.size() == n && std::memcmp(slot.input.data(), in, n * sizeof(float)) == 0) {
            slot.used = ++clock_;
            return &slot.result;
        }
    return nullptr;
}

std::vector<float>& BlockMemo::keep(const float* in, std::size_t n)
{
    // Slots never used keep used = 0, so they are filled before any used slot is replaced.
    auto slot = std::min_element(slots_.begin(), slots_.end(),
                                 [](const Slot& a, const Slot& b) { return a.used < b.used; });
    slot->input.assign(in, in + n);
    slot->used = ++clock_;
    return slot->result;
}

namespace {
thread_local std::uint64_t transforms = 0;
} // namespace

std::uint64_t RealFFT::powerTransforms() { return transforms; }

RealFFT::RealFFT(unsigned log2n)
    : n_(std::size_t{1} << std::min(log2n, 30u))
{
    static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>));
    // Below two points no plan is made, and forward() and power() then only zero their outputs. A
    // log2n above 30 is clamped to 30.
    if (n_ >= 2)
        cfg_ = kiss_fftr_alloc(static_cast<int>(n_), 0, nullptr, nullptr);
    // kiss_fftr writes N/2 + 1 bins, one more than out and power hold, because bin N/2 is folded
    // into entry 0.
    scratch_.resize(n_ / 2 + 1);
}

RealFFT::~RealFFT()
{
    if (cfg_)
        kiss_fftr_free(cfg_);
}

void RealFFT::forward(const float* in, std::complex<float>* out)
{
    const std::size_t half = n_ / 2;
    if (!cfg_) {
        std::fill(out, out + half, std::complex<float>{});
        return;
    }
    kiss_fftr(cfg_, in, reinterpret_cast<kiss_fft_cpx*>(scratch_.data()));
    out[0] = {2.0f * scratch_[0].real(), 2.0f * scratch_[half].real()};
    for (std::size_t k = 1; k < half; ++k)
        out[k] = 2.0f * scratch_[k];
}

void RealFFT::power(const float* in, float* power)
{
    const std::size_t half = n_ / 2;
    if (!cfg_) {
        std::fill(power, power + half, 0.0f);
        return;
    }
    // Counted only when a transform actually runs, and per thread because the counter is
    // thread_local.
    ++transforms;
    kiss_fftr(cfg_, in, reinterpret_cast<kiss_fft_cpx*>(scratch_.data()));
    const float dc = 2.0f * scratch_[0].real();
    const float nyquist = 2.0f * scratch_[half].real();
    // Entry 0 sums the squares of both packed reals: DC 2 and Nyquist 1 in scratch give 4² + 2² =
    // 20.
    power[0] = dc * dc + nyquist * nyquist;
    for (std::size_t k = 1; k < half; ++k) {
        const float re = scratch_[k].real(), im = scratch_[k].imag();
        power[k] = 4.0f * (re * re + im * im);
    }
}

} // namespace Dsp
