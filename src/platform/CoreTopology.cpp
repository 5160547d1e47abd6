/*
 * Splits logical processors into performance and efficiency cores by reading files under root_.
 * read first tries the two per-core-type cpu lists and uses them only when both parse to non-empty
 * sets. Otherwise it falls back to each processor's cpu_capacity and treats the lowest capacity as
 * the efficiency level. When neither source gives two distinct levels, the result stays at 0/0
 * with no processors listed.
 */
#include "platform/CoreTopology.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>
#include <map>
#include <set>

namespace {

// Reads at most 4096 bytes and trims them; nullopt only when the file cannot be opened.
std::optional<QByteArray> readSmall(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.read(4096).trimmed();
}

} // namespace

CoreTopology::CoreTopology(QString sysRoot) : root_(std::move(sysRoot)) {}

std::vector<int> CoreTopology::parseCpuList(const QByteArray& text)
{
    // A set drops duplicates and sorts, so "3,0-3" gives 0,1,2,3.
    std::set<int> cpus;
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    for (const QByteArray& part : trimmed.split(',')) {
        const QList<QByteArray> ends = part.trimmed().split('-');
        bool ok1 = false, ok2 = true;
        // value(0) yields an empty array when there is no part, which toInt rejects.
        const int first = ends.value(0).toInt(&ok1);
        int last = first;
        // Example: "8-11" gives first 8 and last 11. "3-1", "1-2-3", "-1" and "a" each make the
        // whole list empty, not just that part.
        if (ends.size() == 2)
            last = ends[1].toInt(&ok2);
        // A huge range would be a corrupt file, not a machine.
        if (!ok1 || !ok2 || ends.size() > 2 || first < 0 || last < first || last - first > 65536)
            return {};
        for (int c = first; c <= last; ++c)
            cpus.insert(c);
    }
    return {cpus.begin(), cpus.end()};
}

CoreTopologyInfo CoreTopology::read() const
{
    CoreTopologyInfo info;

    // Intel hybrid: the kernel registers one PMU per core type.
    const auto big = readSmall(root_ + QStringLiteral("/devices/cpu_core/cpus"));
    const auto small = readSmall(root_ + QStringLiteral("/devices/cpu_atom/cpus"));
    // Both files must exist and both lists must be non-empty; one type alone falls through to the
    // capacity scan.
    if (big && small) {
        const std::vector<int> p = parseCpuList(*big);
        const std::vector<int> e = parseCpuList(*small);
        if (!p.empty() && !e.empty()) {
            info.performance = int(p.size());
            info.efficiency = int(e.size());
            info.efficiencyCpus = e;
            return info;
        }
    }

    // ARM: capacities per processor; the lowest level is the efficiency cores,
    // every higher level counts as performance.
    const QDir cpuDir(root_ + QStringLiteral("/devices/system/cpu"));
    std::map<int, long> capacity;
    const QStringList names = cpuDir.entryList({QStringLiteral("cpu[0-9]*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        // The glob already requires a digit after "cpu"; toInt also rejects names with anything
        // after the digits.
        const int cpu = name.mid(3).toInt(&ok);
        if (!ok)
            continue;
        const auto text = readSmall(cpuDir.filePath(name + QStringLiteral("/cpu_capacity")));
        if (!text)
            continue;
        const long value = text->toLong(&ok);
        // Zero, negative or unparsable capacities leave that processor out entirely, so it counts
        // on neither side.
        if (ok && value > 0)
            capacity[cpu] = value;
    }
    if (capacity.empty())
        return info;
    long lowest = capacity.begin()->second, highest = lowest;
    for (const auto& [cpu, value] : capacity) {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    // Equal capacities everywhere mean a single level, which is reported as no split at all.
    if (lowest == highest)
        return info;
    // The map iterates by processor number, so efficiencyCpus comes out ascending. Example:
    // capacities 512, 768 and 1024 on two processors each give efficiency 2 and performance 4.
    for (const auto& [cpu, value] : capacity) {
        if (value == lowest)
            info.efficiencyCpus.push_back(cpu);
        else
            ++info.performance;
    }
    info.efficiency = int(info.efficiencyCpus.size());
    return info;
}
