#pragma once
// Reads the graphics processors once per module tick: the figures of the
// busiest device from DRM sysfs (busy percentage, or idle residency turned
// into busy time; memory in use) and the graphics time of every process from
// its DRM file descriptors. Also names the device for the popover.

#include "platform/DrmClients.h"
#include "platform/DrmDevices.h"
#include "platform/PciIds.h"
#include "system/GPUReport.h"
#include "system/GPUSample.h"

#include <QHash>
#include <QString>

#include <optional>

class GPUMonitor {
public:
    struct Sources {
        QString sysRoot = QStringLiteral("/sys");
        QString procRoot = QStringLiteral("/proc");
        QString pciIds = QStringLiteral("/usr/share/misc/pci.ids");
    };

    GPUMonitor() : GPUMonitor(Sources{}) {}
    explicit GPUMonitor(const Sources& sources);

    // The monitor of this machine, created on first use (main thread).
    static GPUMonitor& shared();
    // This machine's device name, looked up once on first use.
    static QString name();

    // The first card's PCI name as "vendor device" (the vendor alone when the
    // device is not listed), or "GPU" when there is no card or no listing.
    QString deviceName() const;

    // None when no device publishes figures; then no processes are read
    // either. Otherwise the figures of the device with the highest utilisation
    // (the first of equals) and the processes of every device. now: seconds on
    // a monotonic clock, for the residency counters.
    std::optional<GPUSample> sampleDevices(double now);

    // Whether the per-process list is on screen: while it is not, new
    // graphics clients are looked for slowly (DrmClients::setShown).
    void setAppsShown(bool shown) { clients_.setShown(shown); }
    const DrmClients& clients() const { return clients_; }

private:
    DrmDevices devices_;
    DrmClients clients_;
    PciIds pciIds_;
    QHash<QString, GPUReport> reports_; // by card
};
