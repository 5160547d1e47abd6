#pragma once
// The graphics popover: the utilisation, the history graph, the device name,
// the renderer, tiler and in-use figures, and the applications using the most
// graphics time, with buttons for the system monitor and the settings.

#include <QString>
#include <QWidget>

#include <functional>

class GPUSettings;
class GPUViewModel;
class LineGraphNSView;
class QLabel;
namespace SystemPopoverParts { class TopAppsList; }

class GPUPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    GPUPopover(GPUViewModel& model, GPUSettings& settings, std::function<QString()> deviceName,
               std::function<void()> onOpenSettings, std::function<void()> onOpenSystemApp,
               QWidget* parent = nullptr);

    // Redraws from the model and the settings (done on every change while shown).
    void refresh();

    // One figure row: the title on the left, the value as a whole percentage on the right.
    static QWidget* statRow(const QString& title, QLabel** value);
    // The trailing text of a top-application row: "13 ms/s".
    static QString rateText(double msPerSecond);

    QLabel* percentageLabel() const { return percentage_; }
    QLabel* deviceLabel() const { return device_; }
    QLabel* rendererLabel() const { return renderer_; }
    QLabel* tilerLabel() const { return tiler_; }
    QLabel* inUseLabel() const { return inUse_; }
    LineGraphNSView* graph() const { return graph_; }
    SystemPopoverParts::TopAppsList* topAppsList() const { return topApps_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    GPUViewModel& model_;
    GPUSettings& settings_;
    std::function<QString()> deviceName_;
    QLabel* percentage_ = nullptr;
    QLabel* device_ = nullptr;
    QLabel* renderer_ = nullptr;
    QLabel* tiler_ = nullptr;
    QLabel* inUse_ = nullptr;
    LineGraphNSView* graph_ = nullptr;
    SystemPopoverParts::TopAppsList* topApps_ = nullptr;
    bool dirty_ = true;
    bool appsDirty_ = true;
};
