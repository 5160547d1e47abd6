// Start-up order, the Dock-icon rule and termination, in process.

#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "app/DockIcon.h"
#include "app/SettingsWindowController.h"
#include "framework/ModuleManager.h"
#include "platform/ActivationPolicy.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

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

} // namespace
