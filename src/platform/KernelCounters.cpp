/*
 * Reads per-processor tick counters from proc/stat into a flat array of four values per processor:
 * user, system, idle and nice. The constructor reads the core topology once to mark the efficiency
 * processors. processorTicks places those processors before the rest and orders each group by
 * processor number.
 */
#include "platform/KernelCounters.h"

#include "platform/CoreTopology.h"
#include "platform/KernelFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Parses an unsigned decimal at p, moving p past it and the spaces before it.
bool number(const char*& p, const char* end, std::uint64_t& v)
{
    while (p < end && *p == ' ')
        ++p;
    if (p >= end || *p < '0' || *p > '9')
        return false;
    v = 0;
    while (p < end && *p >= '0' && *p <= '9')
        v = v * 10 + std::uint64_t(*p++ - '0');
    return true;
}

} // namespace

KernelCounters::KernelCounters(QString procRoot, QString sysRoot)
    : stat_((procRoot + QStringLiteral("/stat")).toLocal8Bit())
{
    const CoreTopologyInfo topo = CoreTopology(sysRoot).read();
    for (int cpu : topo.efficiencyCpus) {
        // efficiency_ grows only as far as the highest efficiency processor; any higher number
        // counts as not efficiency.
        if (cpu >= int(efficiency_.size()))
            efficiency_.resize(size_t(cpu) + 1, false);
        efficiency_[size_t(cpu)] = true;
    }
}

int KernelCounters::activeProcessorCount()
{
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns −1 on failure, which is reported as 0.
    return n > 0 ? int(n) : 0;
}

bool KernelCounters::processorTicks(std::vector<std::int32_t>& out)
{
    out.clear();
    rows_.clear();
    // The processor lines come first; the rest of the file is not needed.
    if (!stat_.read("\nintr"))
        return false;
    const QByteArray& buffer = stat_.contents();
    const char* p = buffer.constData();
    const char* const end = p + buffer.size();
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!eol)
            eol = end;
        // Only "cpu" followed by a digit is a processor line, so the machine-wide "cpu " total is
        // skipped.
        if (eol - p > 3 && std::memcmp(p, "cpu", 3) == 0 && p[3] >= '0' && p[3] <= '9') {
            const char* q = p + 3;
            std::uint64_t cpu = 0, f[8] = {};
            bool ok = number(q, eol, cpu);
            // user nice system idle iowait irq softirq steal
            int fields = 0;
            while (ok && fields < 8 && number(q, eol, f[fields]))
                ++fields;
            // At least four fields are needed, and any field the kernel does not print stays 0.
            // Processor numbers are bounded at 2^20.
            if (ok && fields >= 4 && cpu < 1u << 20) {
                // irq and softirq count as system and iowait as idle, while steal is not used. For
                // example, "cpu3 10 2 5 100 4 1 1 0" gives user 10, system 7, idle 104 and nice 2.
                const std::uint64_t user = f[0], nice = f[1], system = f[2] + f[5] + f[6], idle = f[3] + f[4];
                rows_.push_back({int(cpu),
                                 {std::int32_t(std::uint32_t(user)), std::int32_t(std::uint32_t(system)),
                                  std::int32_t(std::uint32_t(idle)), std::int32_t(std::uint32_t(nice))}});
            }
        } else if (!rows_.empty() && std::memcmp(p, "cpu", 3) != 0) {
            // Reading stops at the first non-cpu line that follows a processor row.
            break; // past the processor lines
        }
        p = eol + 1;
    }
    if (rows_.empty())
        return false;
    const auto isEfficiency = [this](const Row& r) {
        return size_t(r.cpu) < efficiency_.size() && efficiency_[size_t(r.cpu)];
    };
    // With efficiency processors 4 and 5 out of 0–5, the order is 4, 5, 0, 1, 2, 3.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
        const bool ea = isEfficiency(a), eb = isEfficiency(b);
        if (ea != eb)
            return ea;
        return a.cpu < b.cpu;
    });
    out.reserve(rows_.size() * 4);
    for (const Row& r : rows_)
        out.insert(out.end(), std::begin(r.ticks), std::end(r.ticks));
    return true;
}
