// The texts a user reads name Linux places (the taskbar, the status strip,
// the file manager, the system monitor), never the other platform's: every
// string literal under src/ and the desktop entries under resources/ are read
// when the test runs, so texts added later are checked too.

#include "TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Places and words of the other platform. Keys and identifiers such as
// "app.showDock" or "_NET_WM_WINDOW_TYPE_DOCK" do not match.
const QRegularExpression otherPlatform(QStringLiteral(
    "\\bDock\\b|\\b[Mm]enu[- ][Bb]ar\\b|\\bFinder\\b|Activity Monitor|System (Settings|Preferences)|\\bmacOS\\b|"
    "Applications folder|Launchpad|\u2318"));

// The string literals of C++ source without comments.
QStringList stringLiterals(const QString& code)
{
    QStringList literals;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c != '"' && c != '\'')
            continue;
        const qsizetype start = i + 1;
        for (++i; i < code.size() && code[i] != c; ++i)
            if (code[i] == '\\')
                ++i;
        if (c == '"')
            literals << code.mid(start, i - start);
    }
    return literals;
}

TEST(UserTextsTest, NoTextNamesAPlaceOfTheOtherPlatform)
{
    // The scanner sees what it is meant to see.
    EXPECT_EQ(stringLiterals(zvtest::withoutComments(
                  "f(\"Show Dock Icon\"); // \"menu bar\"\n/* \"Finder\" */ g('\"', \"a \\\"menu-bar\\\" item\");")),
              (QStringList{"Show Dock Icon", "a \\\"menu-bar\\\" item"}));
    for (const char* text : {"Show Dock Icon", "a menu-bar item", "Menu Bar", "Reveal in Finder", "Open Activity Monitor",
                             "System Settings", "Requires macOS 14.2", "Move it to the Applications folder"})
        EXPECT_TRUE(otherPlatform.match(QString::fromUtf8(text)).hasMatch()) << text;
    for (const char* text : {"app.showDock", "_NET_WM_WINDOW_TYPE_DOCK", "Show in Taskbar", "a status-strip item",
                             "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "menubarImage"})
        EXPECT_FALSE(otherPlatform.match(QString::fromUtf8(text)).hasMatch()) << text;

    QStringList found;
    int files = 0;
    QDirIterator sources(QStringLiteral(ZV_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (sources.hasNext()) {
        const QString path = sources.next();
        ++files;
        for (const QString& literal : stringLiterals(zvtest::withoutComments(QString::fromUtf8(zvtest::readFile(path)))))
            if (otherPlatform.match(literal).hasMatch())
                found << path.mid(path.indexOf(QLatin1String("/src/")) + 1) + ": \"" + literal + '"';
    }
    QDirIterator entries(QStringLiteral(ZV_SOURCE_DIR "/resources"), {"*.desktop"}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        ++files;
        for (const QString& line : QString::fromUtf8(zvtest::readFile(path)).split('\n'))
            if (otherPlatform.match(line).hasMatch())
                found << path.mid(path.indexOf(QLatin1String("/resources/")) + 1) + ": " + line;
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
}

} // namespace
