/*
 * Holds the per-core values and overall load for the processor popover, on top of the shared
 * system view model. Each setter emits changed() even when the value is the same.
 */
#pragma once
// What the processor popover shows; changed() after every assignment.

#include "system/SystemViewModel.h"

#include <vector>

class CPUViewModel : public SystemViewModel {
    Q_OBJECT
public:
    using SystemViewModel::SystemViewModel;

    const std::vector<double>& perCore() const { return perCore_; }
    double overall() const { return overall_; }

    // Copies the whole vector; tick() calls this and setOverall(), so each tick emits at least two
    // changed() signals.
    void setPerCore(const std::vector<double>& value) { perCore_ = value; emit changed(); }
    void setOverall(double value) { overall_ = value; emit changed(); }

private:
    std::vector<double> perCore_;
    double overall_ = 0;
};
