/*
 * Turns page counters from a MemInfo source into used and total bytes, and reduces the pair to a
 * share held within 0…1.
 */
#include "system/MemoryMonitor.h"

#include <cmath>
#include <utility>

double MemoryUsage::fraction() const
{
    if (!(totalBytes > 0))
        return 0;
    const double f = usedBytes / totalBytes;
    if (std::isnan(f) || f < 0)
        return 0;
    return f > 1 ? 1 : f;
}

MemoryMonitor::MemoryMonitor(MemInfo source, double pageSize, double total)
    : source_(std::move(source)), pageSize_(pageSize), total_(total)
{
}

MemoryUsage MemoryMonitor::sample()
{
    MemoryUsage usage;
    usage.totalBytes = total_;
    const std::uint64_t page = pageSize_ > 0 ? std::uint64_t(pageSize_) : 0;
    // Used memory is the active, wired and compressor pages times the page size; for example, 1000
    // + 500 + 100 pages at 4096 bytes give 6,553,600 bytes.
    if (const auto s = source_.statistics(page))
        usage.usedBytes = pageSize_ * (double(s->activeCount) + double(s->wireCount) + double(s->compressorPageCount));
    return usage;
}
