#pragma once
// The memory popover: the percentage in use, the history graph, used of
// total, and the processes with the most resident memory, with buttons for
// the system monitor and the settings.

#include "system/SystemPopover.h"

class MemorySettings;
class MemoryViewModel;

class MemoryPopover : public SystemPopover {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    MemoryPopover(MemoryViewModel& model, MemorySettings& settings, std::function<void()> onOpenSettings,
                  std::function<void()> onOpenSystemApp, QWidget* parent = nullptr);

    QLabel* usedLabel() const { return used_; }
    QLabel* totalLabel() const { return total_; }

protected:
    double fraction() const override;
    void refreshFigures(const DynamicColor& fg) override;

private:
    MemoryViewModel& model_;
    QLabel* used_ = nullptr;
    QLabel* total_ = nullptr;
};
