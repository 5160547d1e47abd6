#pragma once
// The network throughput module: a 38-point graph of download and upload
// rates, optionally followed by the two current rates, with an optional label
// under it; a popover with rates, peaks, totals, addresses, per-interface
// sparklines and the applications using the network; the common shell's
// menu. Besides the sample timer it runs a Tailscale probe every 10 seconds
// and a public-address probe every 120 seconds, and the per-application
// traffic reader only while its popover is open.

#include "framework/StatusImageMemo.h"
#include "framework/StatusItemModule.h"
#include "framework/SystemApp.h"
#include "network/AppUsage.h"
#include "network/InterfaceInfo.h"
#include "network/NetworkMonitor.h"
#include "network/ProcessNetMonitor.h"
#include "network/TailscaleStatus.h"

#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class AddressWatcher;
class NetworkPopover;
class NetworkSettings;
class NetworkViewModel;

class NetworkModule : public StatusItemModule {
    Q_OBJECT
public:
    using AppsReceiver = std::function<void(const std::vector<AppUsage>&)>;
    // What the module reaches outside itself. Empty settings, monitor, addresses
    // and system-app fields take this machine's; empty probes and an empty
    // reader stay off (the default constructor wires this machine's).
    struct Dependencies {
        NetworkSettings* settings = nullptr;                       // NetworkSettings::shared()
        std::optional<NetworkMonitor> monitor;                     // /proc/net/dev, wall clock
        std::function<InterfaceInfo::Addresses()> addresses;       // InterfaceInfo::addresses
        // Calls its argument whenever the addresses may have changed; they are
        // then listed again at the next tick (and whenever the popover opens).
        // Empty with the machine's addresses: the kernel's announcements;
        // empty with other addresses: listed at every tick.
        std::function<void(std::function<void()> changed)> watchAddresses;
        std::function<void(SystemApp::ActivityTab)> openActivityMonitor;
        // One-shot probes; each completes once on the main thread (nothing: no result).
        std::function<void(std::function<void(std::optional<QString>)>)> fetchWAN;
        std::function<void(std::function<void(std::optional<TailscaleStatus>)>)> fetchTailscale;
        // Starts a per-application reader at an interval that delivers to the
        // receiver on the main thread; the returned function stops it.
        std::function<std::function<void()>(double interval, AppsReceiver receiver)> startAppMonitor;
    };

    static constexpr int historyCap = 60;
    static constexpr double graphWidth = 38;
    static constexpr int tailscaleCadenceMs = 10'000;
    static constexpr int wanCadenceMs = 120'000;

    NetworkModule(); // this machine's probes and per-application reader
    explicit NetworkModule(Dependencies deps);

    // Starts ProcessNetMonitor over these sources (default: zorvat-nettop
    // beside the application); the returned function stops it.
    static std::function<std::function<void()>(double, AppsReceiver)>
    processNetMonitorStarter(std::optional<ProcessNetMonitor::Sources> sources = std::nullopt);
    ~NetworkModule() override;

    void start() override;
    std::optional<StatusImage> menubarImage(Appearance appearance) override;
    void tick() override;
    void detailPopoverWillShow() override;
    void detailPopoverDidClose() override;

    // The image at a given pixel ratio (0: the application's); drawn again
    // only when something visible in it changed.
    StatusImage image(Appearance appearance, qreal devicePixelRatio) const;
    int imageBuilds() const { return memo_.builds(); }
    // The content width of the image (graph, and the numbers column when on).
    double contentWidth() const;
    // The numbers' font size for an available height: (H − 1) / 2, limited to 5…9.
    static double numbersFontSize(double height);

    void refreshWAN();
    void refreshTailscale();

    NetworkSettings& settings() const { return *settings_; }
    NetworkViewModel& model() const { return *model_; }
    const NetworkMonitor& monitor() const { return monitor_; }
    const std::vector<NetSample>& aggregate() const { return aggregate_; }
    const std::map<QString, std::vector<NetSample>>& ifaceHistory() const { return ifaceHistory_; }
    double peakDown() const { return peakDown_; }
    double peakUp() const { return peakUp_; }
    ModuleTimer* tailscaleTimer() const { return tailscaleTimer_; }
    ModuleTimer* wanTimer() const { return wanTimer_; }
    bool appMonitorRunning() const { return bool(stopAppMonitor_); }
    NetworkPopover* popoverView() const { return view_; }

protected:
    QWidget* makePopoverView() override;
    std::optional<double> intervalOverride() const override;
    void onStop() override;
    bool keepsUnchangedImage() const override { return true; }

private:
    void startBackgroundProbes();
    void startProcessMonitor();
    void stopProcessMonitor();

    NetworkSettings* settings_;
    NetworkMonitor monitor_;
    NetworkViewModel* model_;
    std::function<InterfaceInfo::Addresses()> addresses_;
    // Addresses are listed again only when stale, where changes are announced.
    bool addressesWatched_ = false;
    bool addressesStale_ = true;
    InterfaceInfo::Addresses addressCache_;
    AddressWatcher* addressWatcher_ = nullptr;
    std::function<void(SystemApp::ActivityTab)> openActivityMonitor_;
    std::function<void(std::function<void(std::optional<QString>)>)> fetchWAN_;
    std::function<void(std::function<void(std::optional<TailscaleStatus>)>)> fetchTailscale_;
    std::function<std::function<void()>(double, AppsReceiver)> startAppMonitor_;

    std::vector<NetSample> aggregate_;
    std::map<QString, std::vector<NetSample>> ifaceHistory_;
    double peakDown_ = 0;
    double peakUp_ = 0;
    ModuleTimer* tailscaleTimer_ = nullptr;
    ModuleTimer* wanTimer_ = nullptr;
    std::function<void()> stopAppMonitor_; // set while the per-application reader runs
    NetworkPopover* view_ = nullptr;
    mutable StatusImageMemo memo_;
    // The numbers column's probe text measured at one font size.
    mutable double probeSize_ = -1;
    mutable double probeWidth_ = 0;
};
