#include "app/AppDelegate.h"

#include "app/DockIcon.h"
#include "app/FirstRunDefaults.h"
#include "app/ModuleRegistry.h"
#include "app/SettingsWindowController.h"
#include "app/UpdateController.h"
#include "framework/ModuleManager.h"
#include "platform/Alert.h"
#include "platform/UserDefaults.h"

#include <QMessageBox>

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
    if (const std::optional<QString> reason = defaults.unsavedReason())
        warnSettingsNotSaved(defaults.path(), *reason);
}

void AppDelegate::warnSettingsNotSaved(const QString& path, const QString& reason)
{
    // Not modal: the strip and its modules keep working meanwhile.
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("ZorVat"));
    box->setText(QStringLiteral("Your changes to ZorVat’s settings won’t be saved."));
    box->setInformativeText(QStringLiteral("The settings file %1 %2. ZorVat leaves it as it is and keeps the changes "
                                           "you make only until it quits.")
                                .arg(path, reason));
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    Alert::sizeToTexts(box);
    box->show();
}

void AppDelegate::applicationWillTerminate()
{
    if (terminated_)
        return;
    terminated_ = true;
    moduleManager_->stopAll();
    UserDefaults::standard().flush();
}
