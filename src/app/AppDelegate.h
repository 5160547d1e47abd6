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
    // Tells the user that the changes of this session are not being saved:
    // the settings file, why (a clause that follows its path), and what
    // happens to the changes.
    static void warnSettingsNotSaved(const QString& path, const QString& reason, const QString& consequence);

    std::unique_ptr<ModuleManager> moduleManager_;
    bool terminated_ = false;
    bool toldSaveFailed_ = false;
};
