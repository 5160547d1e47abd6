#pragma once
// Opens the one settings window, optionally on a given panel, creating it on
// the first request and reusing it for the rest of the run, and keeps the
// open flag that the Dock-icon rule reads.

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;
class SettingsRootView;

class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    static SettingsWindowController& shared();

    // Opens the window on `select` (none: the panel selected last), brings it
    // to the front and makes the application regular while it is open.
    void show(std::optional<QString> select);
    bool isOpen() const { return isOpen_; }
    // The window once created (save/open panels and alerts attach to it).
    QWidget* window() const;
    SettingsRootView* rootView() const;
    // The panel last asked for (none: keep the current one).
    std::optional<QString> requestedPanel() const { return requested_; }

private:
    friend class WindowCloseObserver;
    SettingsWindowController() = default;
    bool isOpen_ = false;
    QPointer<QWidget> window_;
    QPointer<SettingsRootView> root_;
    std::optional<QString> requested_;
};

// The window's close watcher: clears the open flag and re-applies the
// Dock-icon rule when the window closes.
class WindowCloseObserver : public QObject {
    Q_OBJECT
public:
    static WindowCloseObserver& shared();
    void windowWillClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
