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
    // came); that line and those before it are used up.
    QString expect(const QString& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(4))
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
