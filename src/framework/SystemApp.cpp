#include "framework/SystemApp.h"

#include "framework/Subprocess.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#include <optional>

namespace {

// gnome-system-monitor's own tab names for the tabs callers ask for: its
// process list serves the processor and memory tabs, its resource graphs the
// network tab.
QString gnomeTabName(SystemApp::ActivityTab tab)
{
    switch (tab) {
    case SystemApp::ActivityTab::cpu:
    case SystemApp::ActivityTab::memory:
        return QStringLiteral("processes");
    case SystemApp::ActivityTab::network:
        return QStringLiteral("resources");
    }
    return QStringLiteral("processes");
}

void openMonitor(std::optional<SystemApp::ActivityTab> tab)
{
    const QString gnome = QStandardPaths::findExecutable(QStringLiteral("gnome-system-monitor"));
    const QString plasma = gnome.isEmpty()
        ? QStandardPaths::findExecutable(QStringLiteral("plasma-systemmonitor"))
        : QString();
    if (gnome.isEmpty() && plasma.isEmpty())
        return;
    const QString gsettings = (tab && !gnome.isEmpty())
        ? QStandardPaths::findExecutable(QStringLiteral("gsettings"))
        : QString();
    const QString tabName = tab ? gnomeTabName(*tab) : QString();

    // gsettings returns only once the value is stored, so the monitor reads
    // the new tab; the wait happens off the main thread.
    QThreadPool::globalInstance()->start([gnome, plasma, gsettings, tabName] {
        if (!gsettings.isEmpty())
            Subprocess::run(gsettings,
                            {QStringLiteral("set"), QStringLiteral("org.gnome.gnome-system-monitor"),
                             QStringLiteral("current-tab"), tabName},
                            5.0);
        QProcess::startDetached(gnome.isEmpty() ? plasma : gnome, {});
    });
}

} // namespace

namespace SystemApp {

void openURL(const QString& string)
{
    if (string.isEmpty())
        return;
    const QUrl url(string, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    QDesktopServices::openUrl(url);
}

void openActivityMonitor(ActivityTab tab)
{
    openMonitor(tab);
}

void openActivityMonitor()
{
    openMonitor(std::nullopt);
}

} // namespace SystemApp
