#pragma once
// How many logical processors are performance cores and how many are
// efficiency cores (each 0 when the machine has no such levels), and the cut
// of a per-core list, efficiency cores first, into the two groups.

#include <span>
#include <vector>

namespace CoreLayout {

// This machine's counts, read once on first use.
int performance();
int efficiency();

struct Counts {
    int performance = 0;
    int efficiency = 0;
    // Both kinds of cores present: the split can be offered.
    bool canSplit() const { return performance >= 1 && efficiency >= 1; }
};
Counts counts();

struct Split {
    std::vector<double> performance;
    std::vector<double> efficiency;
};

// With this machine's counts.
Split split(std::span<const double> perCore);
// With the given counts: the first `efficiency` entries are the efficiency
// group and everything after them the performance group, when both counts
// are at least 1 and there is at least one entry past the efficiency cores;
// otherwise (perCore, nothing).
Split split(std::span<const double> perCore, int performance, int efficiency);

} // namespace CoreLayout
