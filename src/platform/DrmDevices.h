#pragma once
// The graphics devices of a sysfs tree (/sys/class/drm/card<N>) and the
// figures their drivers publish: amdgpu's busy percentage and memory in use,
// i915's and xe's idle-residency counters.

#include "platform/KernelFile.h"

#include <QString>
#include <QStringList>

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
    // How often sample() looks for cards again, in seconds.
    static constexpr double kRescanSeconds = 30;

    explicit DrmDevices(QString sysRoot = QStringLiteral("/sys"));

    // The cards in number order (connectors such as card0-HDMI-A-1 are not
    // cards). Unreadable files leave their figure absent.
    std::vector<DrmDevice> read() const;

    // The same, for a reading every tick: the cards found by the last search
    // with their figures read now through descriptors kept open. The folder
    // is searched again only when kRescanSeconds have passed since the last
    // search (now: seconds on a monotonic clock), so a machine without a card
    // looks for one twice a minute, not at every tick.
    const std::vector<DrmDevice>& sample(double now);
    // How many times sample() searched the folder (tests).
    int searches() const { return searches_; }

private:
    // A card's fixed facts and where its figures are.
    struct Card {
        DrmDevice device; // card, driver and ids; figures empty
        QString cardDir, deviceDir;
        QStringList residency; // relative to cardDir, in reading order
    };
    std::vector<Card> cards() const;

    struct Watched {
        DrmDevice device;
        KernelFile busy, vram, gtt;
        std::vector<KernelFile> residency;
        QStringList residencyPaths;
    };

    QString drmDir_;
    std::vector<Watched> watched_;
    std::vector<DrmDevice> current_;
    double searchedAt_ = 0;
    int searches_ = 0;
};
