/*
 * Tests how SystemApp opens the activity monitor and URLs. FakePath puts a temporary directory of
 * shell scripts on PATH, and each script logs its name and arguments to calls.log. Each test can
 * then see which programs ran and in what order: gsettings setting the GNOME monitor's tab before
 * the monitor starts, plasma-systemmonitor as the fallback, nothing when neither monitor exists.
 * The last test checks that openURL passes only a valid URL to an https handler registered with
 * QDesktopServices.
 */
#include "framework/SystemApp.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Puts fake programs that log their calls on a PATH of their own.
class FakePath {
public:
    FakePath()
    {
        oldPath_ = qgetenv("PATH");
        // While a FakePath lives, PATH holds only its directory, so a program found by name can
        // only be one of the fakes. The destructor restores the saved value.
        qputenv("PATH", dir_.path().toLocal8Bit());
    }
    ~FakePath() { qputenv("PATH", oldPath_); }

    // The program appends its name and arguments to the log, after `delay` seconds.
    void add(const QString& name, const char* delay = "0")
    {
        const QString path = dir_.filePath(name);
        // Each script sleeps for delay seconds, then appends "name args". With no arguments "$*"
        // is empty, which leaves a trailing space, as in the expected "gnome-system-monitor ".
        zvtest::writeFile(path, QStringLiteral("#!/bin/sh\n/bin/sleep %1\necho \"%2 $*\" >> '%3'\n")
                                    .arg(QLatin1String(delay), name, log())
                                    .toUtf8());
        // The owner needs execute permission, or the fake cannot be run from PATH.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString log() const { return dir_.filePath("calls.log"); }
    QStringList calls() const
    {
        // One entry per logged call; empty lines are dropped, so an empty log gives an empty list.
        return QString::fromUtf8(zvtest::readFile(log())).split('\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir_;
    QByteArray oldPath_;
};

TEST(SystemApp, TabIsWrittenBeforeTheMonitorOpens)
{
    struct Case {
        SystemApp::ActivityTab tab;
        int raw;
        const char* gnomeTab;
    };
    const Case cases[] = {
        {SystemApp::ActivityTab::cpu, 0, "processes"},
        {SystemApp::ActivityTab::memory, 1, "processes"},
        {SystemApp::ActivityTab::network, 4, "resources"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gnomeTab);
        // Also pins the enum's numeric values: cpu 0, memory 1, network 4.
        EXPECT_EQ(int(c.tab), c.raw);
        FakePath path;
        // A slow settings write: the monitor must still come after it.
        path.add("gsettings", "0.3");
        // Both monitors exist; only the GNOME one is expected to run.
        path.add("gnome-system-monitor");
        path.add("plasma-systemmonitor");
        SystemApp::openActivityMonitor(c.tab);
        ASSERT_TRUE(zvtest::waitUntil([&] { return path.calls().size() >= 2; }, std::chrono::seconds(10)));
        const QStringList calls = path.calls();
        EXPECT_EQ(calls.value(0), QStringLiteral("gsettings set org.gnome.gnome-system-monitor current-tab %1").arg(c.gnomeTab));
        EXPECT_EQ(calls.value(1).trimmed(), "gnome-system-monitor");
        // Gives a late call to plasma-systemmonitor time to show up before the count is checked.
        QThread::msleep(200);
        EXPECT_EQ(path.calls().size(), 2) << "plasma-systemmonitor is not opened as well";
    }
}

TEST(SystemApp, MonitorWithoutTabAndFallbacks)
{
    {
        FakePath path;
        path.add("gsettings");
        path.add("gnome-system-monitor", "0.2");
        // A monitor delayed by 0.2 s: the wait must see only its line, with no gsettings call
        // before it.
        SystemApp::openActivityMonitor();
        ASSERT_TRUE(zvtest::waitUntil([&] { return !path.calls().isEmpty(); }, std::chrono::seconds(10)));
        EXPECT_EQ(path.calls(), QStringList{"gnome-system-monitor "}) << "no tab: settings untouched";
    }
    {
        FakePath path;
        path.add("gsettings");
        path.add("plasma-systemmonitor");
        SystemApp::openActivityMonitor(SystemApp::ActivityTab::network);
        ASSERT_TRUE(zvtest::waitUntil([&] { return !path.calls().isEmpty(); }, std::chrono::seconds(10)));
        QThread::msleep(200);
        EXPECT_EQ(path.calls(), QStringList{"plasma-systemmonitor "});
    }
    {
        // Neither monitor: nothing runs (and nothing breaks).
        FakePath path;
        path.add("gsettings");
        SystemApp::openActivityMonitor(SystemApp::ActivityTab::cpu);
        QThread::msleep(500);
        EXPECT_TRUE(path.calls().isEmpty());
    }
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST(SystemApp, OpenUrlIgnoresWhatIsNotAUrl)
{
    UrlCatcher catcher;
    // Sends https URLs to the catcher's open slot instead of a browser.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    SystemApp::openURL("");
    SystemApp::openURL("not a url");
    // A space in the host makes this URL invalid, so it must be dropped like the empty string and
    // the plain words.
    SystemApp::openURL("https://exa mple.org/");
    SystemApp::openURL("https://example.org/settings/usage?x=1");
    // Waits, then runs pending events, so any call to the handler that is delivered later is still
    // counted.
    QThread::msleep(300);
    QCoreApplication::processEvents();
    QDesktopServices::unsetUrlHandler("https");

    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl("https://example.org/settings/usage?x=1"));
}

} // namespace

#include "SystemApp_test.moc"
