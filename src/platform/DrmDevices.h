#pragma once
// The graphics devices of a sysfs tree (/sys/class/drm/card<N>) and the
// figures their drivers publish: amdgpu's busy percentage and memory in use,
// i915's and xe's idle-residency counters.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// One idle-residency counter of a graphics tile, in milliseconds since boot.
struct DrmResidency {
    QString path;      // relative to the card, identifies the counter between readings
    double idleMs = 0;
};

struct DrmDevice {
    QString card;                            // "card0"
    QString driver;                          // "amdgpu", "i915", "xe"…; empty when unknown
    std::optional<std::uint16_t> vendorId;   // PCI ids, absent for non-PCI devices
    std::optional<std::uint16_t> deviceId;
    std::optional<double> busyPercent;       // amdgpu gpu_busy_percent
    std::optional<double> memoryUsedBytes;   // amdgpu VRAM + GTT in use
    std::vector<DrmResidency> idleResidency; // i915 rc6, xe gtidle

    // Whether the driver publishes anything to measure the device by.
    bool hasFigures() const { return busyPercent || memoryUsedBytes || !idleResidency.empty(); }
};

class DrmDevices {
public:
    explicit DrmDevices(QString sysRoot = QStringLiteral("/sys"));

    // The cards in number order (connectors such as card0-HDMI-A-1 are not
    // cards). Unreadable files leave their figure absent.
    std::vector<DrmDevice> read() const;

private:
    QString drmDir_;
};
