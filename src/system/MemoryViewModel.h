#pragma once
// What the memory popover shows; changed() after every assignment.

#include "system/MemoryMonitor.h"
#include "system/SystemViewModel.h"

class MemoryViewModel : public SystemViewModel {
    Q_OBJECT
public:
    using SystemViewModel::SystemViewModel;

    MemoryUsage usage() const { return usage_; }
    void setUsage(MemoryUsage value) { usage_ = value; emit changed(); }

private:
    MemoryUsage usage_;
};
