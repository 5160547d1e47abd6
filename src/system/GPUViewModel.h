#pragma once
// What the graphics popover shows; changed() after every assignment.

#include "system/GPUSample.h"
#include "system/SystemViewModel.h"

class GPUViewModel : public SystemViewModel {
    Q_OBJECT
public:
    using SystemViewModel::SystemViewModel;

    GPUStats stats() const { return stats_; }
    void setStats(GPUStats value) { stats_ = value; emit changed(); }

private:
    GPUStats stats_;
};
