/*
 * Per-tick steps of the spectrum. The free functions keep no state; InputRow, PeakHold and
 * Waterfall keep per-row vectors that are reseeded when the frame's shape changes and otherwise
 * updated in place.
 */
#include "audio/spectrum/SpectrumFrame.h"

#include <algorithm>
#include <cmath>

namespace SpectrumFrame {

// Band counts 1…15 give 4096, 16…31 give 8192, and 32 or more give 16384.
std::int64_t fftSize(int bandCount)
{
    if (bandCount < 16)
        return 4096;
    return bandCount < 32 ? 8192 : 16384;
}

double autoGainStep(double gainDb, const Rows& frame, size_t outputRows)
{
    bool any = false;
    double m = 0;
    // Only the first outputRows rows count, and never more rows than the frame has.
    for (size_t r = 0; r < std::min(outputRows, frame.size()); ++r)
        for (double v : frame[r]) {
            if (!any || v > m)
                m = v;
            any = true;
        }
    // An empty or quiet frame leaves the gain as it is.
    if (!any || !(m > 0.02))
        return gainDb;
    // The error is scaled by 54: a peak of 1.0 gives −4.32 and a step of −1.296 dB; a peak of 0.5
    // gives 22.68 and a step of +0.68 dB.
    const double err = (0.92 - m) * 54;
    return std::clamp(gainDb + err * (err < 0 ? 0.3 : 0.03), -24.0, 48.0);
}

bool unchanged(const Rows& a, const Rows& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t r = 0; r < a.size(); ++r) {
        if (a[r].size() != b[r].size())
            return false;
        for (size_t i = 0; i < a[r].size(); ++i)
            // 0.008 itself counts as unchanged, also when the subtraction rounds it up.
            if (!(std::fabs(a[r][i] - b[r][i]) <= 0.008 + 1e-12))
                return false;
    }
    return true;
}

void copyRows(const Rows& rows, Rows& out)
{
    // resize keeps the existing row vectors, and assign reuses their capacity.
    out.resize(rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        out[r].assign(rows[r].begin(), rows[r].end());
}

void InputRow::process(Row& row)
{
    const size_t n = row.size();
    if (n == 0)
        return;
    // On the first call or a size change, smooth and floor both start equal to the row, so that
    // tick outputs all zeros and the gain starts from 1.
    if (smooth_.size() != n) {
        smooth_ = row;
        floor_ = row;
        gainLin_ = 1;
    }
    double m = 0;
    for (size_t i = 0; i < n; ++i) {
        smooth_[i] += (row[i] - smooth_[i]) * 0.35;
        // The floor follows the smoothed value at 1.2% per tick, so a steady sound is slowly
        // absorbed into the floor and fades from the output; the 0.05 below cuts what is left just
        // above it.
        floor_[i] += (smooth_[i] - floor_[i]) * 0.012;
        row[i] = std::max(smooth_[i] - floor_[i] - 0.05, 0.0);
        m = std::max(m, row[i]);
    }
    // With a peak of 0.3 the target is 3, so a gain of 1 rises to 1.06; a gain above its target
    // falls ten times as fast.
    if (m >= 0.04) {
        const double target = 0.9 / m;
        gainLin_ += (target - gainLin_) * (target < gainLin_ ? 0.3 : 0.03);
        gainLin_ = std::clamp(gainLin_, 0.5, 30.0);
        for (double& v : row)
            v = std::min(v * gainLin_, 1.0);
    } else {
        // While quiet, the gain relaxes 2% of the way back to 1 per tick and the row reads zero.
        gainLin_ += (1 - gainLin_) * 0.02;
        std::fill(row.begin(), row.end(), 0.0);
    }
}

// Emptying smooth_ makes the next process() reseed from its row.
void InputRow::clear()
{
    smooth_.clear();
    floor_.clear();
    gainLin_ = 1;
}

void PeakHold::update(const Rows& frame, double now, double holdSeconds)
{
    const double until = now + holdSeconds;
    // Only the row count and the first row's length are compared.
    const bool reshaped = peaks_.size() != frame.size() ||
                          (!frame.empty() && peaks_.front().size() != frame.front().size());
    if (reshaped) {
        // After a reshape each peak equals the frame's value, held until now + holdSeconds.
        copyRows(frame, peaks_);
        until_.resize(frame.size());
        for (size_t r = 0; r < frame.size(); ++r)
            until_[r].assign(frame[r].size(), until);
    }
    for (size_t r = 0; r < frame.size(); ++r) {
        // Rows of one frame share a length; a mismatch would only come from a caller's bug.
        const size_t n = std::min({frame[r].size(), peaks_[r].size(), until_[r].size()});
        for (size_t j = 0; j < n; ++j) {
            const double v = frame[r][j];
            double& p = peaks_[r][j];
            // A value at or above the peak lifts it at once and restarts its hold.
            if (v >= p) {
                p = v;
                until_[r][j] = until;
            } else if (until_[r][j] <= now) {
                p = std::max(0.9 * p, v);
            }
        }
    }
}

void PeakHold::clear()
{
    peaks_.clear();
    until_.clear();
}

bool Waterfall::tick(const Rows& frame)
{
    // A new row count clears the histories and arms a full 220 active ticks, so they fill even
    // when quiet.
    if (histories_.size() != frame.size()) {
        histories_.assign(frame.size(), Rows());
        for (Rows& h : histories_)
            h.reserve(historyLength);
        active_ = activeTicks;
    }
    // Any value above 0.05 re-arms the countdown; break leaves only the band loop.
    for (const Row& row : frame)
        for (double v : row)
            if (v > loud) {
                active_ = activeTicks;
                break;
            }
    // Once the countdown has run out, quiet ticks leave the histories untouched.
    if (active_ <= 0)
        return false;
    --active_;
    for (size_t r = 0; r < frame.size(); ++r) {
        Rows& h = histories_[r];
        // A history grows to 220 spectra, then scrolls by rotation, reusing the oldest storage.
        if (h.size() < size_t(historyLength)) {
            h.push_back(frame[r]);
        } else {
            // The oldest spectrum's storage becomes the newest.
            std::rotate(h.begin(), h.begin() + 1, h.end());
            h.back().assign(frame[r].begin(), frame[r].end());
        }
    }
    return true;
}

} // namespace SpectrumFrame
