/*
 * Owns the application's updater: a StandardUpdaterController, built with one delegate object that
 * logs aborted or failed update cycles and raises the updater's windows. A shared instance, which
 * tests can replace, gives access to it. It also decides whether to show a hint about the install
 * folder, and it reveals the executable in the file manager.
 */
#include "app/UpdateController.h"

#include "platform/FileManager.h"
#include "platform/StandardUpdaterController.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Brings the application's newest window to the front once the current
// event has been handled (the window about to be shown included).
void activateApplication()
{
    // A zero-delay timer defers the work until the current event has been handled, so the window
    // about to be shown is already in place.
    QTimer::singleShot(0, qApp, [] {
        // An active modal widget wins; otherwise the loop below keeps the last visible dialog in
        // QApplication's list of top-level widgets.
        QWidget* target = QApplication::activeModalWidget();
        if (!target) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && qobject_cast<QDialog*>(w))
                    target = w;
        }
        if (target) {
            target->raise();
            target->activateWindow();
        }
    });
}

// Non-null only from setSharedForTesting until that instance is destroyed; during that time
// shared() returns it.
UpdateController* testingInstance = nullptr;

} // namespace

// Answers the updater and its windows.
class UpdaterDelegate : public UpdaterCallbacks, public UserDriverCallbacks {
public:
    void updaterDidAbort(const QString& error) override
    {
        SystemLog::write(QStringLiteral("[ZorVat] update aborted: ") + error);
    }
    void updaterDidFinishUpdateCycle(const std::optional<QString>& error) override
    {
        if (error)
            SystemLog::write(QStringLiteral("[ZorVat] update check finished with error: ") + *error);
    }
    bool supportsGentleScheduledUpdateReminders() const override { return true; }
    void standardUserDriverWillHandleShowingUpdate(const UpdateItem&, const UpdateState&) override
    {
        activateApplication();
    }
    void standardUserDriverWillShowModalAlert() override { activateApplication(); }
};

UpdateController& UpdateController::shared()
{
    if (testingInstance)
        return *testingInstance;
    // The real instance is created lazily, on first use, and is never deleted.
    static UpdateController* controller = new UpdateController;
    return *controller;
}

void UpdateController::setSharedForTesting(UpdateController* controller)
{
    testingInstance = controller;
}

UpdateController::UpdateController()
    : driverDelegate_(std::make_unique<UpdaterDelegate>())
    , controller_(std::make_unique<StandardUpdaterController>(
          true, driverDelegate_.get(), driverDelegate_.get(),
          []() -> UserDefaults& { return UserDefaults::standard(); }))
{
}

// The defaults are captured by reference, so the object passed in must outlive this controller.
UpdateController::UpdateController(const QUrl& feedURL, const QString& version, UserDefaults& defaults)
    : driverDelegate_(std::make_unique<UpdaterDelegate>())
    , controller_(std::make_unique<StandardUpdaterController>(feedURL, version, true, driverDelegate_.get(),
                                                              driverDelegate_.get(),
                                                              [&defaults]() -> UserDefaults& { return defaults; }))
{
}

UpdateController::~UpdateController()
{
    controller_.reset(); // the updater calls its delegate until it is gone
    // Clears the test hook, so shared() never hands out a destroyed instance.
    if (testingInstance == this)
        testingInstance = nullptr;
}

std::optional<QString> UpdateController::installLocationHint() const
{
    return installLocationHint(QCoreApplication::applicationFilePath(), QDir::homePath());
}

std::optional<QString> UpdateController::installLocationHint(const QString& executablePath, const QString& homePath)
{
    // A plain comparison of the folder's path, as written: links are not resolved.
    const int slash = executablePath.lastIndexOf(QLatin1Char('/'));
    // A path without a slash gives an empty folder, which matches none of the three folders and so
    // yields the hint. For example, /home/u/.local/bin/app with home /home/u gives
    // /home/u/.local/bin and no hint, while /opt/app/app gives the hint.
    const QString folder = slash < 0 ? QString() : executablePath.left(slash);
    if (folder == QLatin1String("/usr/bin") || folder == QLatin1String("/usr/local/bin")
        || folder == homePath + QLatin1String("/.local/bin"))
        return std::nullopt;
    return QStringLiteral("ZorVat isn’t in your bin folder, so it may not be able to update itself in place. "
                          "Move ZorVat to /usr/local/bin and reopen it.");
}

void UpdateController::revealInFinder()
{
    FileManager::revealItem(QCoreApplication::applicationFilePath());
}
