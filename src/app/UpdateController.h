#pragma once
// The one software updater of the process, created and started by its first
// use at launch. The General pane reads and writes its automatic-check option,
// starts manual checks through it, and shows its install-location hint.

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class StandardUpdaterController;
class UpdaterDelegate;
class UserDefaults;

class UpdateController : public QObject {
    Q_OBJECT
public:
    static UpdateController& shared();
    // Makes shared() answer controller (nullptr: the real one again). Tests only.
    static void setSharedForTesting(UpdateController* controller);

    // For tests only: an updater on another feed and version, started at once.
    UpdateController(const QUrl& feedURLForTesting, const QString& versionForTesting, UserDefaults& defaults);
    ~UpdateController() override;

    StandardUpdaterController& controller() { return *controller_; }

    // A warning when the executable sits outside the install folders, else nothing.
    std::optional<QString> installLocationHint() const;
    static std::optional<QString> installLocationHint(const QString& executablePath, const QString& homePath);
    // Shows the executable selected in the file manager.
    void revealInFinder();

private:
    UpdateController();

    std::unique_ptr<UpdaterDelegate> driverDelegate_;
    std::unique_ptr<StandardUpdaterController> controller_;
};
