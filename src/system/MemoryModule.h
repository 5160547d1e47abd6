#pragma once
// The memory module: a single bar of the memory in use (with an optional
// label), a popover with the figures, the history and the processes with the
// most resident memory, and the common shell's menu.

#include "framework/StatusItemModule.h"
#include "system/SingleBarImage.h"
#include "framework/SystemApp.h"
#include "system/MemoryMonitor.h"
#include "system/ProcessSampler.h"
#include "system/TopAppsSampler.h"

#include <functional>
#include <optional>
#include <vector>

class MemoryPopover;
class MemorySettings;
class MemoryViewModel;

class MemoryModule : public StatusItemModule {
    Q_OBJECT
public:
    // What the module reaches outside itself. Empty fields take this machine's.
    struct Dependencies {
        MemorySettings* settings = nullptr;              // MemorySettings::shared()
        std::optional<MemoryMonitor> monitor;            // /proc/meminfo and sysconf
        std::function<void(ProcMetric, int, ProcessSampler::Completion)> topProcesses; // ProcessSampler::top
        std::function<void(SystemApp::ActivityTab)> openActivityMonitor;               // SystemApp
        std::function<double()> now;                     // seconds on a monotonic clock
    };

    static constexpr int historyCap = 60;
    static constexpr double topAppsCadence = 2.0;

    MemoryModule();
    explicit MemoryModule(Dependencies deps);
    ~MemoryModule() override;

    std::optional<StatusImage> menubarImage(Appearance appearance) override;
    void tick() override;
    void detailPopoverWillShow() override;

    // The image at a given pixel ratio (0: the application's); drawn again
    // only when something visible in it changed.
    StatusImage image(Appearance appearance, qreal devicePixelRatio) const;
    int imageBuilds() const { return image_.builds(); }

    MemorySettings& settings() const { return *settings_; }
    MemoryViewModel& model() const { return *model_; }
    const std::vector<double>& history() const { return history_; }
    MemoryUsage lastUsage() const { return lastUsage_; }
    bool topAppsInFlight() const { return topApps_.inFlight(); }
    MemoryPopover* popoverView() const { return view_; }

protected:
    QWidget* makePopoverView() override;
    std::optional<double> intervalOverride() const override;
    bool keepsUnchangedImage() const override { return true; }

private:
    void sampleTopApps(bool force);

    MemorySettings* settings_;
    MemoryMonitor monitor_;
    MemoryViewModel* model_;
    std::vector<double> history_;
    MemoryUsage lastUsage_;
    std::function<void(SystemApp::ActivityTab)> openActivityMonitor_;
    TopAppsSampler topApps_;
    MemoryPopover* view_ = nullptr;
    mutable SingleBarImage image_;
};
