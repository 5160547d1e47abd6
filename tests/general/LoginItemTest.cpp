// Launch at login over the XDG autostart entry.

#include "GeneralTestSupport.h"
#include "app/LoginItem.h"
#include "platform/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

// Switching on writes a desktop entry under the private config home, and switching off deletes it.
// The written text starts with the [Desktop Entry] group, has Type=Application, and has an Exec
// line built by execArgument from the absolute path of the running executable.
TEST(LoginItem, SwitchOnWritesTheEntryAndOffRemovesIt)
{
    gentest::ScopedDefaults scoped;
    gentest::LogCapture log;
    const QString path = scoped.configHome() + "/autostart/org.zorvat.ZorVat.desktop";
    EXPECT_EQ(AutostartEntry::defaultPath(), path);
    EXPECT_FALSE(LoginItem::isEnabled());

    EXPECT_TRUE(LoginItem::apply(true));
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_TRUE(LoginItem::isEnabled());
    const QByteArray text = zvtest::readFile(path);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    const QString exe = AutostartEntry::currentExecutable();
    EXPECT_TRUE(QFileInfo(exe).isAbsolute());
    EXPECT_TRUE(text.contains("\nExec=" + AutostartEntry::execArgument(exe).toUtf8() + "\n")) << text.toStdString();

    // Already on: nothing is rewritten.
    const QDateTime written = QFileInfo(path).lastModified();
    // A marker line is appended to the entry. A second apply(true) keeps the marker, so an entry
    // that is already present is not rewritten.
    zvtest::writeFile(path, text + "X-Mark=1\n");
    EXPECT_TRUE(LoginItem::apply(true));
    EXPECT_TRUE(zvtest::readFile(path).endsWith("X-Mark=1\n"));
    (void)written;

    // Turning off deletes the file. Turning off again is a no-op that still returns true.
    EXPECT_TRUE(LoginItem::apply(false));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(LoginItem::isEnabled());
    // Already off: nothing to do.
    EXPECT_TRUE(LoginItem::apply(false));
    // No call in this test may log a failure line.
    EXPECT_TRUE(log.lines.isEmpty());
}

// An entry with Hidden=true in [Desktop Entry] counts as off. apply(false) leaves that file in
// place, and apply(true) replaces it with an entry that has no Hidden line.
TEST(LoginItem, HiddenEntryCountsAsOffAndIsReplacedWhenSwitchedOn)
{
    gentest::ScopedDefaults scoped;
    const QString path = AutostartEntry::defaultPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    zvtest::writeFile(path, "[Desktop Entry]\nType=Application\nExec=/x\nHidden=true\n");
    EXPECT_FALSE(LoginItem::isEnabled());
    EXPECT_TRUE(LoginItem::apply(false)); // off already: left alone
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(LoginItem::apply(true));
    EXPECT_TRUE(LoginItem::isEnabled());
    EXPECT_FALSE(zvtest::readFile(path).contains("Hidden=true"));
    // Hidden in another group does not count.
    zvtest::writeFile(path, "[Desktop Entry]\nExec=/x\n[Desktop Action a]\nHidden=true\n");
    // Hidden=true under another group does not hide the entry.
    EXPECT_TRUE(LoginItem::isEnabled());
}

// Plain paths pass through unchanged. A space causes quoting. Worked example: /opt/a$b/zorvat is
// quoted, $ is escaped to \$, and the backslash is then doubled, giving "/opt/a\\$b/zorvat". A %
// is doubled to %% with no quoting.
TEST(LoginItem, ExecArgumentQuoting)
{
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/zorvat", "/usr/bin/zorvat"},
        {"/opt/Zor Vat/zorvat", "\"/opt/Zor Vat/zorvat\""},
        // Inside quotes $ and \ are escaped; then the string-value escape doubles the backslashes.
        {"/opt/a$b/zorvat", "\"/opt/a\\\\$b/zorvat\""},
        {"/opt/q\"x/zorvat", "\"/opt/q\\\\\"x/zorvat\""},
        {"/opt/100%/zorvat", "/opt/100%%/zorvat"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutostartEntry::execArgument(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
}

// With a 0555 autostart folder and the capabilities dropped, both writing and deleting the entry
// fail. Each failure returns false and logs exactly one line: the fixed prefix followed by a
// reason.
TEST(LoginItem, FailureInAnUnwritableFolderLogsOneLineAndReturnsFalse)
{
    gentest::ScopedDefaults scoped;
    gentest::LogCapture log;
    const QString folder = scoped.configHome() + "/autostart";
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    gentest::ScopedNoFileOverride noOverride;
    ASSERT_TRUE(noOverride.ok());
    EXPECT_FALSE(LoginItem::apply(true));
    EXPECT_FALSE(LoginItem::isEnabled());
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith("zorvat: Launch at Login change failed: ")) << log.lines[0].toStdString();
    // The line must be longer than the prefix, so some reason text follows it.
    EXPECT_GT(log.lines[0].size(), QString("zorvat: Launch at Login change failed: ").size());

    // Removing from an unwritable folder fails the same way.
    log.lines.clear();
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The entry is written while the folder is still writable, then the folder is locked again.
    // The deletion below fails and the entry stays enabled.
    zvtest::writeFile(folder + "/org.zorvat.ZorVat.desktop", AutostartEntry::contents("/usr/bin/zorvat"));
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    EXPECT_TRUE(LoginItem::isEnabled());
    EXPECT_FALSE(LoginItem::apply(false));
    EXPECT_TRUE(LoginItem::isEnabled());
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith("zorvat: Launch at Login change failed: "));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}
