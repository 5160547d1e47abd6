#pragma once
// One reading of the graphics processor: the figures of the busiest device
// and the graphics time of every process using a device.

#include <QString>

#include <cstdint>
#include <map>

struct GPUStats {
    double utilization = 0; // 0…1, the figure drawn in the bar, the history and the header
    double renderer = 0;    // 0…1; no Linux driver publishes it: stays 0
    double tiler = 0;       // 0…1; likewise
    double inUseBytes = 0;  // memory in use by the device, where the driver says

    bool operator==(const GPUStats&) const = default;
};

struct GPUClientUsage {
    double gpuTimeNS = 0; // accumulated graphics time of the process
    QString name;         // the process's own short name
    QString executable;   // the program file's name, for the application look-up
};

struct GPUSample {
    GPUStats stats;
    std::map<std::int64_t, GPUClientUsage> apps; // by process id
};
