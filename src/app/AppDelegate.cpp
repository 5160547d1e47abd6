#include "app/AppDelegate.h"

#include "app/DockIcon.h"
#include "app/FirstRunDefaults.h"
#include "app/ModuleRegistry.h"
#include "app/SettingsWindowController.h"
#include "app/UpdateController.h"
#include "framework/ModuleManager.h"
#include "platform/UserDefaults.h"

namespace {
AppDelegate* currentDelegate = nullptr;
}

AppDelegate::AppDelegate()
    : moduleManager_(std::make_unique<ModuleManager>(ModuleRegistry::registrations(), UserDefaults::standard()))
{
    currentDelegate = this;
    ModuleManager::setShared(moduleManager_.get());
}

AppDelegate::~AppDelegate()
{
    applicationWillTerminate();
    if (ModuleManager::shared() == moduleManager_.get())
        ModuleManager::setShared(nullptr);
    if (currentDelegate == this)
        currentDelegate = nullptr;
}

AppDelegate* AppDelegate::current() { return currentDelegate; }

void AppDelegate::applicationDidFinishLaunching()
{
    UserDefaults& defaults = UserDefaults::standard();
    const bool launchedBefore = defaults.boolValue(QStringLiteral("app.hasLaunched"));
    if (!launchedBefore) {
        FirstRunDefaults::apply();
        defaults.set(QStringLiteral("app.hasLaunched"), true);
    }
    moduleManager_->loadEnabledModules();
    UpdateController::shared();
    DockIcon::apply();
    if (!launchedBefore)
        SettingsWindowController::shared().show(std::nullopt);
}

void AppDelegate::applicationWillTerminate()
{
    if (terminated_)
        return;
    terminated_ = true;
    moduleManager_->stopAll();
    UserDefaults::standard().flush();
}
