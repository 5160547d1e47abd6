/*
 * Runs the memory status item. Each tick samples memory usage, appends its fraction to a history
 * of at most historyCap points and updates the view model before rendering. The top-process list
 * is sampled through TopAppsSampler only while the popover is shown, and it is forced when the
 * popover is about to open.
 */
#include "system/MemoryModule.h"

#include "platform/Popover.h"
#include "system/MemoryPopover.h"
#include "system/MemorySettings.h"
#include "system/MemoryViewModel.h"

#include <QPointer>

#include <chrono>

MemoryModule::MemoryModule() : MemoryModule(Dependencies{}) {}

MemoryModule::MemoryModule(Dependencies deps)
    : StatusItemModule(Shell{QStringLiteral("memory"), QStringLiteral("Memory usage"),
                             QStringLiteral("Memory Settings…"),
                             QString::fromLatin1(MemorySettings::notificationName), TimerKind::RunLoop, 0.15, 0, {}, {}})
    , settings_(deps.settings ? deps.settings : &MemorySettings::shared())
    , monitor_(deps.monitor ? std::move(*deps.monitor) : MemoryMonitor())
    , model_(new MemoryViewModel(this))
    , openActivityMonitor_(deps.openActivityMonitor
                               ? std::move(deps.openActivityMonitor)
                               : [](SystemApp::ActivityTab tab) { SystemApp::openActivityMonitor(tab); })
    , topApps_(ProcMetric::memory, std::move(deps.topProcesses), std::move(deps.now), topAppsCadence)
{
    history_.reserve(historyCap + 1);
}

MemoryModule::~MemoryModule() = default;

std::optional<double> MemoryModule::intervalOverride() const { return settings_->intervalOverride(); }

QWidget* MemoryModule::makePopoverView()
{
    // The popover's callbacks can outlive the module; the QPointer turns a later click into
    // nothing.
    QPointer<MemoryModule> self(this);
    view_ = new MemoryPopover(
        *model_, *settings_, [self] {
            if (self)
                self->openSettingsFromPopover();
        },
        [self] {
            if (self)
                self->openActivityMonitor_(SystemApp::ActivityTab::memory);
        });
    return view_;
}

void MemoryModule::tick()
{
    lastUsage_ = monitor_.sample();
    history_.push_back(lastUsage_.fraction());
    // The push comes first, then the trim to historyCap. Example: 61 points drop the oldest one.
    if (history_.size() > size_t(historyCap))
        history_.erase(history_.begin(), history_.end() - historyCap);
    model_->setHistory(history_);
    model_->setUsage(lastUsage_);
    // The process list is sampled only while the popover is shown; without force, the sampler's
    // cadence decides whether a new run starts.
    if (popover_->isShown())
        sampleTopApps(false);
    render();
}

void MemoryModule::detailPopoverWillShow()
{
    // Refreshes the figures first, then forces a process sample, so an opening popover does not
    // wait for the cadence.
    tick();
    sampleTopApps(true);
}

void MemoryModule::sampleTopApps(bool force)
{
    // Asks for at most 8 processes; on completion the list replaces the model's top apps.
    topApps_.sample(force, 8, this, [this](std::vector<ProcStat> list) { model_->setTopApps(std::move(list)); });
}

std::optional<StatusImage> MemoryModule::menubarImage(Appearance appearance)
{
    return image(appearance, 0);
}

StatusImage MemoryModule::image(Appearance appearance, qreal devicePixelRatio) const
{
    return image_.image(lastUsage_.fraction(), settings_->label(), settings_->effAppearance(), appearance,
                        devicePixelRatio);
}
