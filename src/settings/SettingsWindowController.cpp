/*
 * Keeps one settings window, created on first show, and the open flag. show() sets the flag and
 * updates the Dock icon before it creates or raises the window. The window's close event clears
 * the flag through windowWillClose().
 */
#include "settings/SettingsWindowController.h"

#include "app/DockIcon.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
class SettingsWindow : public QWidget {
public:
    SettingsWindow()
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    {
        setWindowTitle(QStringLiteral("ZorVat Settings"));
        setFixedSize(640, 560);
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // The base handler accepts the event, so the window hides before the controller is told.
        QWidget::closeEvent(e);
        SettingsWindowController::shared().windowWillClose();
    }
};
} // namespace

SettingsWindowController& SettingsWindowController::shared()
{
    // Created on the first call and never deleted.
    static SettingsWindowController* controller = new SettingsWindowController;
    return *controller;
}

void SettingsWindowController::show(std::optional<QString> select)
{
    isOpen_ = true;
    DockIcon::apply();
    // An absent selection keeps the earlier request rather than clearing it.
    if (select)
        requested_ = select;
    if (!window_) {
        window_ = new SettingsWindow;
        // The window is centred only when it is created, so later calls keep wherever it was
        // moved.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r(QPoint(0, 0), window_->size());
            r.moveCenter(screen->availableGeometry().center());
            window_->move(r.topLeft());
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SettingsWindowController::windowWillClose()
{
    isOpen_ = false;
    DockIcon::apply();
}
