/*
 * Base of a module that shows an image in a status item, or when embedded hands it to a combined
 * item, with a popover and a context menu. start creates the status item unless the module is
 * embedded, builds the popover content once, observes settings notifications, starts the refresh
 * timer and renders. stop removes the timer, the observers and the status item, then calls onStop.
 * Timer firings call tick. Settings notifications are queued and then restart the timer and
 * render. render asks menubarImage for the picture and either sets it on the status item or, when
 * embedded, calls onImageChanged_.
 */
#include "framework/StatusItemModule.h"

#include "framework/ModuleManager.h"
#include "framework/RefreshInterval.h"
#include "platform/MemoryTrim.h"
#include "platform/NotificationCenter.h"
#include "platform/Popover.h"
#include "platform/StatusBar.h"
#include "platform/StatusItem.h"
#include "settings/GlobalSettings.h"
#include "settings/SettingsWindowLink.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QShortcut>

#include <cmath>

StatusItemModule::StatusItemModule(Shell shell, QObject* parent)
    : QObject(parent), shell_(std::move(shell))
{
    // The popover has no parent and is deleted by the destructor.
    popover_ = new Popover;
    connect(popover_, &Popover::didClose, this, [this] {
        detailPopoverDidClose();
        MemoryTrim::soon();
    });
}

StatusItemModule::~StatusItemModule()
{
    // The module is stopped before the popover it uses is deleted.
    if (started_)
        stop();
    delete popover_;
}

double StatusItemModule::effectiveInterval(std::optional<double> override, double global)
{
    // A usable override wins; otherwise the global value is used, and 1 s if that is unusable too.
    // For example, an override of 0.05 gives 0.1, and no override with a global of -3 gives 1.0.
    if (override)
        if (const auto seconds = RefreshInterval::usable(*override))
            return *seconds;
    return RefreshInterval::usable(global).value_or(1.0);
}

double StatusItemModule::refreshInterval() const
{
    return effectiveInterval(intervalOverride(), GlobalSettings::shared().updateInterval());
}

void StatusItemModule::start()
{
    if (started_)
        return;
    started_ = true;
    // An embedded module has no status item of its own and no click handling.
    if (!embedded_) {
        statusItem_ = StatusBar::system().statusItem(autosaveName());
        statusItem_->setToolTip(shell_.toolTip);
        connect(statusItem_, &StatusItem::clicked, this, &StatusItemModule::handleClick);
    }
    // The content view is built only once and kept across stop and start.
    if (!popover_->contentView())
        popover_->setContentView(makePopoverView());

    auto& center = NotificationCenter::defaultCenter();
    QStringList names{shell_.settingsNotification, QString::fromLatin1(GlobalSettings::notificationName)};
    names += shell_.extraNotifications;
    // Empty names are skipped, and every observed notification leads to settingsChanged.
    for (const QString& name : names)
        if (!name.isEmpty())
            center.addObserver(this, name, [this] { settingsChanged(); });

    // The timer is started before the first render, so the interval is in place by then.
    startTimer();
    render();
}

void StatusItemModule::stop()
{
    if (!started_)
        return;
    started_ = false;
    // Deleting the timer removes its scheduler entry or its own QTimer, so tick is not called
    // after stop.
    delete timer_;
    timer_ = nullptr;
    NotificationCenter::defaultCenter().removeObservers(this);
    if (statusItem_) {
        disconnect(statusItem_, nullptr, this, nullptr);
        StatusBar::system().removeStatusItem(statusItem_);
        statusItem_ = nullptr;
    }
    onStop();
}

void StatusItemModule::startEmbedded()
{
    embedded_ = true;
    start();
}

void StatusItemModule::stopEmbedded() { stop(); }

void StatusItemModule::detailPopoverWillShow() { tick(); }

void StatusItemModule::startTimer()
{
    // Any earlier timer is replaced. A kind other than FixedRate or RunLoop leaves timer_ null,
    // and then tick runs only when the popover is about to show.
    delete timer_;
    timer_ = nullptr;
    const auto fire = [this] { tick(); };
    if (shell_.timer == TimerKind::FixedRate)
        timer_ = ModuleTimer::fixedRate(shell_.ratePerSecond, this, fire);
    else if (shell_.timer == TimerKind::RunLoop)
        timer_ = ModuleTimer::runLoop(refreshInterval(), shell_.tolerance, this, fire);
}

void StatusItemModule::settingsChanged()
{
    // The call is queued, so it runs after the current notification has been delivered. The
    // QPointer drops the call if the module has been deleted, and the started_ check drops it if
    // the module has been stopped in the meantime.
    QPointer<StatusItemModule> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->started_)
                self->onSettingsChanged();
        },
        Qt::QueuedConnection);
}

void StatusItemModule::onSettingsChanged()
{
    startTimer();
    render();
}

void StatusItemModule::render()
{
    // A module that is neither shown nor embedded draws nothing.
    if (!statusItem_ && !embedded_)
        return;
    // An embedded module that does not keep unchanged images has its callback called on every
    // render, without being drawn here.
    if (!statusItem_ && !keepsUnchangedImage()) {
        if (onImageChanged_)
            onImageChanged_();
        return;
    }
    // A module hands back the very image it drew last when nothing visible
    // changed; then the cell repaints nothing and the combined item is not told.
    const std::optional<StatusImage> image = menubarImage(StatusBar::system().effectiveAppearance());
    if (statusItem_) {
        if (image)
            statusItem_->setImage(image->image, image->isTemplate, image->changed, image->changedFrom);
        else
            statusItem_->setImage(QImage(), false);
        return;
    }
    // A missing image counts as key 0, so two renders in a row with no image announce only once.
    const qint64 key = image ? image->image.cacheKey() : 0;
    const bool isTemplate = image && image->isTemplate;
    // The callback runs only when the image's cache key or template flag differs from the last one
    // announced.
    if (announced_ && key == announcedKey_ && isTemplate == announcedTemplate_)
        return;
    announced_ = true;
    announcedKey_ = key;
    announcedTemplate_ = isTemplate;
    if (onImageChanged_)
        onImageChanged_();
}

void StatusItemModule::handleClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // A right click or a Control-click opens the menu; any other click toggles the popover.
    if (button == Qt::RightButton || (modifiers & Qt::ControlModifier))
        showMenu();
    else
        togglePopover();
}

void StatusItemModule::togglePopover()
{
    // The popover needs the status item's button and rectangle to anchor to.
    if (!statusItem_ || !statusItem_->button())
        return;
    if (popover_->isShown()) {
        popover_->performClose();
        return;
    }
    // One tick runs before the popover shows, so it opens with fresh values.
    detailPopoverWillShow();
    popover_->show(statusItem_->globalRect());
}

QMenu* StatusItemModule::buildMenu(const QString& settingsEntry, const QKeySequence& shortcut, QObject* context,
                                   std::function<void()> openSettings, std::function<void()> quit)
{
    auto* menu = new QMenu;
    QAction* settings = menu->addAction(settingsEntry);
    if (!shortcut.isEmpty())
        settings->setShortcut(shortcut);
    QObject::connect(settings, &QAction::triggered, context, std::move(openSettings));
    menu->addSeparator();
    QAction* modules = menu->addAction(QStringLiteral("Modules"));
    if (ModuleManager* manager = ModuleManager::shared())
        modules->setMenu(manager->buildModulesMenu(menu));
    menu->addSeparator();
    QAction* quitAction = menu->addAction(QStringLiteral("Quit ZorVat"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QObject::connect(quitAction, &QAction::triggered, context, std::move(quit));
    // A menu that no window holds never matches its actions' shortcuts: the
    // key is caught by the open menu itself.
    QObject::connect(new QShortcut(quitAction->shortcut(), menu), &QShortcut::activated, quitAction,
                     &QAction::trigger);
    return menu;
}

void StatusItemModule::showMenu()
{
    if (!statusItem_)
        return;
    // A fresh menu is built on every click, so its Modules checks reflect the current flags.
    menu_ = buildMenu(shell_.settingsEntry, shell_.settingsShortcut, this, [this] { openSettingsFromMenu(); },
                      [this] { quit(); });
    statusItem_->popUpMenu(menu_);
}

void StatusItemModule::openSettingsFromMenu()
{
    SettingsWindowLink::show(shell_.id);
}

void StatusItemModule::openSettingsFromPopover()
{
    // The popover is closed before the settings window opens.
    popover_->performClose();
    SettingsWindowLink::show(shell_.id);
}

void StatusItemModule::quit()
{
    QCoreApplication::quit();
}
