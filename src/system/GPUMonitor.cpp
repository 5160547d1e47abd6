/*
 * Combines the DRM device and client readers with the PCI name list. sampleDevices keeps the
 * figures of the busiest device that publishes any, with per-card idle-residency busy time taking
 * precedence over the busy percentage, and then attaches every process's engine time.
 */
#include "system/GPUMonitor.h"

#include <algorithm>

GPUMonitor::GPUMonitor(const Sources& sources)
    : devices_(sources.sysRoot), clients_(sources.procRoot), pciIds_(sources.pciIds)
{
}

GPUMonitor& GPUMonitor::shared()
{
    static GPUMonitor* monitor = new GPUMonitor();
    return *monitor;
}

QString GPUMonitor::name()
{
    // Computed once, so a card that appears later does not change the name.
    static const QString value = shared().deviceName();
    return value;
}

QString GPUMonitor::deviceName() const
{
    // Only the first card with both IDs is considered; if the listing lacks it, the answer is
    // "GPU" without trying further cards.
    for (const DrmDevice& d : devices_.read()) {
        if (!d.vendorId || !d.deviceId)
            continue;
        const auto names = pciIds_.lookup(*d.vendorId, *d.deviceId);
        if (!names)
            return QStringLiteral("GPU");
        return names->device ? names->vendor + QLatin1Char(' ') + *names->device : names->vendor;
    }
    return QStringLiteral("GPU");
}

std::optional<GPUSample> GPUMonitor::sampleDevices(double now)
{
    std::optional<GPUStats> best;
    for (const DrmDevice& d : devices_.sample(now)) {
        if (!d.hasFigures())
            continue;
        GPUStats s;
        // Percentage scaled to 0…1 and capped at 1; a missing value reads as 0. Example: 87 gives
        // 0.87, 120 gives 1.
        double device = std::min(d.busyPercent.value_or(0.0) / 100.0, 1.0);
        if (!d.idleResidency.empty()) {
            // Where a driver counts idle residency, busy time comes from it.
            if (const auto busy = reports_[d.card].sample(d.idleResidency, now))
                device = *busy;
        }
        s.inUseBytes = d.memoryUsedBytes.value_or(0.0);
        // renderer and tiler are still 0 here, so the device figure decides.
        s.utilization = std::max({device, s.renderer, s.tiler});
        if (!best || s.utilization > best->utilization)
            best = s;
    }
    if (!best)
        return std::nullopt;

    GPUSample sample;
    sample.stats = *best;
    for (DrmProcessUsage& p : clients_.read(now))
        sample.apps[p.pid] = GPUClientUsage{p.engineTimeNS, std::move(p.name), std::move(p.executable)};
    return sample;
}
