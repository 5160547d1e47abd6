#pragma once
// Memory in use and the machine's physical memory, in bytes.

#include "platform/MemInfo.h"

struct MemoryUsage {
    double usedBytes = 0;
    double totalBytes = 0;

    // used / total within 0…1; 0 when the total is not positive.
    double fraction() const;
};

class MemoryMonitor {
public:
    // pageSize and total are read once here; tests give their own.
    explicit MemoryMonitor(MemInfo source = MemInfo(), double pageSize = double(MemInfo::pageSize()),
                           double total = double(MemInfo::physicalMemory()));

    // used 0 when the counters cannot be read.
    MemoryUsage sample();

    double pageSize() const { return pageSize_; }
    double total() const { return total_; }

private:
    MemInfo source_;
    double pageSize_;
    double total_;
};
