/*
 * Keeps the module registrations and a map from id to each running module, and starts or stops
 * modules as their "module.<id>.enabled" flags in the user defaults change. loadEnabledModules
 * starts the enabled ones in registry order. setEnabled, which the Modules submenu reaches through
 * toggle, stores the flag first and then starts or stops that one module. stopAll and the
 * destructor stop every live module. Live modules are held as raw pointers released from make's
 * unique_ptr, and are deleted only through dispose, which defers the deletion for QObject modules.
 */
#include "framework/ModuleManager.h"

#include "framework/MenubarModule.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QMenu>

namespace {
ModuleManager* sharedManager = nullptr;
}

ModuleManager::ModuleManager(std::vector<Registration> registry, UserDefaults& defaults)
    : registry_(std::move(registry)), defaults_(defaults)
{
}

ModuleManager::~ModuleManager()
{
    stopAll();
    // Clears the shared pointer only while it still refers to this manager, so a newer manager
    // passed to setShared is kept.
    if (sharedManager == this)
        sharedManager = nullptr;
}

ModuleManager* ModuleManager::shared() { return sharedManager; }
void ModuleManager::setShared(ModuleManager* manager) { sharedManager = manager; }

QString ModuleManager::enabledKey(const QString& id)
{
    return QStringLiteral("module.") + id + QStringLiteral(".enabled");
}

const ModuleManager::Registration* ModuleManager::registration(const QString& id) const
{
    for (const Registration& r : registry_)
        if (r.id == id)
            return &r;
    return nullptr;
}

bool ModuleManager::isEnabled(const QString& id) const
{
    const QString key = enabledKey(id);
    // An id with no stored flag takes its registration's defaultEnabled, and an id with no
    // registration reads as off.
    if (!defaults_.contains(key)) {
        const Registration* r = registration(id);
        return r && r->defaultEnabled;
    }
    return defaults_.boolValue(key);
}

void ModuleManager::startModule(const Registration& reg)
{
    // An empty make, or one that returns null, records nothing in live_, so such a module stays
    // not live even while its flag is on.
    if (!reg.make)
        return;
    std::unique_ptr<MenubarModule> module = reg.make();
    if (!module)
        return;
    // From here the map owns the module; stopAll or setEnabled deletes it through dispose.
    MenubarModule* m = module.release();
    live_[reg.id] = m;
    m->start();
}

void ModuleManager::loadEnabledModules()
{
    for (const Registration& reg : registry_)
        if (isEnabled(reg.id))
            startModule(reg);
}

void ModuleManager::dispose(MenubarModule* module)
{
    // The module may be the one whose menu is delivering this very call.
    if (auto* object = dynamic_cast<QObject*>(module))
        object->deleteLater();
    else
        delete module;
}

void ModuleManager::stopAll()
{
    // Moving the map out leaves live_ empty while the modules stop, so a stop that reaches back
    // into liveModule or setEnabled cannot find the module again. clear() then puts the moved-from
    // map in a known empty state.
    auto live = std::move(live_);
    live_.clear();
    for (auto& [id, module] : live) {
        module->stop();
        dispose(module);
    }
}

void ModuleManager::setEnabled(bool on, const QString& id)
{
    // The flag is stored before any start or stop, and also for an unknown id, so isEnabled agrees
    // with the request at once.
    defaults_.set(enabledKey(id), on);
    const Registration* reg = registration(id);
    if (!reg)
        return;
    auto it = live_.find(id);
    if (!on) {
        if (it != live_.end()) {
            MenubarModule* module = it->second;
            // The entry is erased before stop runs, for the same reason as in stopAll.
            live_.erase(it);
            module->stop();
            dispose(module);
        }
        return;
    }
    // Enabling a module that is already running starts no second instance.
    if (it != live_.end())
        return;
    startModule(*reg);
}

void ModuleManager::toggle(QAction* item)
{
    // Items whose data is not a string id are ignored.
    if (!item || item->data().typeId() != QMetaType::QString)
        return;
    const QString id = item->data().toString();
    setEnabled(!isEnabled(id), id);
}

QMenu* ModuleManager::buildModulesMenu(QWidget* parent)
{
    auto* menu = new QMenu(QStringLiteral("Modules"), parent);
    for (const Registration& reg : registry_) {
        QAction* action = menu->addAction(reg.title);
        action->setCheckable(true);
        action->setChecked(isEnabled(reg.id));
        action->setData(reg.id);
        // Each item flips the stored flag rather than following the action's own checked state.
        // The check mark only shows what isEnabled returned when the menu was built.
        connect(action, &QAction::triggered, this, [this, action] { toggle(action); });
    }
    return menu;
}

MenubarModule* ModuleManager::liveModule(const QString& id) const
{
    auto it = live_.find(id);
    return it == live_.end() ? nullptr : it->second;
}

std::vector<QString> ModuleManager::liveIds() const
{
    std::vector<QString> ids;
    for (const auto& [id, m] : live_)
        ids.push_back(id);
    return ids;
}
