// zorvat-signin: the web engine of the Claude sign-in sheet, in a process of
// its own so the application never loads the engine. It shows the service's
// login page in an off-the-record profile (nothing reaches the disk), inside
// the sheet's window when given one, and answers the sheet over its standard
// input and output, one line each:
//
//   in:  "check"           look for the session cookie now
//   out: "key <base64url>" the session cookie's value, or
//        "none"            no session cookie yet
//        "painted"         the first page has been drawn
//        "close"           Escape or Ctrl+W was pressed in the page
//
// The key travels only on this pipe: never in arguments, files or logs. The
// tool ends when its standard input closes (the sheet closed or the
// application died), taking the engine's own processes with it.
//
//   zorvat-signin --origin=<scheme://host[:port]> [--embed=<X window id>]

#include "SessionCookie.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QNetworkCookie>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>

#include <memory>

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QString userAgent = QStringLiteral(
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.3 Safari/605.1.15");

// The pipe to the sheet, kept off the standard descriptors so that the
// engine's processes, which inherit those, never hold or reach it.
int commandFd = -1;
int replyFd = -1;

void takePipes()
{
    commandFd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    replyFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::close(null);
    }
}

void say(const QByteArray& line)
{
    const QByteArray out = line + '\n';
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(replyFd, out.constData() + done, size_t(out.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the sheet is gone; the closed input ends us next
        done += n;
    }
}

// A page whose window.open() gets a window of its own in the same profile.
class SignInPage : public QWebEnginePage {
public:
    SignInPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

protected:
    QWebEnginePage* createWindow(WebWindowType) override;
};

// The popup of the page, most recent only.
QPointer<QWebEngineView> popup;

void closeOnShortcuts(QWidget* window, const std::function<void()>& action)
{
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, action);
    }
}

QWebEnginePage* SignInPage::createWindow(WebWindowType)
{
    auto* view = new QWebEngineView;
    view->setAttribute(Qt::WA_DeleteOnClose);
    auto* page = new SignInPage(profile(), view);
    view->setPage(page);
    view->setWindowTitle(QStringLiteral("Sign In"));
    view->resize(480, 660);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        view->move(screen->availableGeometry().center() - QPoint(240, 330));
    QObject::connect(page, &QWebEnginePage::windowCloseRequested, view, [view] {
        // Only the popup still remembered closes; an earlier one stays open.
        if (popup == view)
            view->close();
    });
    closeOnShortcuts(view, [view] { view->close(); });
    popup = view;
    view->show();
    view->raise();
    view->activateWindow();
    return page;
}

struct Options {
    QString origin;
    WId embed = 0;
};

// Takes our own options out of argv, so the engine never sees them.
Options takeOptions(int& argc, char** argv)
{
    Options o;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--origin="))
            o.origin = QString::fromUtf8(arg.mid(9));
        else if (arg.startsWith("--embed="))
            o.embed = WId(arg.mid(8).toULongLong());
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return o;
}

// The size of a window of another client.
QSize hostSize(WId window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return {};
    xcb_connection_t* c = x11->connection();
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_drawable_t(window)), nullptr);
    if (!g)
        return {};
    const QSize size(g->width, g->height);
    std::free(g);
    return size;
}

// Ends the engine's processes once the engine has shut down. Its zygotes only
// notice our own exit, so they are told to go; as the subreaper of our own
// process group we collect every one of them, orphans included, and what
// still runs after a short grace is killed with the whole group.
void endEngineProcesses()
{
    using namespace std::chrono;
    ::signal(SIGTERM, SIG_IGN);
    ::kill(-::getpgrp(), SIGTERM);
    const auto deadline = steady_clock::now() + seconds(2);
    while (steady_clock::now() < deadline) {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid < 0 && errno == ECHILD)
            return;
        if (pid <= 0)
            std::this_thread::sleep_for(milliseconds(10));
    }
    ::kill(-::getpgrp(), SIGKILL);
}

// Shows the login page and answers the sheet until the command pipe closes.
int runEngine(int argc, char** argv, const Options& options, const QUrl& origin)
{
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zorvat-signin"));

    // A profile without a storage name is off the record: cookies, cache and
    // storage live in memory and go with the process.
    QWebEngineProfile profile;
    profile.setHttpUserAgent(userAgent);

    // The store's cookies in the order it reported them.
    QList<QNetworkCookie> cookies;
    QWebEngineCookieStore* store = profile.cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &app, [&cookies](const QNetworkCookie& c) {
        cookies.removeIf([&c](const QNetworkCookie& o) { return o.hasSameIdentifier(c); });
        cookies.append(c);
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, &app, [&cookies](const QNetworkCookie& c) {
        cookies.removeIf([&c](const QNetworkCookie& o) { return o.hasSameIdentifier(c); });
    });

    QWebEngineView view;
    auto* page = new SignInPage(&profile, &view);
    view.setPage(page);
    closeOnShortcuts(&view, [] { say("close"); });

    bool painted = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, &view, [&painted, &view](bool) {
        if (painted)
            return;
        painted = true;
        // The loaded page reaches the screen with the next paint.
        QMetaObject::invokeMethod(&view, [] { say("painted"); }, Qt::QueuedConnection);
    });

    QSocketNotifier input(commandFd, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t n = ::read(commandFd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            input.setEnabled(false);
            // exit(), not quit(): quit() is dropped while a window stays
            // open (the embedded page's, once its host has gone), and the
            // engine ran on until the sheet killed us without our helpers.
            app.exit(0);
            return;
        }
        pending.append(buffer, n);
        if (pending.size() > 4096) // no command is this long
            pending.clear();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (command == "check") {
                const std::optional<QByteArray> key = signin::sessionKey(cookies, origin.host());
                say(key ? "key " + key->toBase64(QByteArray::Base64UrlEncoding) : QByteArray("none"));
            }
        }
    });

    page->load(QUrl(options.origin + QStringLiteral("/login")));
    if (options.embed && QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Inside the sheet: a child of its window, filling it. The view makes
        // its window anew when it first holds a page, so this comes after the
        // load starts and is made good again once the page is there.
        QWindow* host = QWindow::fromWinId(options.embed);
        const auto embed = [&view, host, &options] {
            if (view.windowHandle() && view.windowHandle()->parent() == host)
                return;
            view.setAttribute(Qt::WA_NativeWindow);
            view.winId();
            view.windowHandle()->setParent(host);
            view.setGeometry(QRect(QPoint(0, 0), hostSize(options.embed)));
            view.show();
        };
        embed();
        QObject::connect(page, &QWebEnginePage::loadFinished, &view, embed);
    } else {
        view.setWindowTitle(QStringLiteral("Sign In with Anthropic"));
        view.resize(520, 560);
    }
    view.show();
    const int status = app.exec();
    delete popup.data(); // pages go before their profile
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = takeOptions(argc, argv);
    const QUrl origin(options.origin, QUrl::StrictMode);
    if (!origin.isValid() || origin.host().isEmpty() || (origin.scheme() != "https" && origin.scheme() != "http")) {
        std::fputs("zorvat-signin: --origin=<scheme://host> is required\n", stderr);
        return 2;
    }
    // Our own process group, and every engine process that outlives its parent
    // reparented to us, so none is left behind when we end.
    ::setpgid(0, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::signal(SIGPIPE, SIG_IGN);
    takePipes();
    // The engine shuts its processes down as the application object goes.
    const int status = runEngine(argc, argv, options, origin);
    endEngineProcesses();
    return status;
}
