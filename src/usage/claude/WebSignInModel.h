#pragma once
// The embedded login of the sign-in sheet. The web engine runs in a program
// of its own (zorvat-signin, installed beside the application), started when
// the model is made and ended when it goes, so the application never loads
// the engine and nothing of it outlives the sheet. The login page shows in
// the sheet's window; the session cookie comes back over a pipe, asked for
// once a second while polling. When the engine cannot start, ends, or has
// not drawn the page within the load time-out, the model says why.
//
// The session key is a secret: it is never logged, shown or written anywhere.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class WebSignInModel : public QObject {
    Q_OBJECT
public:
    // Starts the engine on origin + "/login", shown inside the native window
    // `host` (0: in a window of its own). toolPath: the engine program.
    WebSignInModel(const QString& origin, WId host, const QString& toolPath,
                   std::chrono::milliseconds loadTimeout = defaultLoadTimeout, QObject* parent = nullptr);
    // Stops polling and ends the engine (its popups close with it).
    ~WebSignInModel() override;

    // The last session key found; absent until one is found.
    const std::optional<QString>& sessionKey() const { return sessionKey_; }

    // Asks for the cookie every second, unless that runs already.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return timer_.isActive(); }
    // Asks the engine for the session cookie now; a found key that differs
    // from sessionKey() is published.
    void check();

    // Why the page cannot be shown, once that is known (the engine could not
    // start or ended, or the page did not load in time); absent otherwise.
    const std::optional<QString>& failure() const { return failure_; }

    // The engine's process id (0 when it is not running).
    qint64 processId() const;
    // zorvat-signin in the application's own folder.
    static QString defaultToolPath();
    // The login page's load time-out.
    static constexpr std::chrono::milliseconds defaultLoadTimeout{60000};

signals:
    void sessionKeyChanged();
    // The first page has been drawn (also after a load time-out).
    void painted();
    // failure() changed (set, or cleared by a page that loaded after all).
    void failed();
    // Escape or Ctrl+W was pressed inside the page.
    void closeRequested();

private:
    void readReplies();
    void handle(const QByteArray& line);
    void fail(const QString& reason);
    void engineEnded(int exitCode, QProcess::ExitStatus status, bool rootWithSandbox);

    QProcess* process_;
    QTimer timer_;
    QTimer loadTimer_;
    std::optional<QString> sessionKey_;
    std::optional<QString> failure_;
};
