#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Widget tests draw offscreen; text measurements assume the 96-dpi logical resolution.
    if (!std::getenv("ZV_TEST_KEEP_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!std::getenv("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");
    // Tests reach only servers of their own on this machine: whatever the code
    // under test (or an application a test starts) would ask of the internet
    // goes through a proxy on a closed local port and fails at once. Qt never
    // sends loopback requests through a proxy, so local test servers still answer.
    for (const char* name : {"https_proxy", "http_proxy", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qputenv(name, "http://127.0.0.1:9");
    qputenv("no_proxy", "127.0.0.1,localhost,::1");
    qputenv("NO_PROXY", "127.0.0.1,localhost,::1");
    testing::InitGoogleTest(&argc, argv);
    // Qt's dialogs keep their state under the configuration folder they see
    // first, a test's own home: written again after that home has gone, it
    // would make the folder again. One folder for the whole run holds it and
    // goes with it.
    QTemporaryDir qtState(QDir::tempPath() + QStringLiteral("/zv-qtstate-XXXXXX"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qtState.path());
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
