#pragma once
// The updater's own windows: the update found (with a button that opens its
// download page in the browser), "up to date" and errors for checks the user
// started. Windows are non-blocking message boxes.

#include "platform/Updater.h"

#include <QObject>
#include <QPointer>

#include <QMessageBox>

// The user-interface delegate: told before the driver shows something.
class UserDriverCallbacks {
public:
    virtual ~UserDriverCallbacks() = default;
    virtual void standardUserDriverWillHandleShowingUpdate(const UpdateItem& item, const UpdateState& state) = 0;
    virtual void standardUserDriverWillShowModalAlert() = 0;
};

class StandardUserDriver : public QObject, public UpdateUserDriver {
    Q_OBJECT
public:
    StandardUserDriver(QString currentVersion, UserDriverCallbacks* delegate, QObject* parent = nullptr);
    ~StandardUserDriver() override;

    void showUpdateFound(const UpdateItem& item, const UpdateState& state, bool gentle) override;
    void showUpToDate(const QString& currentVersion) override;
    void showUpdaterError(const QString& error) override;

    // The window on screen, if any (tests).
    QMessageBox* currentWindow() const { return window_; }

private:
    QMessageBox* makeWindow();
    void present(QMessageBox* box, bool activate);

    QString currentVersion_;
    UserDriverCallbacks* delegate_;
    QPointer<QMessageBox> window_;
};
