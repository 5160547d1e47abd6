#pragma once
// The processor-load module: a status image of any of a single bar of the
// overall load, per-core bars (optionally split into performance and
// efficiency groups) and a 60-sample graph, with an optional label; a popover
// with the details and the top processes; the common shell's menu.

#include "framework/StatusImageMemo.h"
#include "framework/StatusItemModule.h"
#include "framework/SystemApp.h"
#include "system/CPULoad.h"
#include "system/CPUMonitor.h"
#include "system/CoreLayout.h"
#include "system/ProcessSampler.h"
#include "system/TopAppsSampler.h"

#include <functional>
#include <optional>
#include <vector>

class CPUPopover;
class CPUSettings;
class CPUViewModel;

class CPUModule : public StatusItemModule {
    Q_OBJECT
public:
    // What the module reaches outside itself. Empty fields take this machine's.
    struct Dependencies {
        CPUSettings* settings = nullptr;                 // CPUSettings::shared()
        std::optional<KernelCounters> counters;          // /proc and /sys
        std::optional<CoreLayout::Counts> layout;        // CoreLayout::counts()
        std::optional<int> coreCount;                    // the online processors
        std::function<void(ProcMetric, int, ProcessSampler::Completion)> topProcesses; // ProcessSampler::top
        std::function<void(SystemApp::ActivityTab)> openActivityMonitor;               // SystemApp
        std::function<double()> now;                     // seconds on a monotonic clock
    };

    static constexpr int historyCap = 60;
    static constexpr double topAppsCadence = 2.0;

    CPUModule();
    explicit CPUModule(Dependencies deps);
    ~CPUModule() override;

    std::optional<StatusImage> menubarImage(Appearance appearance) override;
    // One refresh (also run just before the popover shows).
    void tick() override;
    void detailPopoverWillShow() override;

    // The image at a given pixel ratio (0: the application's); drawn again
    // only when something visible in it changed.
    StatusImage image(Appearance appearance, qreal devicePixelRatio) const;
    // How many images were drawn (tests).
    int imageBuilds() const { return memo_.builds(); }

    int coreCount() const { return coreCount_; }
    CPUSettings& settings() const { return *settings_; }
    CPUViewModel& model() const { return *model_; }
    const std::vector<double>& history() const { return history_; }
    const CPULoad& lastLoad() const { return lastLoad_; }
    bool topAppsInFlight() const { return topApps_.inFlight(); }
    CPUPopover* popoverView() const { return view_; }

    // Widths of the image's parts in points (0: part off).
    struct Widths {
        double singleBar = 0, perCore = 0, graph = 0, content = 0;
        bool split = false;
    };
    Widths widths() const;

protected:
    QWidget* makePopoverView() override;
    std::optional<double> intervalOverride() const override;
    bool keepsUnchangedImage() const override { return true; }

private:
    void sampleTopApps(bool force);
    StatusImage draw(Appearance appearance, qreal ratio, const Widths& w) const;
    // The efficiency bars' colour: black when monochrome, else the setting, else the foreground.
    DynamicColor ecoreColor(bool monochrome) const;

    int coreCount_;
    CPUSettings* settings_;
    CPUMonitor monitor_;
    CoreLayout::Counts layout_;
    CPUViewModel* model_;
    std::vector<double> history_;
    CPULoad lastLoad_;
    std::function<void(SystemApp::ActivityTab)> openActivityMonitor_;
    TopAppsSampler topApps_;
    CPUPopover* view_ = nullptr;
    mutable StatusImageMemo memo_;
};
