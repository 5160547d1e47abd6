#include "audio/musician/KeyEstimator.h"

#include "audio/MusicNote.h"

#include <algorithm>
#include <cmath>

const std::array<double, 12> KeyEstimator::majorProfile = {
    6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88,
};
const std::array<double, 12> KeyEstimator::minorProfile = {
    6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17,
};

namespace {

// Pearson correlation of a with the profile rotated so its tonic weight falls
// on bin t. The sums run in profile order, so transpositions that see the same
// values compute bit-identical correlations and ties stay ties.
double correlation(const std::array<double, 12>& a, const std::array<double, 12>& profile, int t)
{
    double meanA = 0.0, meanP = 0.0;
    for (int k = 0; k < 12; ++k) {
        meanA += a[k];
        meanP += profile[k];
    }
    meanA /= 12.0;
    meanP /= 12.0;

    double cross = 0.0, varA = 0.0, varP = 0.0;
    for (int j = 0; j < 12; ++j) {
        const double da = a[static_cast<std::size_t>((j + t) % 12)] - meanA;
        const double dp = profile[j] - meanP;
        cross += da * dp;
        varA += da * da;
        varP += dp * dp;
    }
    // Twelve equal values must count as flat: their rounded mean can differ
    // from them by an ulp, which would otherwise correlate as +-1.
    const bool flat = std::all_of(a.begin(), a.end(), [&](double v) { return v == a[0]; });
    const double denom = varA * varP;
    if (flat || !(denom > 0.0))
        return 0.0;
    return cross / std::sqrt(denom);
}

} // namespace

void KeyEstimator::reset()
{
    avg.fill(0.0);
    energy = 0.0;
}

std::optional<KeyEstimator::Result> KeyEstimator::update(std::span<const double> chroma)
{
    if (chroma.size() != 12)
        return std::nullopt;

    double total = 0.0;
    for (double c : chroma)
        total += c;
    for (std::size_t i = 0; i < 12; ++i)
        avg[i] = 0.9 * avg[i] + 0.1 * chroma[i];
    energy = 0.9 * energy + 0.1 * total;
    if (!(energy > 0.5))
        return std::nullopt;

    double best = -2.0, second = -2.0;
    std::string name;
    for (int t = 0; t < 12; ++t) {
        for (int minor = 0; minor < 2; ++minor) {
            const double r = correlation(avg, minor ? minorProfile : majorProfile, t);
            // Strictly greater: an equal correlation never displaces an earlier key.
            if (r > best) {
                second = best;
                best = r;
                name = MusicNote::names[static_cast<std::size_t>(t)] + (minor ? " minor" : " major");
            } else {
                second = std::max(second, r);
            }
        }
    }
    if (!(best > 0.0))
        return std::nullopt;

    const double confidence = std::clamp((best - std::max(second, 0.0)) * 3.0, 0.0, 1.0);
    return Result{name, confidence};
}
