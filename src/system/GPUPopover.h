#pragma once
// The graphics popover: the utilisation, the history graph, the device name,
// the renderer, tiler and in-use figures, and the applications using the most
// graphics time, with buttons for the system monitor and the settings.

#include "system/SystemPopover.h"

class GPUSettings;
class GPUViewModel;

class GPUPopover : public SystemPopover {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    GPUPopover(GPUViewModel& model, GPUSettings& settings, std::function<QString()> deviceName,
               std::function<void()> onOpenSettings, std::function<void()> onOpenSystemApp,
               QWidget* parent = nullptr);

    // One figure row: the title on the left, the value as a whole percentage on the right.
    static QWidget* statRow(const QString& title, QLabel** value);
    // The trailing text of a top-application row: "13 ms/s".
    static QString rateText(double msPerSecond);

    QLabel* deviceLabel() const { return device_; }
    QLabel* rendererLabel() const { return renderer_; }
    QLabel* tilerLabel() const { return tiler_; }
    QLabel* inUseLabel() const { return inUse_; }

protected:
    double fraction() const override;
    void refreshFigures(const DynamicColor& fg) override;

private:
    GPUViewModel& model_;
    std::function<QString()> deviceName_;
    QLabel* device_ = nullptr;
    QLabel* renderer_ = nullptr;
    QLabel* tiler_ = nullptr;
    QLabel* inUse_ = nullptr;
};
