#pragma once
// The XDG autostart entry that starts the application at login:
// $XDG_CONFIG_HOME/autostart/org.zorvat.ZorVat.desktop, whose Exec line holds
// the absolute path of the executable. The entry counts as enabled when the
// file exists and does not say Hidden=true.

#include <QString>

#include <optional>

class AutostartEntry {
public:
    enum class Status { enabled, notRegistered };

    explicit AutostartEntry(QString path = defaultPath(), QString executable = currentExecutable());

    static QString defaultPath();
    static QString currentExecutable();
    QString path() const { return path_; }

    Status status() const;
    // Write or remove the entry. Nothing on success, else a description of the failure.
    std::optional<QString> registerItem() const;
    std::optional<QString> unregisterItem() const;

    // The text of the entry for the executable.
    static QByteArray contents(const QString& executable);
    // An absolute path as one argument of an Exec key: quoted where the
    // desktop-entry rules need it, then escaped as a string value.
    static QString execArgument(const QString& path);

private:
    QString path_;
    QString executable_;
};
