#pragma once
// Application names and icons from the desktop's .desktop entries, looked up
// by a process's executable (Exec, TryExec or StartupWMClass).

#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>

class DesktopEntries {
public:
    struct App {
        QString name;  // Name, in the user's language where the entry has it
        QString icon;  // Icon as written: a theme name or an absolute path
        QString dataDir; // the data folder the entry came from
    };

    // dataDirs in precedence order (the first entry of a given desktop-file id wins).
    explicit DesktopEntries(QStringList dataDirs);
    // $XDG_DATA_HOME, then $XDG_DATA_DIRS, with the standard defaults.
    static QStringList defaultDataDirs();

    // By the executable's file name (or path; only its last component counts).
    std::optional<App> lookup(const QString& executable) const;

    // The icon for an entry's Icon value: an absolute file, a theme icon, or a
    // picture in a data folder's pixmaps/. Null when none is found. Main thread only.
    static QIcon loadIcon(const App& app, const QStringList& dataDirs);
    const QStringList& dataDirs() const { return dataDirs_; }

private:
    void scan();
    QStringList dataDirs_;
    QHash<QString, App> byExec_;   // executable file name
    QHash<QString, App> byWmClass_; // lower-cased StartupWMClass
};
