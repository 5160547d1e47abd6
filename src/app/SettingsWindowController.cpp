#include "app/SettingsWindowController.h"

#include "app/DockIcon.h"
#include "app/SettingsCatalog.h"
#include "app/SettingsRootView.h"
#include "framework/ModuleManager.h"
#include "platform/MemoryTrim.h"
#include "settings/SettingsWindowLink.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

SettingsWindowController& SettingsWindowController::shared()
{
    static SettingsWindowController* controller = new SettingsWindowController;
    return *controller;
}

namespace {
// Modules, the combined item and settings import reach the window through the
// link; wherever this controller is linked in, the link leads here.
const bool linked = [] {
    SettingsWindowLink::install([](std::optional<QString> panel) { SettingsWindowController::shared().show(panel); },
                                [] { return SettingsWindowController::shared().window(); });
    return true;
}();
} // namespace

QWidget* SettingsWindowController::window() const { return window_; }
SettingsRootView* SettingsWindowController::rootView() const { return root_; }

void SettingsWindowController::show(std::optional<QString> select)
{
    isOpen_ = true;
    DockIcon::apply();
    if (select)
        requested_ = select;

    if (window_) {
        if (root_) {
            if (!root_->moduleManager() && ModuleManager::shared())
                root_->setModuleManager(ModuleManager::shared());
            if (select)
                root_->select(select);
        }
        // A minimised window may have no taskbar entry to bring it back from
        // (an accessory application's, or under a window manager that offers
        // minimising whatever the window asks for): opening it restores it.
        if (window_->isMinimized())
            window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }

    ModuleManager* manager = ModuleManager::shared();
    if (!manager)
        return; // no application delegate: nothing to build on

    // Titled and closable only: not resizable, no minimise or maximise button.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                            | Qt::CustomizeWindowHint);
    window->setWindowTitle(QStringLiteral("ZorVat Settings"));
    auto* root = new SettingsRootView(SettingsCatalog::groups(), manager, select);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    window->setFixedSize(640, 560);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), window->size());
        r.moveCenter(screen->availableGeometry().center());
        window->move(r.topLeft());
    }
    // The desktop's habits: Escape and Ctrl+W close the window, Ctrl+Q quits.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        QObject::connect(new QShortcut(key, window), &QShortcut::activated, window, &QWidget::close);
    QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window), &QShortcut::activated,
                     QCoreApplication::instance(), &QCoreApplication::quit);
    window->installEventFilter(&WindowCloseObserver::shared());
    window_ = window;
    root_ = root;
    window->show();
    window->raise();
    window->activateWindow();
}

WindowCloseObserver& WindowCloseObserver::shared()
{
    static WindowCloseObserver* observer = new WindowCloseObserver;
    return *observer;
}

void WindowCloseObserver::windowWillClose()
{
    SettingsWindowController::shared().isOpen_ = false;
    DockIcon::apply();
    MemoryTrim::soon();
}

bool WindowCloseObserver::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close) {
        // Closing only orders the window out; the window and its content stay.
        windowWillClose();
    }
    return QObject::eventFilter(watched, event);
}
