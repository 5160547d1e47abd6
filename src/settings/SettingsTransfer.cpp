/*
 * Runs the dialogs around settings transfer: the save and open panels, the replace confirmation,
 * the error alerts and the relaunch. Each dialog is created on the heap and deletes itself on
 * close. It shows as a sheet on the settings window when that window exists, and application-modal
 * otherwise. When a panel finishes, the file work is queued on qApp so it runs once the panel has
 * gone. Import goes read, then an error alert or the confirmation, then replace the domain, flush
 * and queue relaunch().
 */
#include "settings/SettingsTransfer.h"

#include "platform/Alert.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsWindowLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QWidget>

namespace {

const QString exportFailed = QStringLiteral("Couldn’t export settings.");
const QString importFailed = QStringLiteral("Couldn’t import settings.");
const QString notSettingsFile = QStringLiteral("That file isn’t a valid ZorVat settings file.");
const QString propertyListFilter = QStringLiteral("Property List (*.plist)");

// A function-local static: empty until setRelaunchForTesting stores a function, and relaunch()
// checks it first.
std::function<void()>& relaunchOverride()
{
    static std::function<void()> f;
    return f;
}

// The settings window when it exists: panels and alerts become its sheets.
QWidget* sheetParent()
{
    // Null when SettingsWindowLink has no window call installed, or that call returns no window.
    return SettingsWindowLink::window();
}

// Brings the application to the front before a panel shows.
void activateApplication()
{
    if (QWidget* w = sheetParent()) {
        w->raise();
        w->activateWindow();
    }
}

void runModal(QDialog* dialog)
{
    // Because the dialog deletes itself, each finished handler must read what it needs from the
    // dialog, or capture copies, before control returns. Those handlers use the dialog as their
    // connection context.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (dialog->parentWidget()) {
        dialog->open(); // window-modal: a sheet on the settings window
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
}

// The panel opens in the home directory with a .plist filter; each caller sets the accept and file
// modes.
QFileDialog* makePanel(const QString& title)
{
    activateApplication();
    auto* panel = new QFileDialog(sheetParent(), title);
    panel->setNameFilter(propertyListFilter);
    panel->setDirectory(QDir::homePath());
    return panel;
}

} // namespace

void SettingsTransfer::exportSettings()
{
    QFileDialog* panel = makePanel(QStringLiteral("Export ZorVat Settings"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    // A name typed without a suffix, such as "backup", is saved as "backup.plist".
    panel->setDefaultSuffix(QStringLiteral("plist"));
    panel->selectFile(QString::fromLatin1(defaultFileName));
    QObject::connect(panel, &QDialog::finished, panel, [panel](int result) {
        const QStringList files = panel->selectedFiles();
        // Cancelling, or accepting with no usable path, does nothing and shows no alert.
        if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
            return;
        const QString path = files.first();
        // Run after the panel has gone, so the alert is the window's only sheet.
        QMetaObject::invokeMethod(qApp, [path] {
            // The whole persistent domain is written, not just the keys of one settings object.
            if (const auto error = writeSettingsFile(path, UserDefaults::standard().persistentDomain()))
                present(exportFailed, *error);
        }, Qt::QueuedConnection);
    });
    runModal(panel);
}

void SettingsTransfer::importSettings()
{
    QFileDialog* panel = makePanel(QStringLiteral("Import ZorVat Settings"));
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    QObject::connect(panel, &QDialog::finished, panel, [panel](int result) {
        const QStringList files = panel->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
            return;
        const QString path = files.first();
        QMetaObject::invokeMethod(qApp, [path] {
            const auto read = readSettingsFile(path);
            if (const ImportError* error = std::get_if<ImportError>(&read)) {
                // A notSettings error shows a fixed message with no detail, since its detail is
                // empty; every other error shows its detail.
                if (error->kind == ImportError::notSettings)
                    present(notSettingsFile, std::nullopt);
                else
                    present(importFailed, error->detail);
                return;
            }
            // The error case has already returned, so only the map remains here.
            confirmAndApply(std::get<QVariantMap>(read));
        }, Qt::QueuedConnection);
    });
    runModal(panel);
}

void SettingsTransfer::confirmAndApply(const QVariantMap& settings)
{
    auto* box = new QMessageBox(sheetParent());
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("ZorVat"));
    box->setText(QStringLiteral("Replace all settings?"));
    box->setInformativeText(QStringLiteral(
        "This overwrites your current ZorVat preferences with the imported ones and relaunches the app. "
        "Sign-in credentials aren’t included, so signed-in accounts may need to sign in again."));
    // "&&": a single ampersand would mark a keyboard shortcut.
    QPushButton* import = box->addButton(QStringLiteral("Import && Relaunch"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(import);
    box->setEscapeButton(cancel);
    Alert::sizeToTexts(box);
    // The map is captured by value, so it outlives this call. Every way of closing ends here,
    // including Escape, which maps to Cancel; only the import button goes on.
    QObject::connect(box, &QDialog::finished, box, [box, import, settings](int) {
        if (box->clickedButton() != import)
            return;
        UserDefaults& defaults = UserDefaults::standard();
        // The previous domain is kept so a failed flush can put it back.
        const QVariantMap previous = defaults.persistentDomain();
        defaults.setPersistentDomain(settings);
        // The new instance reads the file: it must hold the imported domain now.
        if (!defaults.flush()) {
            // Nothing was imported. The settings objects still hold the
            // previous values, so the domain goes back to them too.
            defaults.setPersistentDomain(previous);
            present(importFailed,
                    QStringLiteral("The imported settings couldn’t be saved to %1.").arg(defaults.path()));
            return;
        }
        // Queued, so the confirmation box finishes closing before the process quits.
        QMetaObject::invokeMethod(qApp, [] { relaunch(); }, Qt::QueuedConnection);
    });
    runModal(box);
}

void SettingsTransfer::relaunch()
{
    // An installed override replaces the whole real path: no flush, no suspended writes, no new
    // process and no quit.
    if (relaunchOverride()) {
        relaunchOverride()();
        return;
    }
    UserDefaults& defaults = UserDefaults::standard();
    // The imported domain was saved before; from here on this instance must
    // not write its domain back over the new one's.
    defaults.flush();
    // Suspended after the final flush; a later write from this instance would otherwise overwrite
    // what the new instance reads.
    defaults.suspendWrites();
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets the system environment plus this variable set to "1", which marks it as a
    // relaunch.
    env.insert(QString::fromLatin1(SingleInstance::relaunchVariable), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QDir::homePath());
    process.startDetached();
    // Whether or not the new instance started, this one quits.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void SettingsTransfer::setRelaunchForTesting(std::function<void()> relaunch)
{
    relaunchOverride() = std::move(relaunch);
}

void SettingsTransfer::present(const QString& message, const std::optional<QString>& detail)
{
    // Without a detail the alert shows the message alone. The box is sized to its texts before it
    // is shown.
    auto* box = new QMessageBox(sheetParent());
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("ZorVat"));
    box->setText(message);
    if (detail)
        box->setInformativeText(*detail);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    Alert::sizeToTexts(box);
    runModal(box);
}
