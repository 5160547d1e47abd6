#pragma once
// The "General" panel: launch at login, the Dock icon, software updates,
// the settings file, about, quit. Its three switches show copies of state kept
// elsewhere (the autostart entry, "app.showDock", the updater's option); the
// copies are read again every time the pane is shown.

#include "settings/SettingsForm.h"

class QLabel;
class QPushButton;
class ToggleSwitch;

class GeneralSettingsView : public SettingsForm {
    Q_OBJECT
public:
    explicit GeneralSettingsView(QWidget* parent = nullptr);

    bool launchAtLogin() const { return launchAtLogin_; }
    bool showDock() const { return showDock_; }
    bool autoUpdate() const { return autoUpdate_; }
    // Each runs its change handler when the value differs from the stored one.
    void setLaunchAtLogin(bool on);
    void setShowDock(bool on);
    void setAutoUpdate(bool on);

    // Reads the three values again.
    void refresh();

    static QString appName();
    static QString appVersion();

    ToggleSwitch* launchAtLoginSwitch() const { return loginSwitch_; }
    ToggleSwitch* showDockSwitch() const { return dockSwitch_; }
    ToggleSwitch* autoUpdateSwitch() const { return updateSwitch_; }
    QPushButton* checkForUpdatesButton() const { return checkButton_; }
    QWidget* installHint() const { return hintBlock_; }
    QLabel* installHintLabel() const { return hintLabel_; }
    QPushButton* revealButton() const { return revealButton_; }
    QPushButton* exportButton() const { return exportButton_; }
    QPushButton* importButton() const { return importButton_; }
    QPushButton* quitButton() const { return quitButton_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();

    bool launchAtLogin_ = false;
    bool showDock_ = false;
    bool autoUpdate_ = false;

    ToggleSwitch* loginSwitch_;
    ToggleSwitch* dockSwitch_;
    ToggleSwitch* updateSwitch_;
    QPushButton* checkButton_;
    QWidget* hintBlock_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QPushButton* revealButton_ = nullptr;
    QPushButton* exportButton_;
    QPushButton* importButton_;
    QPushButton* quitButton_;
};
