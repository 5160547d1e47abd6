#include "framework/StatusItemModule.h"

#include "framework/ModuleManager.h"
#include "framework/RefreshInterval.h"
#include "platform/NotificationCenter.h"
#include "platform/Popover.h"
#include "platform/StatusBar.h"
#include "platform/StatusItem.h"
#include "settings/GlobalSettings.h"
#include "settings/SettingsWindowController.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

#include <cmath>

StatusItemModule::StatusItemModule(Shell shell, QObject* parent)
    : QObject(parent), shell_(std::move(shell))
{
    popover_ = new Popover;
    connect(popover_, &Popover::didClose, this, [this] { detailPopoverDidClose(); });
}

StatusItemModule::~StatusItemModule()
{
    if (started_)
        stop();
    delete popover_;
}

double StatusItemModule::effectiveInterval(std::optional<double> override, double global)
{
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
    if (!embedded_) {
        statusItem_ = StatusBar::system().statusItem(autosaveName());
        statusItem_->setToolTip(shell_.toolTip);
        connect(statusItem_, &StatusItem::clicked, this, &StatusItemModule::handleClick);
    }
    if (!popover_->contentView())
        popover_->setContentView(makePopoverView());

    auto& center = NotificationCenter::defaultCenter();
    QStringList names{shell_.settingsNotification, QString::fromLatin1(GlobalSettings::notificationName)};
    names += shell_.extraNotifications;
    for (const QString& name : names)
        if (!name.isEmpty())
            center.addObserver(this, name, [this] { settingsChanged(); });

    startTimer();
    render();
}

void StatusItemModule::stop()
{
    if (!started_)
        return;
    started_ = false;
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
    delete timer_;
    timer_ = nullptr;
    if (shell_.timer == TimerKind::None)
        return;
    timer_ = new QTimer(this);
    if (shell_.timer == TimerKind::FixedRate) {
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setInterval(int(std::lround(1000.0 / (shell_.ratePerSecond > 0 ? shell_.ratePerSecond : 1.0))));
    } else {
        // Qt's coarse timers may fire up to 5 % early or late: within the tolerance.
        timer_->setTimerType(Qt::CoarseTimer);
        timer_->setInterval(int(std::lround(refreshInterval() * 1000.0)));
    }
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_->start();
}

void StatusItemModule::settingsChanged()
{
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
    if (statusItem_) {
        const std::optional<StatusImage> image = menubarImage(StatusBar::system().effectiveAppearance());
        if (image)
            statusItem_->setImage(image->image, image->isTemplate);
        else
            statusItem_->setImage(QImage(), false);
    } else if (embedded_) {
        if (onImageChanged_)
            onImageChanged_();
    }
}

void StatusItemModule::handleClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (button == Qt::RightButton || (modifiers & Qt::ControlModifier))
        showMenu();
    else
        togglePopover();
}

void StatusItemModule::togglePopover()
{
    if (!statusItem_ || !statusItem_->button())
        return;
    if (popover_->isShown()) {
        popover_->performClose();
        return;
    }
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
    return menu;
}

void StatusItemModule::showMenu()
{
    if (!statusItem_)
        return;
    menu_ = buildMenu(shell_.settingsEntry, shell_.settingsShortcut, this, [this] { openSettingsFromMenu(); },
                      [this] { quit(); });
    statusItem_->popUpMenu(menu_);
}

void StatusItemModule::openSettingsFromMenu()
{
    SettingsWindowController::shared().show(shell_.id);
}

void StatusItemModule::openSettingsFromPopover()
{
    popover_->performClose();
    SettingsWindowController::shared().show(shell_.id);
}

void StatusItemModule::quit()
{
    QCoreApplication::quit();
}
