/*
 * Reads, writes and removes the desktop-entry file at path_. status scans only the [Desktop Entry]
 * group for a Hidden key whose value is exactly "true". registerItem builds the text with
 * contents, which quotes and escapes the executable through execArgument, and writes it through
 * QSaveFile so the old file stays in place until the new one is committed. unregisterItem deletes
 * the file and counts a missing one as success.
 */
#include "platform/AutostartEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

AutostartEntry::AutostartEntry(QString path, QString executable)
    : path_(std::move(path))
    , executable_(std::move(executable))
{
}

QString AutostartEntry::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/org.zorvat.ZorVat.desktop");
}

QString AutostartEntry::currentExecutable()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
}

AutostartEntry::Status AutostartEntry::status() const
{
    QFile file(path_);
    if (!file.exists())
        return Status::notRegistered;
    // An unreadable file still exists, so it counts as enabled rather than as not registered.
    if (!file.open(QIODevice::ReadOnly))
        return Status::enabled; // present; whether it is hidden cannot be told
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Each group header decides whether the following keys count; a Hidden key under any other
        // group is ignored.
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const int eq = line.indexOf('=');
        // eq <= 0 skips lines with no '=' and lines that start with it; the key must be exactly
        // Hidden.
        if (eq <= 0 || line.left(eq).trimmed() != "Hidden")
            continue;
        // The comparison is case-sensitive, so "True" or "1" leaves the entry enabled.
        if (line.mid(eq + 1).trimmed() == "true")
            return Status::notRegistered;
    }
    return Status::enabled;
}

QString AutostartEntry::execArgument(const QString& path)
{
    // Quoting is needed as soon as any one of these characters appears anywhere in the path.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (QChar c : path)
        needsQuotes |= reserved.contains(c);
    QString arg;
    if (needsQuotes) {
        arg += QLatin1Char('"');
        for (QChar c : path) {
            // Inside the double quotes only these four characters take a backslash. For example
            // /opt/a$b becomes "/opt/a\$b", and the second pass below then doubles that backslash.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                arg += QLatin1Char('\\');
            arg += c;
        }
        arg += QLatin1Char('"');
    } else {
        arg = path;
    }
    // The Exec value is a string value too: its own escapes come on top, and
    // a literal percent sign is doubled so it is not taken for a field code.
    QString value;
    for (QChar c : arg) {
        switch (c.unicode()) {
        case '\\': value += QStringLiteral("\\\\"); break;
        case '\n': value += QStringLiteral("\\n"); break;
        case '\t': value += QStringLiteral("\\t"); break;
        case '\r': value += QStringLiteral("\\r"); break;
        // Field codes such as %U start with '%', so a literal percent sign in the path is written
        // as %%.
        case '%': value += QStringLiteral("%%"); break;
        default: value += c;
        }
    }
    return value;
}

QByteArray AutostartEntry::contents(const QString& executable)
{
    QByteArray text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=ZorVat\n";
    text += "Comment=Status-strip system & usage monitor\n";
    text += "Exec=" + execArgument(executable).toUtf8() + "\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

std::optional<QString> AutostartEntry::registerItem() const
{
    // A relative path is rejected before the folder or the file is touched.
    if (!QFileInfo(executable_).isAbsolute())
        return QStringLiteral("the executable path is not absolute: %1").arg(executable_);
    const QString folder = QFileInfo(path_).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return QStringLiteral("Could not create the folder %1").arg(folder);
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Could not write %1: %2").arg(path_, file.errorString());
    const QByteArray text = contents(executable_);
    // A short write or a failed commit leaves the previous file unchanged, because QSaveFile
    // replaces it only on commit.
    if (file.write(text) != text.size() || !file.commit())
        return QStringLiteral("Could not write %1: %2").arg(path_, file.errorString());
    return std::nullopt;
}

std::optional<QString> AutostartEntry::unregisterItem() const
{
    QFile file(path_);
    // An absent file is already unregistered, so removing it twice is not an error.
    if (!file.exists())
        return std::nullopt;
    if (!file.remove())
        return QStringLiteral("Could not remove %1: %2").arg(path_, file.errorString());
    return std::nullopt;
}
