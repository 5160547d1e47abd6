#pragma once
// The graphics-processor module: a single bar of the utilisation (with an
// optional label), a popover with the figures, the history and the
// applications using the most graphics time, and the common shell's menu.

#include "framework/StatusItemModule.h"
#include "system/SingleBarImage.h"
#include "system/GPUAppRateTracker.h"
#include "system/GPUSample.h"
#include "system/ProcStat.h"

#include <QIcon>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class GPUPopover;
class GPUSettings;
class GPUViewModel;

class GPUModule : public StatusItemModule {
    Q_OBJECT
public:
    // An application found for a process: its name and icon (null: none).
    struct RunningApplication {
        QString name;
        QIcon icon;
    };

    // What the module reaches outside itself. Empty fields take this machine's.
    struct Dependencies {
        GPUSettings* settings = nullptr;                                   // GPUSettings::shared()
        std::function<std::optional<GPUSample>(double now)> sample;        // GPUMonitor::shared()
        std::function<QString()> deviceName;                               // GPUMonitor::name
        std::function<std::optional<RunningApplication>(std::int64_t pid, const GPUClientUsage&)> runningApplication;
        std::function<void()> openActivityMonitor;                         // SystemApp, no tab
        std::function<double()> now;                                       // seconds on a monotonic clock
        // Told before each reading whether the application list is on screen
        // (or about to be), so the sampler can look for new graphics clients
        // slowly while nobody sees the list.
        std::function<void(bool shown)> appsShown;                         // GPUMonitor::shared()
    };

    static constexpr int historyCap = 60;
    static constexpr int appLimit = 8;
    // Clients never listed, compared case-sensitively with the start of the client's name.
    static constexpr std::array<const char*, 5> excludedClientPrefixes{
        "WindowServer", "DisplayLinkUserA", "loginwindow", "avconferenced", "legacyScreenSave"};

    GPUModule();
    explicit GPUModule(Dependencies deps);
    ~GPUModule() override;

    std::optional<StatusImage> menubarImage(Appearance appearance) override;
    void tick() override;
    void detailPopoverWillShow() override;

    // The image at a given pixel ratio (0: the application's); drawn again
    // only when something visible in it changed.
    StatusImage image(Appearance appearance, qreal devicePixelRatio) const;
    int imageBuilds() const { return image_.builds(); }

    GPUSettings& settings() const { return *settings_; }
    GPUViewModel& model() const { return *model_; }
    const std::vector<double>& history() const { return history_; }
    GPUStats lastStats() const { return lastStats_; }
    const GPUAppRateTracker& appRates() const { return appRates_; }
    GPUPopover* popoverView() const { return view_; }

protected:
    QWidget* makePopoverView() override;
    std::optional<double> intervalOverride() const override;
    bool keepsUnchangedImage() const override { return true; }
    void onStop() override;

private:
    void updateTopApps(const GPUSample& sample, double now);

    GPUSettings* settings_;
    GPUViewModel* model_;
    std::vector<double> history_;
    GPUStats lastStats_;
    GPUAppRateTracker appRates_;
    std::function<std::optional<GPUSample>(double)> sample_;
    std::function<QString()> deviceName_;
    std::function<std::optional<RunningApplication>(std::int64_t, const GPUClientUsage&)> runningApplication_;
    std::function<void()> openActivityMonitor_;
    std::function<double()> now_;
    std::function<void(bool)> appsShown_;
    bool opening_ = false;
    GPUPopover* view_ = nullptr;
    mutable SingleBarImage image_;
};
