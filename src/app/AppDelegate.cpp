/*
 * Owns the module manager, built from the registered modules and the standard defaults, and
 * publishes it as the shared manager and itself as the current delegate.
 * applicationDidFinishLaunching runs the start-up steps in order: first-launch seeding, loading
 * enabled modules, the update controller, the Dock-icon policy, and the settings window on a first
 * launch. It also warns when the settings file cannot be written, either already at launch or on a
 * later failed save. Shutdown runs at most once, so the destructor can call it again after an
 * explicit call.
 */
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

#include <utility>

namespace {
// Points at the most recently constructed delegate until that delegate is destroyed.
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
    // The destructor runs the termination steps too, so modules stop and defaults are flushed even
    // if nothing called applicationWillTerminate.
    applicationWillTerminate();
    // The shared manager and the current delegate are cleared only if they still refer to this
    // object, so a delegate made later is not undone.
    if (ModuleManager::shared() == moduleManager_.get())
        ModuleManager::setShared(nullptr);
    if (currentDelegate == this)
        currentDelegate = nullptr;
}

AppDelegate* AppDelegate::current() { return currentDelegate; }

void AppDelegate::applicationDidFinishLaunching()
{
    UserDefaults& defaults = UserDefaults::standard();
    // Read once and kept, because the flag is set to true just below and the settings window check
    // further down must still see a first launch.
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
    // A reason present at launch means the file already refuses writes.
    if (const std::optional<QString> reason = defaults.unsavedReason())
        warnSettingsNotSaved(defaults.path(), *reason,
                             QStringLiteral("ZorVat leaves it as it is and keeps the changes you make only until it "
                                            "quits."));
    // A file that stops taking writes (a read-only folder, a full disk) would
    // lose every later change without a word: the user hears once.
    connect(&defaults, &UserDefaults::saveFailed, this, [this, path = defaults.path()](const QString& reason) {
        // std::exchange returns the old value: the first failure sets the flag and warns, and
        // every later failure returns silently.
        if (std::exchange(toldSaveFailed_, true))
            return;
        warnSettingsNotSaved(path, reason,
                             QStringLiteral("ZorVat keeps your changes while it runs and tries again to save them "
                                            "with each change and when it quits."));
    });
}

void AppDelegate::warnSettingsNotSaved(const QString& path, const QString& reason, const QString& consequence)
{
    // Not modal: the strip and its modules keep working meanwhile.
    auto* box = new QMessageBox;
    // The box is heap-allocated and deletes itself when closed; show() does not block.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("ZorVat"));
    box->setText(QStringLiteral("Your changes to ZorVat’s settings won’t be saved."));
    box->setInformativeText(QStringLiteral("The settings file %1 %2. %3").arg(path, reason, consequence));
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    Alert::sizeToTexts(box);
    box->show();
}

void AppDelegate::applicationWillTerminate()
{
    // Guards against running twice, for example an explicit call followed by the destructor's.
    if (terminated_)
        return;
    terminated_ = true;
    moduleManager_->stopAll();
    UserDefaults::standard().flush();
}
