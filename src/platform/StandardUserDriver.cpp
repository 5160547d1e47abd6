/*
 * Shows the updater's outcomes as non-modal message boxes, one at a time. makeWindow retires any
 * box still shown and tracks the new one through a QPointer. Each show method tells the delegate
 * first, then fills in the box. present then sizes and shows it, taking focus unless an update was
 * found gently.
 */
#include "platform/StandardUserDriver.h"

#include "platform/Alert.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

StandardUserDriver::StandardUserDriver(QString currentVersion, UserDriverCallbacks* delegate, QObject* parent)
    : QObject(parent)
    , currentVersion_(std::move(currentVersion))
    , delegate_(delegate)
{
}

StandardUserDriver::~StandardUserDriver()
{
    // The boxes have no parent, so the driver deletes any box still open; the QPointer is already
    // null for a box that closed, because it deletes itself on close.
    delete window_;
}

QMessageBox* StandardUserDriver::makeWindow()
{
    // One window at a time: a new outcome replaces the one still shown.
    if (window_)
        window_->deleteLater();
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Software Update"));
    box->setModal(false);
    window_ = box;
    return box;
}

void StandardUserDriver::present(QMessageBox* box, bool activate)
{
    Alert::sizeToTexts(box);
    // A gentle notice opens without taking focus from the active window.
    if (!activate)
        box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->show();
    if (activate) {
        box->raise();
        box->activateWindow();
    }
}

void StandardUserDriver::showUpdateFound(const UpdateItem& item, const UpdateState& state, bool gentle)
{
    if (delegate_)
        delegate_->standardUserDriverWillHandleShowingUpdate(item, state);
    QMessageBox* box = makeWindow();
    box->setIcon(QMessageBox::Information);
    box->setText(QStringLiteral("A new version of ZorVat is available!"));
    box->setInformativeText(QStringLiteral("ZorVat %1 is now available—you have %2. Would you like to open its download page?")
                                .arg(item.version, currentVersion_));
    if (!item.notes.isEmpty())
        box->setDetailedText(item.notes);
    QPushButton* open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
    QPushButton* later = box->addButton(QStringLiteral("Remind Me Later"), QMessageBox::RejectRole);
    // Enter opens the download page and Escape means later.
    box->setDefaultButton(open);
    box->setEscapeButton(later);
    // The URL is copied into the lambda, so the click does not depend on item outliving this call.
    const QUrl page = item.downloadPage;
    // The box is the connection's context, so the connection ends when the box is deleted.
    connect(open, &QPushButton::clicked, box, [page] { QDesktopServices::openUrl(page); });
    present(box, !gentle);
}

void StandardUserDriver::showUpToDate(const QString& currentVersion)
{
    if (delegate_)
        delegate_->standardUserDriverWillShowModalAlert();
    QMessageBox* box = makeWindow();
    box->setIcon(QMessageBox::Information);
    box->setText(QStringLiteral("You’re up to date!"));
    box->setInformativeText(QStringLiteral("ZorVat %1 is currently the newest version available.").arg(currentVersion));
    box->setStandardButtons(QMessageBox::Ok);
    present(box, true);
}

void StandardUserDriver::showUpdaterError(const QString& error)
{
    if (delegate_)
        delegate_->standardUserDriverWillShowModalAlert();
    QMessageBox* box = makeWindow();
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("Update Error!"));
    box->setInformativeText(QStringLiteral("An error occurred in retrieving update information. Please try again later."));
    box->setDetailedText(error);
    box->setStandardButtons(QMessageBox::Ok);
    present(box, true);
}
