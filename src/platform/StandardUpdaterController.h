#pragma once
// The updater with its standard windows, as the application holds it: one
// Updater (feed, schedule, automatic-check option) and one StandardUserDriver.

#include "platform/StandardUserDriver.h"
#include "platform/Updater.h"

#include <QObject>

#include <functional>

class UserDefaults;

class StandardUpdaterController : public QObject {
    Q_OBJECT
public:
    // The real feed and this build's version; defaults as for Updater.
    StandardUpdaterController(bool startingUpdater, UpdaterCallbacks* updaterDelegate,
                              UserDriverCallbacks* userDriverDelegate, std::function<UserDefaults&()> defaults,
                              QObject* parent = nullptr);
    // For tests only: another feed (a local server) and version.
    StandardUpdaterController(const QUrl& feedURLForTesting, const QString& versionForTesting,
                              bool startingUpdater, UpdaterCallbacks* updaterDelegate,
                              UserDriverCallbacks* userDriverDelegate, std::function<UserDefaults&()> defaults,
                              QObject* parent = nullptr);

    Updater& updater() { return *updater_; }
    StandardUserDriver& userDriver() { return *userDriver_; }
    // A check the user asked for.
    void checkForUpdates() { updater_->checkForUpdates(); }

    static QString currentVersion();

private:
    StandardUserDriver* userDriver_;
    Updater* updater_;
};
