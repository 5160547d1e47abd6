/*
 * Runs the sign-in web engine as a child process and talks to it in newline-ended text lines over
 * its standard input and output. The constructor wires the timers and process signals, then starts
 * the program. While polling, a one-second timer writes "check" lines, and readReplies splits the
 * output into lines for handle. That publishes a changed session key, clears the load timer on
 * "painted" and passes on "close". A start failure, the engine ending or the load time-out each
 * record a reason through fail. The destructor hands a still-running process to the application so
 * it can shut down on its own.
 */
#include "usage/claude/WebSignInModel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <unistd.h>

namespace {

constexpr int pollMs = 1000;
// The engine's replies are short lines; anything longer is not one of them.
constexpr qsizetype maxLine = 64 * 1024;
// How long a closing engine may take to shut its processes down.
constexpr int endGraceMs = 8000;

} // namespace

QString WebSignInModel::defaultToolPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/zorvat-signin");
}

WebSignInModel::WebSignInModel(const QString& origin, WId host, const QString& toolPath,
                               std::chrono::milliseconds loadTimeout, QObject* parent)
    : QObject(parent), process_(new QProcess(this))
{
    // The polling timer is only armed by startPolling; the load timer starts at once.
    timer_.setInterval(pollMs);
    connect(&timer_, &QTimer::timeout, this, &WebSignInModel::check);
    loadTimer_.setSingleShot(true);
    // duration_cast truncates, so a 1500 ms time-out reads as "1 seconds".
    connect(&loadTimer_, &QTimer::timeout, this, [this, loadTimeout] {
        fail(QStringLiteral("it did not load within %1 seconds")
                 .arg(std::chrono::duration_cast<std::chrono::seconds>(loadTimeout).count()));
    });
    loadTimer_.start(loadTimeout);

    // Only standard output carries replies; the engine's error output passes straight through to
    // this process's.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process_, &QProcess::readyReadStandardOutput, this, &WebSignInModel::readReplies);
    connect(process_, &QProcess::errorOccurred, this, [this, toolPath](QProcess::ProcessError error) {
        // Other error kinds are ignored here; an engine that ran and then stopped is reported
        // through finished.
        if (error != QProcess::FailedToStart)
            return;
        qWarning("The sign-in page cannot be shown: %s could not be started.", qPrintable(toolPath));
        fail(QFileInfo(toolPath).fileName() + QStringLiteral(" could not be started (") + process_->errorString() +
             QStringLiteral(")"));
    });
    // The engine's own sandbox refuses to start as root unless it is switched off.
    const bool rootWithSandbox = ::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    // The root check is taken before the start and captured, so the reason given at the end
    // reflects the conditions at launch.
    connect(process_, &QProcess::finished, this, [this, rootWithSandbox](int exitCode, QProcess::ExitStatus status) {
        engineEnded(exitCode, status, rootWithSandbox);
    });
    QStringList args{QStringLiteral("--origin=") + origin};
    if (host)
        args << QStringLiteral("--embed=") + QString::number(host);
    // Starting is asynchronous: a failure arrives later through errorOccurred, not from this call.
    process_->start(toolPath, args);
}

WebSignInModel::~WebSignInModel()
{
    timer_.stop();
    // The engine ends when its input closes; it is given time to take its own
    // processes with it, then killed. The process object outlives the model.
    QProcess* process = process_;
    // Disconnecting first keeps finished from calling engineEnded on a model that is being
    // destroyed.
    process->disconnect(this);
    if (process->state() == QProcess::NotRunning) {
        delete process;
        return;
    }
    // Reparenting keeps the process from being deleted with the model, whose child it was.
    process->setParent(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // The kill timer lives on the process, so it is dropped if the process finishes and is deleted
    // first.
    QTimer::singleShot(endGraceMs, process, [process] { process->kill(); });
    // Closing the engine's input is its signal to end.
    process->closeWriteChannel();
}

qint64 WebSignInModel::processId() const
{
    return process_->state() == QProcess::NotRunning ? 0 : process_->processId();
}

void WebSignInModel::startPolling()
{
    // Restarting an active timer would reset its phase, so it is left alone.
    if (!timer_.isActive())
        timer_.start();
}

void WebSignInModel::stopPolling() { timer_.stop(); }

void WebSignInModel::check()
{
    // While the engine is still starting or has ended, the check is skipped.
    if (process_->state() == QProcess::Running)
        process_->write("check\n");
}

void WebSignInModel::readReplies()
{
    // Only complete lines are taken; a partial line stays buffered until the next readyRead.
    while (process_->canReadLine()) {
        QByteArray line = process_->readLine(maxLine);
        // A line without its newline was cut at the length limit.
        if (!line.endsWith('\n')) {
            // An over-long line: drop the rest of it.
            while (process_->bytesAvailable() && !process_->readLine(maxLine).endsWith('\n')) {
            }
            continue;
        }
        line.chop(1);
        handle(line);
    }
    // With no newline in sight, a buffer over the limit is discarded so it cannot grow without
    // bound.
    if (process_->bytesAvailable() > maxLine)
        process_->readAll();
}

void WebSignInModel::handle(const QByteArray& line)
{
    // A "key " line carries base64url text. Bad encoding or an empty result is ignored, and an
    // unchanged key emits nothing.
    if (line.startsWith("key ")) {
        const auto decoded = QByteArray::fromBase64Encoding(line.mid(4), QByteArray::Base64UrlEncoding |
                                                                              QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty())
            return;
        const QString key = QString::fromUtf8(decoded.decoded);
        if (sessionKey_ == key)
            return;
        sessionKey_ = key;
        emit sessionKeyChanged();
    } else if (line == "painted") {
        loadTimer_.stop();
        // A failure such as the load time-out is withdrawn when the page draws while the engine
        // still runs. failed fires again so listeners see failure() cleared.
        if (failure_ && process_->state() == QProcess::Running) {
            failure_.reset(); // a slow page that came after all
            emit failed();
        }
        emit painted();
    } else if (line == "close") {
        emit closeRequested();
    }
}

// Each call replaces any earlier reason. Stopping the load timer keeps a late time-out from
// overwriting the real one.
void WebSignInModel::fail(const QString& reason)
{
    loadTimer_.stop();
    failure_ = reason;
    emit failed();
}

void WebSignInModel::engineEnded(int exitCode, QProcess::ExitStatus status, bool rootWithSandbox)
{
    timer_.stop();
    // When the engine ran as root with the sandbox on, that reason wins whatever the exit code
    // was.
    if (rootWithSandbox) {
        fail(QStringLiteral("the web engine does not run as root unless QTWEBENGINE_DISABLE_SANDBOX=1 is set"));
        return;
    }
    fail(status == QProcess::CrashExit ? QStringLiteral("the web engine stopped unexpectedly")
                                       : QStringLiteral("the web engine ended (status %1)").arg(exitCode));
}
