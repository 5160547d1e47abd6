#pragma once
// The processor popover: the overall percentage, the history graph, the
// per-core bars (performance and efficiency groups when split) and the top
// processes, with buttons for the system monitor and the settings.

#include "system/CoreLayout.h"
#include "system/SystemPopover.h"

class BarMeterNSView;
class CPUSettings;
class CPUViewModel;

class CPUPopover : public SystemPopover {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;

    CPUPopover(CPUViewModel& model, CPUSettings& settings, CoreLayout::Counts layout,
               std::function<void()> onOpenSettings, std::function<void()> onOpenSystemApp,
               QWidget* parent = nullptr);

    // The three core groups; only those that apply are visible.
    struct Group {
        QWidget* box = nullptr;
        QLabel* title = nullptr;
        BarMeterNSView* bars = nullptr;
    };
    const Group& perCoreGroup() const { return perCore_; }
    const Group& performanceGroup() const { return performance_; }
    const Group& efficiencyGroup() const { return efficiency_; }

protected:
    double fraction() const override;
    void refreshFigures(const DynamicColor& fg) override;

private:
    Group coreGroup();

    CPUViewModel& model_;
    CPUSettings& settings_;
    CoreLayout::Counts layout_;
    Group perCore_, performance_, efficiency_;
};
