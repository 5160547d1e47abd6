// Start-up order, the Dock-icon rule and termination, in process.

#include "TestSupport.h"
#include "general/GeneralTestSupport.h"
#include "app/AppDelegate.h"
#include "app/DockIcon.h"
#include "app/SettingsWindowController.h"
#include "framework/ModuleManager.h"
#include "platform/ActivationPolicy.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::resetStandardForTesting();
        GlobalSettings::resetSharedForTesting();
        closeSettings();
    }
    void TearDown() override { closeSettings(); }
    static void closeSettings()
    {
        if (QWidget* w = SettingsWindowController::shared().window())
            w->close();
        QApplication::processEvents();
    }
    zvtest::ScopedXdgHome home;
};

TEST_F(AppDelegateTest, FirstLaunchSeedsAndOpensSettingsLaterLaunchesDoNot)
{
    UserDefaults& d = UserDefaults::standard();
    // A first-run key holding a value of another type stays as it is (the global
    // settings never write back what they load; module settings would drop it).
    d.set(QStringLiteral("global.labelSize"), QStringLiteral("big"));
    {
        AppDelegate delegate;
        EXPECT_EQ(ModuleManager::shared(), &delegate.moduleManager());
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(d.boolObject("app.hasLaunched"), std::optional<bool>(true));
        EXPECT_EQ(d.object("global.labelSize"), QVariant(QStringLiteral("big")));
        EXPECT_EQ(d.boolObject("module.cpu.enabled"), std::optional<bool>(true));
        EXPECT_EQ(d.boolObject("module.anthropic.enabled"), std::optional<bool>(false));
        ASSERT_TRUE(SettingsWindowController::shared().isOpen());
        QWidget* window = SettingsWindowController::shared().window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("ZorVat Settings"));
        EXPECT_EQ(window->size(), QSize(640, 560));
        EXPECT_FALSE(SettingsWindowController::shared().requestedPanel().has_value());
        EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicyKind::Regular);
        window->close();
        EXPECT_FALSE(SettingsWindowController::shared().isOpen());
        EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicyKind::Accessory);
    }
    EXPECT_EQ(ModuleManager::shared(), nullptr);
    {
        AppDelegate delegate; // a later launch
        delegate.applicationDidFinishLaunching();
        EXPECT_FALSE(SettingsWindowController::shared().isOpen());
        EXPECT_EQ(ActivationPolicy::shared().current(), ActivationPolicyKind::Accessory);
    }
    // hasLaunched turned false again (an imported file without it) counts as a first launch.
    d.set(QStringLiteral("app.hasLaunched"), false);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(SettingsWindowController::shared().isOpen());
}

TEST_F(AppDelegateTest, DockRuleFollowsShowDockOrOpenWindow)
{
    UserDefaults& d = UserDefaults::standard();
    struct Case { bool showDock; bool open; ActivationPolicyKind want; };
    const Case cases[] = {
        {false, false, ActivationPolicyKind::Accessory},
        {true, false, ActivationPolicyKind::Regular},
        {false, true, ActivationPolicyKind::Regular},
        {true, true, ActivationPolicyKind::Regular},
    };
    for (const Case& c : cases) {
        d.set(QStringLiteral("app.showDock"), c.showDock);
        if (c.open)
            SettingsWindowController::shared().show(QStringLiteral("cpu"));
        else
            closeSettings();
        DockIcon::apply();
        EXPECT_EQ(ActivationPolicy::shared().current(), c.want) << c.showDock << c.open;
    }
    EXPECT_EQ(SettingsWindowController::shared().requestedPanel(), std::optional<QString>(QStringLiteral("cpu")));
}

// A settings file that can be neither read nor moved aside stays as it is and
// nothing of the session is saved: the user hears so once, at launch, with
// the file and the reason. One that can be moved aside costs no alert.
TEST_F(AppDelegateTest, SettingsFileThatCanBeNeitherReadNorMovedAsideIsReportedOnce)
{
    const QString folder = home.configHome() + QStringLiteral("/zorvat");
    const QString file = folder + QStringLiteral("/org.zorvat.ZorVat.plist");
    struct Case {
        const char* what;
        std::function<bool()> make; // puts the bad file in place
        bool folderWritable;
        const char* reason; // empty: no alert
    };
    const Case cases[] = {
        {"a file without read permission",
         [&] {
             zvtest::writeFile(file, "<plist/>");
             return ::chmod(QFile::encodeName(file), 0) == 0;
         }, true,
         "can’t be read (Permission denied)"},
        {"a folder in a read-only folder", [&] { return QDir().mkpath(file); }, false,
         "isn’t a regular file and can’t be moved aside (Permission denied)"},
        {"a FIFO in a read-only folder", [&] { return ::mkfifo(QFile::encodeName(file), 0600) == 0; }, false,
         "isn’t a regular file and can’t be moved aside (Permission denied)"},
        {"no property list in a read-only folder", [&] {
             zvtest::writeFile(file, "not a plist");
             return QFileInfo::exists(file);
         }, false,
         "isn’t a property list and can’t be moved aside (Permission denied)"},
        {"no property list, moved aside", [&] {
             zvtest::writeFile(file, "not a plist");
             return QFileInfo::exists(file);
         }, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(c.make());
        ::chmod(QFile::encodeName(folder), c.folderWritable ? 0700 : 0500);
        {
            // Permissions hold for root too while this lives.
            gentest::ScopedNoFileOverride noOverride;
            UserDefaults::resetStandardForTesting();
            AppDelegate delegate;
            delegate.applicationDidFinishLaunching();
            UserDefaults& d = UserDefaults::standard();
            for (int i = 0; i < 3; ++i) // the session's changes alert no further
                d.set(QStringLiteral("cpu.interval"), 1.0 + i);
            d.flush();
            QApplication::processEvents();

            std::vector<QMessageBox*> boxes;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    boxes.push_back(box);
            if (!*c.reason) {
                EXPECT_TRUE(boxes.empty());
                EXPECT_FALSE(d.quarantinedPath().isEmpty());
            } else {
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0]->text(), QStringLiteral("Your changes to ZorVat’s settings won’t be saved."));
                EXPECT_EQ(boxes[0]->informativeText(),
                          QStringLiteral("The settings file %1 %2. ZorVat leaves it as it is and keeps the changes "
                                         "you make only until it quits.")
                              .arg(file, QString::fromUtf8(c.reason)));
                EXPECT_TRUE(QFileInfo::exists(file));
                boxes[0]->close();
            }
            delegate.applicationWillTerminate();
            UserDefaults::resetStandardForTesting();
        }
        closeSettings();
        ::chmod(QFile::encodeName(folder), 0700);
        ::chmod(QFile::encodeName(file), 0700);
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
}

// A settings file that stops taking writes in the middle of a session (its
// folder made read-only, the disk full) must not lose the session's changes
// in silence: the first failed write tells the user once, with the file and
// the reason; the changes are kept and saved once the file can be written.
TEST_F(AppDelegateTest, SettingsThatCannotBeWrittenAreReportedOnceAndSavedLater)
{
    const QString folder = home.configHome() + QStringLiteral("/zorvat");
    const QString file = folder + QStringLiteral("/org.zorvat.ZorVat.plist");
    const QString filler = folder + QStringLiteral("/filler");
    const QByteArray launched = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                "<key>app.hasLaunched</key><true/></dict></plist>\n";
    struct Case {
        const char* what;
        std::function<bool()> mount;    // the folder before the file is written; false: cannot here
        std::function<void()> stop;     // makes writes fail
        std::function<void()> resume;   // lets them succeed again
        std::function<void()> unmount;
        const char* reason;
    };
    const auto fill = [&] {
        QFile f(filler);
        if (!f.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(4096, 'x');
        while (f.write(block) == block.size()) {
        }
    };
    bool mountRefused = false;
    const Case cases[] = {
        {"a read-only folder", [&] { return QDir().mkpath(folder); },
         [&] { ::chmod(QFile::encodeName(folder), 0500); }, [&] { ::chmod(QFile::encodeName(folder), 0700); },
         [] {}, "can’t be written (Permission denied)"},
        {"a full disk",
         [&] {
             if (!QDir().mkpath(folder) ||
                 ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
                 mountRefused = true;
                 return false;
             }
             return true;
         },
         fill, [&] { QFile::remove(filler); },
         [&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); },
         "can’t be written (No space left on device)"},
    };
    const auto shownBoxes = [] {
        std::vector<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                boxes.push_back(box);
        return boxes;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.mount())
            continue;
        zvtest::writeFile(file, launched);
        {
            // Permissions hold for root too while this lives (the writer
            // thread, started inside it, inherits that).
            gentest::ScopedNoFileOverride noOverride;
            UserDefaults::resetStandardForTesting();
            AppDelegate delegate;
            delegate.applicationDidFinishLaunching();
            UserDefaults& d = UserDefaults::standard();
            ASSERT_TRUE(d.flush());
            QApplication::processEvents();
            ASSERT_TRUE(shownBoxes().empty());
            // What the launch saved (the modules add their defaults to it).
            ASSERT_TRUE(d.flush());
            const QByteArray saved = zvtest::readFile(file);
            ASSERT_NE(saved, QByteArray());

            c.stop();
            for (int i = 0; i < 3; ++i) { // every change fails; one alert
                d.set(QStringLiteral("cpu.interval"), 1.0 + i);
                EXPECT_FALSE(d.flush());
                QApplication::processEvents();
            }
            std::vector<QMessageBox*> boxes = shownBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0]->text(), QStringLiteral("Your changes to ZorVat’s settings won’t be saved."));
            EXPECT_EQ(boxes[0]->informativeText(),
                      QStringLiteral("The settings file %1 %2. ZorVat keeps your changes while it runs and tries "
                                     "again to save them with each change and when it quits.")
                          .arg(d.path(), QString::fromUtf8(c.reason)));
            EXPECT_EQ(zvtest::readFile(file), saved); // the last saved file stays whole
            boxes[0]->close();

            c.resume();
            d.set(QStringLiteral("cpu.interval"), 5.0);
            EXPECT_TRUE(d.flush());
            UserDefaults reread(file);
            EXPECT_EQ(reread.doubleObject(QStringLiteral("cpu.interval")), std::optional<double>(5.0));

            c.stop(); // failing again later tells no more
            d.set(QStringLiteral("cpu.interval"), 6.0);
            EXPECT_FALSE(d.flush());
            QApplication::processEvents();
            EXPECT_TRUE(shownBoxes().empty());
            c.resume();
            delegate.applicationWillTerminate();
            UserDefaults::resetStandardForTesting();
        }
        closeSettings();
        c.unmount();
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
    if (mountRefused)
        GTEST_SKIP() << "the full disk needs a tmpfs mount, which this machine refuses; the read-only folder passed";
}

} // namespace
