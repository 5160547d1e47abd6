/*
 * Builds the updater together with its standard user driver, both as QObject children of the
 * controller. The driver is made first because the Updater takes it by reference, and the updater
 * starts at construction only when startingUpdater is set.
 */
#include "platform/StandardUpdaterController.h"

#include <utility>

#ifndef ZORVAT_VERSION
// A build that does not define the version reports "0".
#define ZORVAT_VERSION "0"
#endif

QString StandardUpdaterController::currentVersion()
{
    return QStringLiteral(ZORVAT_VERSION);
}

StandardUpdaterController::StandardUpdaterController(bool startingUpdater, UpdaterCallbacks* updaterDelegate,
                                                     UserDriverCallbacks* userDriverDelegate,
                                                     std::function<UserDefaults&()> defaults,
                                                     QObject* parent)
    : StandardUpdaterController(Updater::defaultFeedURL(), currentVersion(), startingUpdater, updaterDelegate,
                                userDriverDelegate, std::move(defaults), parent)
{
}

StandardUpdaterController::StandardUpdaterController(const QUrl& feedURL, const QString& version,
                                                     bool startingUpdater, UpdaterCallbacks* updaterDelegate,
                                                     UserDriverCallbacks* userDriverDelegate,
                                                     std::function<UserDefaults&()> defaults,
                                                     QObject* parent)
    : QObject(parent)
    , userDriver_(new StandardUserDriver(version, userDriverDelegate, this))
    , updater_(new Updater(feedURL, version, std::move(defaults), *userDriver_, updaterDelegate, this))
{
    // When startingUpdater is false, the updater is not started here; it stays reachable through
    // updater().
    if (startingUpdater)
        updater_->startUpdater();
}
