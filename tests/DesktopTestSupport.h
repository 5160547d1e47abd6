#pragma once
// What the end-to-end tests that start the real application under Xvfb
// share: the binary, a private environment for it, and small xdotool look-ups.
// Header-only: ZV_BINARY_DIR is defined per test executable.

#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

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

} // namespace zvtest::desktop
