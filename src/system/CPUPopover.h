#pragma once
// The processor popover: the overall percentage, the history graph, the
// per-core bars (performance and efficiency groups when split) and the top
// processes, with buttons for the system monitor and the settings.

#include "system/CoreLayout.h"

#include <QWidget>

#include <functional>

class BarMeterNSView;
class CPUSettings;
class CPUViewModel;
class LineGraphNSView;
class QLabel;
namespace SystemPopoverParts { class TopAppsList; }

class CPUPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;

    CPUPopover(CPUViewModel& model, CPUSettings& settings, CoreLayout::Counts layout,
               std::function<void()> onOpenSettings, std::function<void()> onOpenSystemApp,
               QWidget* parent = nullptr);

    // Redraws from the model and the settings (done on every change while shown).
    void refresh();

    QLabel* percentageLabel() const { return percentage_; }
    LineGraphNSView* graph() const { return graph_; }
    // The three core groups; only those that apply are visible.
    struct Group {
        QWidget* box = nullptr;
        QLabel* title = nullptr;
        BarMeterNSView* bars = nullptr;
    };
    const Group& perCoreGroup() const { return perCore_; }
    const Group& performanceGroup() const { return performance_; }
    const Group& efficiencyGroup() const { return efficiency_; }
    SystemPopoverParts::TopAppsList* topAppsList() const { return topApps_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Group coreGroup(QWidget* parent);
    void refreshTopApps();

    CPUViewModel& model_;
    CPUSettings& settings_;
    CoreLayout::Counts layout_;
    QLabel* percentage_ = nullptr;
    LineGraphNSView* graph_ = nullptr;
    Group perCore_, performance_, efficiency_;
    SystemPopoverParts::TopAppsList* topApps_ = nullptr;
    bool dirty_ = true;
    bool appsDirty_ = true;
};
