/*
 * Reads the machine's performance and efficiency counts once through CoreTopology and caches them
 * in a function-local static. It also cuts a per-core list, with efficiency cores first, into the
 * two groups.
 */
#include "system/CoreLayout.h"

#include "platform/CoreTopology.h"

namespace {

const CoreTopologyInfo& machine()
{
    static const CoreTopologyInfo info = CoreTopology().read();
    return info;
}

} // namespace

namespace CoreLayout {

int performance() { return machine().performance; }
int efficiency() { return machine().efficiency; }
Counts counts() { return {performance(), efficiency()}; }

Split split(std::span<const double> perCore)
{
    return split(perCore, performance(), efficiency());
}

Split split(std::span<const double> perCore, int performance, int efficiency)
{
    // With 4 efficiency cores and 8 entries, the first 4 form the efficiency group and the last 4
    // the performance group. With only 4 entries, nothing is split.
    if (performance >= 1 && efficiency >= 1 && perCore.size() >= size_t(efficiency) + 1) {
        const auto cut = perCore.begin() + efficiency;
        // Split lists performance first, so the tail past the cut comes first here.
        return {{cut, perCore.end()}, {perCore.begin(), cut}};
    }
    return {{perCore.begin(), perCore.end()}, {}};
}

} // namespace CoreLayout
