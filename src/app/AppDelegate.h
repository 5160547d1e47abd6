#pragma once
// The application delegate: owns the one module manager, brings the
// application up when the event loop runs and stops every module on quit.

#include <QObject>
#include <QString>

#include <memory>

class ModuleManager;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // The delegate of this process, or null.
    static AppDelegate* current();

    ModuleManager& moduleManager() const { return *moduleManager_; }

    // The start-up sequence, once the event loop runs.
    void applicationDidFinishLaunching();
    // Stops every live module.
    void applicationWillTerminate();

private:
    // Tells the user that the settings file can be neither read nor moved
    // aside, so nothing of this session will be kept.
    static void warnSettingsNotSaved(const QString& path, const QString& reason);

    std::unique_ptr<ModuleManager> moduleManager_;
    bool terminated_ = false;
};
