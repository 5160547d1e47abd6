/*
 * Implements the shared usage module. The shell is forced onto a run-loop timer with a tolerance
 * of 0.2, and start and settings notices copy the accounts before refreshing and drawing. Renders
 * requested within one turn of the event loop are merged into one queued call.
 */
#include "usage/UsageModule.h"

#include "platform/Popover.h"
#include "settings/GlobalSettings.h"
#include "usage/UsagePopover.h"
#include "usage/UsageSettingsBase.h"

namespace {

// Both usage modules refresh on a run-loop timer that may drift by a fifth.
StatusItemModule::Shell usageShell(StatusItemModule::Shell shell)
{
    shell.timer = StatusItemModule::TimerKind::RunLoop;
    shell.tolerance = 0.2;
    return shell;
}

} // namespace

UsageModule::UsageModule(Shell shell, UsageSettingsBase& settings, UsageBarsImage::Style style)
    : StatusItemModule(usageShell(std::move(shell))), settings_(settings), image_(std::move(style))
{
}

void UsageModule::start()
{
    // A second `start` does nothing.
    if (started())
        return;
    // The accounts are copied before the shell starts, so the first image it draws already has its
    // columns.
    copyAccounts();
    StatusItemModule::start();
    refresh();
}

void UsageModule::detailPopoverWillShow()
{
    prepareToShow();
    // The popover's content may not be a `UsagePopover`; if it is not, only `prepareToShow` runs.
    if (auto* frame = qobject_cast<UsagePopover*>(popover_->contentView()))
        frame->rebuildIfNeeded();
}

std::optional<double> UsageModule::intervalOverride() const
{
    return settings_.timerInterval();
}

void UsageModule::onSettingsChanged()
{
    copyAccounts();
    startTimer();
    refresh();
    render();
}

void UsageModule::scheduleRender()
{
    // If three results arrive in one turn, only the first queues a render. The flag is cleared
    // before `render`, so a request made during it queues another.
    if (renderScheduled_)
        return;
    renderScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            renderScheduled_ = false;
            render();
        },
        Qt::QueuedConnection);
}

std::optional<StatusImage> UsageModule::menubarImage(Appearance appearance)
{
    return image(appearance);
}

StatusImage UsageModule::image(Appearance appearance, qreal devicePixelRatio)
{
    // The label size comes from the global settings, not from this module's settings.
    return image_.make(columns(), settings_.effAppearance(), appearance, GlobalSettings::shared().labelSize(),
                       devicePixelRatio);
}
