// ZorVat: a status-strip monitor. No arguments are read.

#include "app/AppDelegate.h"
#include "platform/ActivationPolicy.h"
#include "platform/MemoryTrim.h"
#include "platform/SignalQuit.h"
#include "platform/SingleInstance.h"
#include "platform/Symbols.h"
#include "platform/X11Window.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
bool constructingApp = false;
QtMessageHandler previousHandler = nullptr;

// Qt aborts with a trace when its platform cannot start; say it in one line instead.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && constructingApp) {
        std::fputs("zorvat: cannot open a display\n", stderr);
        ::_exit(1);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

int main(int argc, char** argv)
{
    // On Wayland the strip runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("QT_QPA_PLATFORM") == "xcb" && !X11Window::canOpenDisplay()) {
        std::fputs("zorvat: cannot open a display\n", stderr);
        return 1;
    }
    // The strip repaints a few small cells a second: through shared memory each
    // repaint would wait for the X server's completion event, a wake-up each.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");

    MemoryTrim::limitArenas();

    // One instance per user; a relaunch waits for the old instance to let go.
    const bool relaunch = qEnvironmentVariableIsSet(SingleInstance::relaunchVariable);
    qunsetenv(SingleInstance::relaunchVariable);
    SingleInstance instance;
    if (!instance.acquire(relaunch ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(0)))
        return 0;

    previousHandler = qInstallMessageHandler(messageHandler);
    constructingApp = true;
    QApplication app(argc, argv);
    constructingApp = false;
    QApplication::setApplicationName(QStringLiteral("ZorVat"));
    QApplication::setOrganizationDomain(QStringLiteral("zorvat.org"));
    QApplication::setDesktopFileName(QStringLiteral("org.zorvat.ZorVat"));
    QApplication::setWindowIcon(Symbols::applicationIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    // An accessory until launching has finished and the Dock-icon rule decides.
    ActivationPolicy::shared().set(ActivationPolicyKind::Accessory);

    AppDelegate delegate;
    SignalQuit::install([] { QCoreApplication::quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
