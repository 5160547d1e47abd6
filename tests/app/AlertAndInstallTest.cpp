// Alerts sized to their texts, and the install rule's .desktop entry and icon.

#include "DesktopTestSupport.h"
#include "platform/Alert.h"
#include "platform/Symbols.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(Alert, WideEnoughForItsTitleBesideTheWindowButtonsAndForItsTexts)
{
    struct Case {
        const char* title;
        const char* text;
        const char* informative;
    };
    const Case cases[] = {
        {"Software Update", "Update Error!",
         "An error occurred in retrieving update information. Please try again later."},
        {"ZorVat", "Couldn’t import settings.", ""},
        {"A title much longer than any of the texts of this alert", "Short.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QMessageBox box;
        box.setWindowTitle(QString::fromUtf8(c.title));
        box.setText(QString::fromUtf8(c.text));
        box.setInformativeText(QString::fromUtf8(c.informative));
        Alert::sizeToTexts(&box);
        box.show();
        QApplication::processEvents();
        QFont bold = QApplication::font();
        bold.setBold(true);
        // A window manager takes well over 100 pixels of the title bar for its buttons.
        EXPECT_GE(box.width(), QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + 120);
        // The informative text wraps at a readable width: a few lines, not a column of words.
        if (*c.informative) {
            auto* info = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            ASSERT_TRUE(info && info->isVisible());
            EXPECT_LE(info->height(), 3 * QFontMetrics(info->font()).lineSpacing()) << info->height();
        }
        box.close();
    }
}

TEST(Alert, DestructiveButtonsAreRed)
{
    QPushButton button(QStringLiteral("Revert"));
    Alert::setDestructive(&button);
    const QColor c = button.palette().color(QPalette::ButtonText);
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.green(), 100);
}

// The build's install rule puts the executable, the .desktop entry and the
// icon in the hicolor theme under the prefix.
TEST(Install, DesktopEntryAndIconInTheHicolorTheme)
{
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    ASSERT_FALSE(cmake.isEmpty());
    QTemporaryDir prefix;
    int status = -1;
    zvtest::desktop::run(cmake, {"--install", ZV_BINARY_DIR, "--prefix", prefix.path()}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(QFileInfo(prefix.path() + "/bin/zorvat").isExecutable());

    const QString entry = prefix.path() + "/share/applications/org.zorvat.ZorVat.desktop";
    ASSERT_TRUE(QFile::exists(entry));
    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(desktop.value("Type").toString(), "Application");
    EXPECT_EQ(desktop.value("Name").toString(), "ZorVat");
    EXPECT_EQ(desktop.value("Exec").toString(), "zorvat");
    EXPECT_EQ(desktop.value("Icon").toString(), QLatin1String(Symbols::applicationIconName));

    const QString icon = prefix.path() + "/share/icons/hicolor/scalable/apps/" + Symbols::applicationIconName + ".svg";
    ASSERT_TRUE(QFile::exists(icon));
    EXPECT_TRUE(QSvgRenderer(icon).isValid());
    // The same drawing the application shows.
    QFile installed(icon), bundled(QStringLiteral(":/icons/") + Symbols::applicationIconName + ".svg");
    Symbols::applicationIcon(); // makes the bundled resources available
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly) && bundled.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), bundled.readAll());
}

} // namespace
