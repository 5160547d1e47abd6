/*
 * Builds, once and at construction, two indexes from the .desktop files under each data folder's
 * applications/ tree, walking the folders in the order given. Each file's desktop-file id is
 * recorded before the file is parsed, so an earlier folder's file hides every later file with the
 * same id. Entries that are Application, not Hidden and that have a name are indexed by the file
 * name of their Exec program and of TryExec, and by lower-cased StartupWMClass; for each key the
 * first entry wins. lookup consults the Exec/TryExec index before the window-class index, and
 * loadIcon resolves an entry's Icon value separately.
 */
#include "platform/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

namespace {

// With no slash the whole string is returned; a trailing slash gives an empty name.
QString lastComponent(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The program an Exec line runs: its first word after any "env VAR=value"
// prefix, quotes removed.
QString execProgram(const QString& exec)
{
    QStringList words;
    QString cur;
    bool quoted = false, any = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // `any` marks that a quote was seen, so an empty quoted word such as "" still counts as a
        // word.
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
        } else if (c == QLatin1Char('\\') && quoted && i + 1 < exec.size()) {
            cur += exec.at(++i);
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (any || !cur.isEmpty())
                words << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (any || !cur.isEmpty())
        words << cur;
    int i = 0;
    // Example: "env FOO=1 -i /usr/bin/foo %U" skips env, FOO=1 and -i and returns /usr/bin/foo.
    // "/usr/bin/env" is recognised too, because only its last component is compared.
    if (i < words.size() && lastComponent(words[i]) == QLatin1String("env")) {
        ++i;
        while (i < words.size() && (words[i].contains(QLatin1Char('=')) || words[i].startsWith(QLatin1Char('-'))))
            ++i;
    }
    // An empty or all-prefix Exec gives an empty string, which the caller then skips.
    return i < words.size() ? words[i] : QString();
}

struct Parsed {
    QHash<QString, QString> keys;
    bool ok = false;
};

Parsed parseEntry(const QString& file)
{
    Parsed out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    bool inMain = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Parsing stops at the first group header after the main group, so later groups are
            // never read.
            if (inMain)
                break;
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // When a key repeats, its first value is kept.
        if (!out.keys.contains(key))
            out.keys.insert(key, line.mid(eq + 1).trimmed());
    }
    // A readable file without a [Desktop Entry] group is still ok, but with no keys it fails the
    // Type check in scan.
    out.ok = true;
    return out;
}

QString localizedName(const QHash<QString, QString>& keys)
{
    // For a locale such as de_DE this tries Name[de_DE], then Name[de], then the plain Name.
    const QString locale = QLocale().name(); // ll_CC
    for (const QString& k : {QStringLiteral("Name[%1]").arg(locale),
                             QStringLiteral("Name[%1]").arg(locale.section(QLatin1Char('_'), 0, 0))}) {
        const QString v = keys.value(k);
        if (!v.isEmpty())
            return v;
    }
    return keys.value(QStringLiteral("Name"));
}

bool isTrue(const QString& v)
{
    return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

DesktopEntries::DesktopEntries(QStringList dataDirs)
    : dataDirs_(std::move(dataDirs))
{
    scan();
}

QStringList DesktopEntries::defaultDataDirs()
{
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs << home;
    QString sys = qEnvironmentVariable("XDG_DATA_DIRS");
    if (sys.isEmpty())
        sys = QStringLiteral("/usr/local/share:/usr/share");
    // A folder already listed keeps its first position and is not added again.
    for (const QString& d : sys.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (!dirs.contains(d))
            dirs << d;
    return dirs;
}

void DesktopEntries::scan()
{
    QSet<QString> seenIds;
    for (const QString& dataDir : dataDirs_) {
        const QString appsDir = dataDir + QStringLiteral("/applications");
        QDirIterator it(appsDir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // The desktop-file id: the path under applications/ with "/" as "-".
            QString id = file.mid(appsDir.size() + 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seenIds.contains(id))
                continue;
            // The id is marked before the Hidden and Type checks, so a hidden entry in an earlier
            // folder also masks the same id in later folders.
            seenIds.insert(id);
            const Parsed p = parseEntry(file);
            if (!p.ok)
                continue;
            const QHash<QString, QString>& k = p.keys;
            if (k.value(QStringLiteral("Type")) != QLatin1String("Application") || isTrue(k.value(QStringLiteral("Hidden"))))
                continue;
            App app{localizedName(k), k.value(QStringLiteral("Icon")), dataDir};
            if (app.name.isEmpty())
                continue;
            // Only file names are keys, so Exec=/usr/bin/foo and TryExec=foo both map "foo". An
            // entry whose Exec is a bare "env" gives an empty program, which is skipped.
            for (const QString& prog : {execProgram(k.value(QStringLiteral("Exec"))), k.value(QStringLiteral("TryExec"))}) {
                const QString exe = lastComponent(prog);
                if (!exe.isEmpty() && !byExec_.contains(exe))
                    byExec_.insert(exe, app);
            }
            // Window classes are stored lower-cased, and lookup lowers the executable name to
            // match.
            const QString wm = k.value(QStringLiteral("StartupWMClass")).toLower();
            if (!wm.isEmpty() && !byWmClass_.contains(wm))
                byWmClass_.insert(wm, app);
        }
    }
}

std::optional<DesktopEntries::App> DesktopEntries::lookup(const QString& executable) const
{
    const QString exe = lastComponent(executable);
    if (exe.isEmpty())
        return std::nullopt;
    if (auto it = byExec_.constFind(exe); it != byExec_.constEnd())
        return *it;
    if (auto it = byWmClass_.constFind(exe.toLower()); it != byWmClass_.constEnd())
        return *it;
    return std::nullopt;
}

QIcon DesktopEntries::loadIcon(const App& app, const QStringList& dataDirs)
{
    if (app.icon.isEmpty())
        return {};
    // An absolute Icon is used only if that file exists; it is never looked up in the theme.
    if (app.icon.startsWith(QLatin1Char('/')))
        return QFileInfo::exists(app.icon) ? QIcon(app.icon) : QIcon();
    QIcon themed = QIcon::fromTheme(app.icon);
    if (!themed.isNull())
        return themed;
    // The entry's own data folder is tried first, then every given folder, which may include that
    // one again.
    QStringList dirs{app.dataDir};
    dirs += dataDirs;
    for (const QString& dir : dirs) {
        // For each folder the extensions are tried in this order, and the first existing file
        // wins.
        for (const char* ext : {".png", ".svg", ".xpm"}) {
            const QString path = dir + QStringLiteral("/pixmaps/") + app.icon + QLatin1String(ext);
            if (QFileInfo::exists(path))
                return QIcon(path);
        }
    }
    return {};
}
