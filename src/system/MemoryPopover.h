#pragma once
// The memory popover: the percentage in use, the history graph, used of
// total, and the processes with the most resident memory, with buttons for
// the system monitor and the settings.

#include <QWidget>

#include <functional>

class LineGraphNSView;
class MemorySettings;
class MemoryViewModel;
class QLabel;
namespace SystemPopoverParts { class TopAppsList; }

class MemoryPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    MemoryPopover(MemoryViewModel& model, MemorySettings& settings, std::function<void()> onOpenSettings,
                  std::function<void()> onOpenSystemApp, QWidget* parent = nullptr);

    // Redraws from the model and the settings (done on every change while shown).
    void refresh();

    QLabel* percentageLabel() const { return percentage_; }
    QLabel* usedLabel() const { return used_; }
    QLabel* totalLabel() const { return total_; }
    LineGraphNSView* graph() const { return graph_; }
    SystemPopoverParts::TopAppsList* topAppsList() const { return topApps_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    MemoryViewModel& model_;
    MemorySettings& settings_;
    QLabel* percentage_ = nullptr;
    QLabel* used_ = nullptr;
    QLabel* total_ = nullptr;
    LineGraphNSView* graph_ = nullptr;
    SystemPopoverParts::TopAppsList* topApps_ = nullptr;
    bool dirty_ = true;
    bool appsDirty_ = true;
};
