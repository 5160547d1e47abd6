/*
 * Runs the graphics status item. Each tick asks the injected sampler for a reading and keeps the
 * last figures when there is none. It appends the utilisation to a bounded history and pushes the
 * stats and the history into the view model before rendering. When a reading exists, the
 * accumulated graphics time per process goes through the rate tracker. Excluded client names are
 * then dropped, and the fastest-growing processes are ranked, cut to appLimit and given desktop
 * names and icons. Everything outside the module is reached through the Dependencies callbacks.
 */
#include "system/GPUModule.h"

#include "framework/SystemApp.h"
#include "platform/DesktopEntries.h"
#include "platform/Popover.h"
#include "system/GPUMonitor.h"
#include "system/GPUPopover.h"
#include "system/GPUSettings.h"
#include "system/GPUViewModel.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// Only differences between readings are used, by the rate tracker and the residency counters, so
// the clock's epoch does not matter.
double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The desktop entry whose program matches the process, with its icon; kept
// per program so a busy application costs one look-up per run.
std::optional<GPUModule::RunningApplication> desktopApplication(std::int64_t, const GPUClientUsage& client)
{
    // Created on the first cache miss, so desktop entries are never read while no process needs a
    // name.
    static std::unique_ptr<DesktopEntries> entries;
    // Misses are stored too, as nullopt, so a program without a desktop entry is searched for only
    // once; the cache is never cleared.
    static QHash<QString, std::optional<GPUModule::RunningApplication>> cache;
    // Prefers the program file's name and falls back to the short process name. Example:
    // executable empty and name "foo" give the key "foo".
    const QString key = client.executable.isEmpty() ? client.name : client.executable;
    if (key.isEmpty())
        return std::nullopt;
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();
    if (!entries)
        entries = std::make_unique<DesktopEntries>(DesktopEntries::defaultDataDirs());
    std::optional<GPUModule::RunningApplication> found;
    // A desktop entry with an empty name counts as not found.
    if (const auto app = entries->lookup(key); app && !app->name.isEmpty())
        found = GPUModule::RunningApplication{app->name, DesktopEntries::loadIcon(*app, entries->dataDirs())};
    cache.insert(key, found);
    return found;
}

bool excluded(const QString& clientName)
{
    // Prefix match, so any name that merely starts with a listed prefix is excluded.
    return std::any_of(GPUModule::excludedClientPrefixes.begin(), GPUModule::excludedClientPrefixes.end(),
                       [&](const char* prefix) { return clientName.startsWith(QLatin1String(prefix)); });
}

} // namespace

GPUModule::GPUModule() : GPUModule(Dependencies{}) {}

// Each empty dependency falls back to this machine's: the shared settings and monitor, the
// desktop-entry look-up and the steady clock.
GPUModule::GPUModule(Dependencies deps)
    : StatusItemModule(Shell{QStringLiteral("gpu"), QStringLiteral("GPU usage"), QStringLiteral("GPU Settings…"),
                             QString::fromLatin1(GPUSettings::notificationName), TimerKind::RunLoop, 0.15, 0, {}, {}})
    , settings_(deps.settings ? deps.settings : &GPUSettings::shared())
    , model_(new GPUViewModel(this))
    , sample_(deps.sample ? std::move(deps.sample)
                          : [](double now) { return GPUMonitor::shared().sampleDevices(now); })
    , deviceName_(deps.deviceName ? std::move(deps.deviceName) : GPUMonitor::name)
    , runningApplication_(deps.runningApplication ? std::move(deps.runningApplication) : desktopApplication)
    , openActivityMonitor_(deps.openActivityMonitor ? std::move(deps.openActivityMonitor)
                                                    : [] { SystemApp::openActivityMonitor(); })
    , now_(deps.now ? std::move(deps.now) : monotonicSeconds)
    , appsShown_(deps.appsShown ? std::move(deps.appsShown)
                                : [](bool shown) { GPUMonitor::shared().setAppsShown(shown); })
{
    // tick trims before pushing, so the history never holds more than historyCap points and this
    // reservation avoids reallocation.
    history_.reserve(historyCap + 1);
}

GPUModule::~GPUModule() = default;

std::optional<double> GPUModule::intervalOverride() const { return settings_->intervalOverride(); }

QWidget* GPUModule::makePopoverView()
{
    // The popover's callbacks can outlive the module; the QPointer becomes null then, and a click
    // does nothing.
    QPointer<GPUModule> self(this);
    view_ = new GPUPopover(
        *model_, *settings_, deviceName_,
        [self] {
            if (self)
                self->openSettingsFromPopover();
        },
        [self] {
            if (self)
                self->openActivityMonitor_();
        });
    return view_;
}

void GPUModule::onStop()
{
    // A fresh tracker has no previous times, so the first tick after a restart yields no rates
    // rather than one spanning the stopped period.
    appRates_ = GPUAppRateTracker{};
    model_->setTopApps({});
}

void GPUModule::detailPopoverWillShow()
{
    // Any tick run inside the base call sees opening_ and reports the list as shown before the
    // popover is on screen.
    opening_ = true;
    StatusItemModule::detailPopoverWillShow();
    opening_ = false;
}

void GPUModule::tick()
{
    // Called before sampling, so this reading already knows whether the list is visible.
    appsShown_(opening_ || (popover_ && popover_->isShown()));
    const double now = now_();
    const std::optional<GPUSample> sample = sample_(now);
    // Without a reading the last figures stand (and go into the history again).
    const GPUStats stats = sample ? sample->stats : lastStats_;
    lastStats_ = stats;
    // Trims to historyCap − 1 before the push. Example: at 60 points the oldest is dropped,
    // leaving 59, and the push makes 60 again.
    if (history_.size() >= size_t(historyCap))
        history_.erase(history_.begin(), history_.end() - (historyCap - 1));
    history_.push_back(stats.utilization);
    model_->setHistory(history_);
    model_->setStats(stats);
    // Rates come only from a real reading; without one the top list stays as it was.
    if (sample)
        updateTopApps(*sample, now);
    render();
}

void GPUModule::updateTopApps(const GPUSample& sample, double now)
{
    GPUAppRateTracker::Times times;
    times.reserve(sample.apps.size());
    for (const auto& [pid, client] : sample.apps)
        times[pid] = client.gpuTimeNS;
    // Every process goes to the tracker, including excluded ones, so their times are remembered
    // even though they are never listed.
    const GPUAppRateTracker::Times rates = appRates_.rates(times, now);

    std::vector<std::pair<std::int64_t, double>> ranked;
    for (const auto& [pid, rate] : rates) {
        const auto it = sample.apps.find(pid);
        if (it != sample.apps.end() && !excluded(it->second.name))
            ranked.emplace_back(pid, rate);
    }
    // Highest rate first. Ties come out in no defined order, because std::sort is not stable and
    // the rates come from an unordered map.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // Example: 11 ranked processes keep the 8 highest.
    if (ranked.size() > size_t(appLimit))
        ranked.resize(appLimit);

    std::vector<ProcStat> top;
    top.reserve(ranked.size());
    for (const auto& [pid, rate] : ranked) {
        const GPUClientUsage& client = sample.apps.at(pid);
        ProcStat stat;
        stat.id = pid;
        stat.name = client.name;
        stat.value = rate;
        // A non-empty desktop name replaces the process name. The icon is taken even when it is
        // null.
        if (const auto app = runningApplication_(pid, client)) {
            if (!app->name.isEmpty())
                stat.name = app->name;
            stat.icon = app->icon;
        }
        top.push_back(std::move(stat));
    }
    // An idle machine publishes nothing new rather than one empty list per tick.
    if (!(top.empty() && model_->topApps().empty()))
        model_->setTopApps(std::move(top));
}

std::optional<StatusImage> GPUModule::menubarImage(Appearance appearance) { return image(appearance, 0); }

StatusImage GPUModule::image(Appearance appearance, qreal devicePixelRatio) const
{
    // Uses lastStats_, so a tick without a reading still draws the last utilisation.
    return image_.image(lastStats_.utilization, settings_->label(), settings_->effAppearance(), appearance,
                        devicePixelRatio);
}
