#include "system/MemoryModule.h"

#include "framework/MenuBarImage.h"
#include "framework/MeterGraph.h"
#include "platform/Popover.h"
#include "system/MemoryPopover.h"
#include "system/MemorySettings.h"
#include "system/MemoryViewModel.h"

#include <QPointer>

#include <chrono>

namespace {

double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

MemoryModule::MemoryModule() : MemoryModule(Dependencies{}) {}

MemoryModule::MemoryModule(Dependencies deps)
    : StatusItemModule(Shell{QStringLiteral("memory"), QStringLiteral("Memory usage"),
                             QStringLiteral("Memory Settings…"),
                             QString::fromLatin1(MemorySettings::notificationName), TimerKind::RunLoop, 0.15, 0, {}, {}})
    , settings_(deps.settings ? deps.settings : &MemorySettings::shared())
    , monitor_(deps.monitor ? std::move(*deps.monitor) : MemoryMonitor())
    , model_(new MemoryViewModel(this))
    , topProcesses_(deps.topProcesses ? std::move(deps.topProcesses) : ProcessSampler::top)
    , openActivityMonitor_(deps.openActivityMonitor
                               ? std::move(deps.openActivityMonitor)
                               : [](SystemApp::ActivityTab tab) { SystemApp::openActivityMonitor(tab); })
    , now_(deps.now ? std::move(deps.now) : monotonicSeconds)
{
    history_.reserve(historyCap + 1);
}

MemoryModule::~MemoryModule() = default;

std::optional<double> MemoryModule::intervalOverride() const { return settings_->intervalOverride(); }

QWidget* MemoryModule::makePopoverView()
{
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
    if (history_.size() > size_t(historyCap))
        history_.erase(history_.begin(), history_.end() - historyCap);
    model_->setHistory(history_);
    model_->setUsage(lastUsage_);
    if (popover_->isShown())
        sampleTopApps(false);
    render();
}

void MemoryModule::detailPopoverWillShow()
{
    tick();
    sampleTopApps(true);
}

void MemoryModule::sampleTopApps(bool force)
{
    if (topAppsInFlight_)
        return;
    const double now = now_();
    if (!force && lastTopAppsAt_ && now - *lastTopAppsAt_ < topAppsCadence)
        return;
    topAppsInFlight_ = true;
    lastTopAppsAt_ = now;
    QPointer<MemoryModule> self(this);
    topProcesses_(ProcMetric::memory, 8, [self](std::vector<ProcStat> list) {
        if (!self)
            return;
        self->model_->setTopApps(std::move(list));
        self->topAppsInFlight_ = false;
    });
}

std::optional<StatusImage> MemoryModule::menubarImage(Appearance appearance)
{
    return image(appearance, 0);
}

StatusImage MemoryModule::image(Appearance appearance, qreal devicePixelRatio) const
{
    const double value = lastUsage_.fraction();
    return MenuBarImage::makeLabeled(
        8, settings_->label(), settings_->effAppearance(), appearance,
        [value](QPainter& p, const QRectF& r, const QColor& fg, const QColor&, const QColor& track) {
            MeterGraph::drawSingleBar(p, r, value, fg, track);
        },
        devicePixelRatio);
}
