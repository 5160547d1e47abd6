#pragma once
// What the levels and musician tests share: a private defaults file with its
// own global settings, a clock the test moves, playing test tones into the
// sound server's two buses, and a private sound server a test can stop.

#include "TestSupport.h"
#include "audio/AudioTestSupport.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>

namespace measuretest {

struct Clock {
    double now = 1000.0;
    std::function<double()> function()
    {
        return [this] { return now; };
    }
};

// A private XDG home, the standard defaults and global settings reloaded from
// it (modules read the global label size and colours from the shared ones).
class Env {
public:
    Env()
    {
        UserDefaults::resetStandardForTesting();
        GlobalSettings::resetSharedForTesting();
        defaults = std::make_unique<UserDefaults>(home.root() + QStringLiteral("/module.plist"));
    }
    ~Env()
    {
        GlobalSettings::resetSharedForTesting();
        UserDefaults::resetStandardForTesting();
    }
    zvtest::ScopedXdgHome home;
    std::unique_ptr<UserDefaults> defaults;
    Clock clock;
};

inline QString outputSink() { return audiotest::envString("ZV_OUTPUT_SINK", "zv_output"); }
inline QString micSink() { return audiotest::envString("ZV_MIC_SINK", "zv_mic"); }

// Plays interleaved float samples to sink in the background while it lives;
// on the run's sound server, or on the one at `server` when given.
class Player {
public:
    Player(const QString& sink, const std::vector<float>& interleaved, int rate, int channels,
           const QString& server = {})
    {
        // A generous buffer in the server, so a busy machine does not starve the stream.
        QStringList args{QStringLiteral("--playback"), QStringLiteral("--device=") + sink,
                         QStringLiteral("--format=float32le"), QStringLiteral("--rate=%1").arg(rate),
                         QStringLiteral("--channels=%1").arg(channels), QStringLiteral("--raw"),
                         QStringLiteral("--latency-msec=300")};
        if (!server.isEmpty())
            args << QStringLiteral("--server=") + server;
        pacat_.start(QStringLiteral("pacat"), args);
        pacat_.waitForStarted(5000);
        pacat_.write(reinterpret_cast<const char*>(interleaved.data()), qint64(interleaved.size() * sizeof(float)));
        pacat_.closeWriteChannel();
    }
    ~Player()
    {
        pacat_.kill();
        pacat_.waitForFinished(3000);
    }

private:
    QProcess pacat_;
};

// Spins the event loop for a while (the modules tick on their own timers).
inline void spin(std::chrono::milliseconds duration)
{
    zvtest::waitUntil([] { return false; }, duration);
}

// A sound server of the test's own, on its own socket, that the test can stop
// and start again: the shared one of the run stays untouched.
class PrivateServer {
public:
    PrivateServer()
    {
        QDir().mkpath(dir_.path() + "/runtime");
        QFile::setPermissions(dir_.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~PrivateServer() { stop(); }

    QString address() const { return QStringLiteral("unix:") + socket(); }
    QString socket() const { return dir_.path() + "/native"; }

    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path() + "/runtime");
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.remove(QStringLiteral("PULSE_SERVER"));
        // Off the session bus: the run's own server holds the sound server's bus name there.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        daemon_.setProcessEnvironment(env);
        daemon_.setStandardOutputFile(QProcess::nullDevice());
        daemon_.setStandardErrorFile(dir_.path() + "/pulse.log", QIODevice::Append);
        daemon_.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--use-pid-file=no"), QStringLiteral("--disallow-exit"),
                       QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=private_out"),
                       QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket()});
        if (!daemon_.waitForStarted(5000))
            return false;
        // Ready once a client sees the sink.
        return zvtest::waitUntil(
            [this] {
                return audiotest::pactl({QStringLiteral("--server=") + address(), QStringLiteral("list"),
                                         QStringLiteral("short"), QStringLiteral("sinks")})
                    .contains(QLatin1String("private_out"));
            },
            std::chrono::seconds(10));
    }

    void stop()
    {
        if (daemon_.state() == QProcess::NotRunning)
            return;
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(3000);
        }
        QFile::remove(socket());
    }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
};

} // namespace measuretest
