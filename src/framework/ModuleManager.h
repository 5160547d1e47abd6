#pragma once
// The module registry: a fixed, ordered list of registrations and the table
// of running modules, with the on/off keys "module.<id>.enabled".

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class MenubarModule;
class QAction;
class QMenu;
class UserDefaults;

class ModuleManager : public QObject {
    Q_OBJECT
public:
    struct Registration {
        QString id;
        QString title;
        bool defaultEnabled = false;
        // Creates a fresh instance; empty while the module class is not built
        // yet (the registration is listed but cannot start).
        std::function<std::unique_ptr<MenubarModule>()> make;
    };

    // The application hands in its registry (app/ModuleRegistry).
    ModuleManager(std::vector<Registration> registry, UserDefaults& defaults);
    ~ModuleManager() override;

    // The manager that status-item menus use for their "Modules" submenu;
    // set by its owner (the application delegate), may be null.
    static ModuleManager* shared();
    static void setShared(ModuleManager* manager);

    static QString enabledKey(const QString& id);

    const std::vector<Registration>& registry() const { return registry_; }
    const Registration* registration(const QString& id) const;

    // Starts every enabled module in registry order. Made once, while nothing is live.
    void loadEnabledModules();
    // Stops every live module and forgets them.
    void stopAll();
    bool isEnabled(const QString& id) const;
    // Switches a module on or off at once and remembers it.
    void setEnabled(bool on, const QString& id);
    // The action of the "Modules" submenu's items.
    void toggle(QAction* item);
    // A fresh "Modules" submenu, one checkable item per registration.
    QMenu* buildModulesMenu(QWidget* parent = nullptr);

    MenubarModule* liveModule(const QString& id) const;
    std::vector<QString> liveIds() const;

private:
    void startModule(const Registration& reg);
    static void dispose(MenubarModule* module);

    std::vector<Registration> registry_;
    UserDefaults& defaults_;
    std::map<QString, MenubarModule*> live_;
};
