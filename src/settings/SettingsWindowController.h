#pragma once
// Opens the one settings window, optionally on a given panel, and keeps the
// open flag that the Dock-icon rule reads.
// Placeholder: the window's content (sidebar, catalog, panes, selection)
// arrives with later work; for now it is an empty window with the right title.

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    static SettingsWindowController& shared();

    void show(std::optional<QString> select);
    bool isOpen() const { return isOpen_; }
    QWidget* window() const { return window_; }
    // The panel last asked for (none: keep the current one).
    std::optional<QString> requestedPanel() const { return requested_; }

    // Called when the window closes.
    void windowWillClose();

private:
    SettingsWindowController() = default;
    bool isOpen_ = false;
    QPointer<QWidget> window_;
    std::optional<QString> requested_;
};
