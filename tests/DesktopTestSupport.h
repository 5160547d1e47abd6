#pragma once
// What the end-to-end tests that start the real application under Xvfb
// share: the binary, a private environment for it, small xdotool look-ups,
// and a host child that runs modules on the display and reports what it shows.
// Header-only: ZV_BINARY_DIR is defined per test executable.

#include "TestSupport.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <chrono>
#include <cstdio>

namespace zvtest::desktop {

inline QString binary() { return QStringLiteral(ZV_BINARY_DIR "/zorvat"); }

// <build>/tests/<area>-screens, created on first use.
inline QString screens(const char* area)
{
    const QString dir = QStringLiteral(ZV_BINARY_DIR "/tests/") + QLatin1String(area) + QStringLiteral("-screens");
    QDir().mkpath(dir);
    return dir;
}

// Runs a command to the end and returns its standard output.
inline QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline QStringList visibleWindows(const QString& name)
{
    const QString out = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", name});
    return out.isEmpty() ? QStringList() : out.split('\n');
}

inline QString visibleWindow(const QString& name) { return visibleWindows(name).value(0); }

// The application's environment: a private configuration and runtime folder
// inside dir, and the platform left for the application to choose.
inline QProcessEnvironment appEnvironment(const QTemporaryDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + "/config");
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path() + "/runtime");
    QDir().mkpath(dir.path() + "/config/zorvat");
    QDir().mkpath(dir.path() + "/runtime");
    QFile::setPermissions(dir.path() + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

// A window manager on the test display for the object's lifetime (openbox by
// default; scripts/deps installs it). ready() once it manages windows.
class ScopedWindowManager {
public:
    explicit ScopedWindowManager(const QString& program = QStringLiteral("openbox"))
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, program == QLatin1String("openbox") ? QStringList{"--sm-disable"} : QStringList{});
        if (!process_.waitForStarted(5000))
            return;
        // The manager announces itself through a window named on the root window.
        for (int i = 0; i < 100 && !ready_; ++i) {
            const QString check = run(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
            const qsizetype hash = check.indexOf('#');
            if (hash >= 0 && process_.state() == QProcess::Running) {
                const QString id = check.mid(hash + 1).trimmed();
                ready_ = run(QStringLiteral("xprop"), {"-id", id, "_NET_WM_NAME"}).contains('"');
            }
            if (!ready_)
                process_.waitForFinished(100);
        }
    }
    ~ScopedWindowManager()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    bool ready() const { return ready_; }

private:
    QProcess process_;
    bool ready_ = false;
};

// Runs one test of this executable in a child on the X display (Qt's xcb
// platform), with a private configuration, and returns its exit status (-1
// when it crashed or timed out) and its output. The child test skips itself
// unless ZV_ON_DISPLAY is set.
inline int runOnDisplay(const QString& test, QString* output, int timeoutMs = 90000)
{
    QTemporaryDir dir;
    QProcessEnvironment env = appEnvironment(dir);
    env.insert(QStringLiteral("ZV_ON_DISPLAY"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZV_TEST_KEEP_PLATFORM"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/proc/self/exe"), {"--gtest_filter=" + test, "--gtest_also_run_disabled_tests"});
    const bool finished = p.waitForFinished(timeoutMs);
    if (!finished) {
        p.kill();
        p.waitForFinished(3000);
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The settings the application in dir has stored, as read from its file.
inline QVariantMap domain(const QTemporaryDir& dir)
{
    UserDefaults d(dir.path() + "/config/zorvat/org.zorvat.ZorVat.plist");
    return d.persistentDomain();
}

// A line of a host child's report, on its standard output at once.
inline void report(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// This test executable started again on the X display to run one disabled
// host test (`test`, as "Suite.DISABLED_Run"), whose report lines are read back.
class HostChild {
public:
    HostChild(const QString& test, QProcessEnvironment env)
    {
        env.insert(QStringLiteral("ZV_TEST_KEEP_PLATFORM"), "1");
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), "xcb");
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("/proc/self/exe"),
                      {"--gtest_filter=" + test, QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    ~HostChild()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    // Waits for a whole line starting with prefix and returns it (empty: none
    // came); that line and those before it are used up. The bound is generous:
    // a child slowed by the sanitizers on a busy machine takes seconds to open
    // a window.
    QString expect(const QString& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        QString found;
        zvtest::waitUntil(
            [&] {
                out += QString::fromUtf8(process.readAllStandardOutput());
                const QStringList lines = out.split('\n');
                for (qsizetype i = 0; i + 1 < lines.size(); ++i)
                    if (lines[i].startsWith(prefix)) {
                        found = lines[i];
                        out = lines.mid(i + 1).join('\n');
                        return true;
                    }
                return false;
            },
            timeout);
        return found;
    }
    QProcess process;
    QString out; // what has been read and not used up
};

} // namespace zvtest::desktop
