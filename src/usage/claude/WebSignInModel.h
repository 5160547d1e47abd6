#pragma once
// The embedded login of the sign-in sheet. The web engine runs in a program
// of its own (zorvat-signin, installed beside the application), started when
// the model is made and ended when it goes, so the application never loads
// the engine and nothing of it outlives the sheet. The login page shows in
// the sheet's window; the session cookie comes back over a pipe, asked for
// once a second while polling.
//
// The session key is a secret: it is never logged, shown or written anywhere.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class WebSignInModel : public QObject {
    Q_OBJECT
public:
    // Starts the engine on origin + "/login", shown inside the native window
    // `host` (0: in a window of its own). toolPath: the engine program.
    WebSignInModel(const QString& origin, WId host, const QString& toolPath, QObject* parent = nullptr);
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

    // The engine's process id (0 when it is not running).
    qint64 processId() const;
    // zorvat-signin in the application's own folder.
    static QString defaultToolPath();

signals:
    void sessionKeyChanged();
    // The first page has been drawn.
    void painted();
    // Escape or Ctrl+W was pressed inside the page.
    void closeRequested();

private:
    void readReplies();
    void handle(const QByteArray& line);

    QProcess* process_;
    QTimer timer_;
    std::optional<QString> sessionKey_;
};
