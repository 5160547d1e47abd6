// The common status-item shell on a fake module: item, popover, click routing,
// context menu, timer rule and stop.

#include "FakeModule.h"
#include "TestSupport.h"
#include "framework/ModuleManager.h"
#include "platform/MemoryTrim.h"
#include "platform/NotificationCenter.h"
#include "platform/Popover.h"
#include "platform/StatusBar.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::resetStandardForTesting();
        GlobalSettings::resetSharedForTesting();
    }
    void TearDown() override
    {
        closeMenus();
        QApplication::processEvents();
    }
    static void closeMenus()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu*>(w) && w->isVisible())
                w->close();
    }
    zvtest::ScopedXdgHome home;
};

TEST(IntervalRule, UnusableValuesFallBack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { std::optional<double> override; double global; double want; };
    const Case cases[] = {
        {std::nullopt, 2.0, 2.0}, {0.25, 2.0, 0.25}, {0.0, 2.0, 2.0},   {-1.0, 2.0, 2.0},
        {nan, 2.0, 2.0},          {inf, 2.0, 2.0},   {std::nullopt, 0.0, 1.0}, {std::nullopt, -5.0, 1.0},
        {std::nullopt, nan, 1.0}, {nan, nan, 1.0},   {0.0, 0.0, 1.0},   {5.0, nan, 5.0},
        // Held between a tenth of a second and a day: 1e300 s once made a
        // 0 ms timer that spun, 3e6 s a negative one that never fired.
        {1e300, 2.0, 86'400.0},   {3e6, 2.0, 86'400.0}, {std::nullopt, 1e300, 86'400.0},
        {0.001, 2.0, 0.1},        {std::nullopt, 1e-9, 0.1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusItemModule::effectiveInterval(c.override, c.global), c.want)
            << (c.override ? *c.override : -999) << " / " << c.global;
}

TEST_F(ShellTest, StartCreatesItemObserversAndTimerAndStopRemovesThem)
{
    FakeModule m;
    m.start();
    ASSERT_NE(m.statusItem(), nullptr);
    EXPECT_EQ(m.statusItem()->autosaveName(), QStringLiteral("zorvat.fake"));
    EXPECT_EQ(m.statusItem()->toolTip(), QStringLiteral("Fake usage"));
    EXPECT_FALSE(m.statusItem()->image().isNull()); // start renders once
    EXPECT_EQ(m.ticks, 0);
    auto& center = NotificationCenter::defaultCenter();
    EXPECT_EQ(center.observerCount("fakeSettingsChanged"), 1);
    EXPECT_GE(center.observerCount("globalSettingsChanged"), 1);
    ASSERT_NE(m.timer(), nullptr);
    EXPECT_TRUE(m.timer()->isActive());
    EXPECT_EQ(m.timer()->interval(), 1000); // the global default
    const auto items = StatusBar::system().items();
    EXPECT_NE(std::find(items.begin(), items.end(), m.statusItem()), items.end());

    StatusItem* item = m.statusItem();
    m.stop();
    EXPECT_EQ(m.statusItem(), nullptr);
    EXPECT_EQ(m.timer(), nullptr);
    EXPECT_EQ(center.observerCount("fakeSettingsChanged"), 0);
    const auto after = StatusBar::system().items();
    EXPECT_EQ(std::find(after.begin(), after.end(), item), after.end());
}

TEST_F(ShellTest, TimerFollowsOverrideAndGlobalInterval)
{
    FakeModule plain(QStringLiteral("plain"));
    FakeModule own(QStringLiteral("own"));
    own.override_ = 0.25;
    FakeModule broken(QStringLiteral("broken"));
    broken.override_ = 0.0; // hand-edited nonsense: treated as absent
    FakeModule huge(QStringLiteral("huge"));
    huge.override_ = 1e300; // held at a day, not turned into a 0 ms timer
    FakeModule audio(QStringLiteral("audio"), Qt::blue, StatusItemModule::TimerKind::FixedRate, 24);
    for (FakeModule* m : {&plain, &own, &broken, &huge, &audio})
        m->start();
    EXPECT_EQ(plain.timer()->interval(), 1000);
    EXPECT_EQ(own.timer()->interval(), 250);
    EXPECT_EQ(broken.timer()->interval(), 1000);
    EXPECT_EQ(huge.timer()->interval(), 86'400'000);
    EXPECT_EQ(audio.timer()->interval(), 42);
    EXPECT_EQ(audio.timer()->timerType(), Qt::PreciseTimer);

    GlobalSettings::shared().setUpdateInterval(2.0);
    EXPECT_TRUE(zvtest::waitUntil([&] { return plain.timer()->interval() == 2000; }, 2s));
    EXPECT_EQ(broken.timer()->interval(), 2000);
    EXPECT_EQ(own.timer()->interval(), 250);
    EXPECT_EQ(audio.timer()->interval(), 42);

    GlobalSettings::shared().setUpdateInterval(std::nan(""));
    EXPECT_TRUE(zvtest::waitUntil([&] { return plain.timer()->interval() == 1000; }, 2s));

    // The module's own notice also restarts the timer and redraws.
    own.override_ = 0.5;
    const int images = own.images;
    NotificationCenter::defaultCenter().post("ownSettingsChanged");
    EXPECT_TRUE(zvtest::waitUntil([&] { return own.timer()->interval() == 500; }, 2s));
    EXPECT_GT(own.images, images);

    // The timer actually ticks.
    own.override_ = 0.05;
    NotificationCenter::defaultCenter().post("ownSettingsChanged");
    EXPECT_TRUE(zvtest::waitUntil([&] { return own.ticks >= 3; }, 3s));
}

// Closing popovers hands the allocator's free pages back, once for closings
// close together, and not while the popover is shown.
TEST_F(ShellTest, ClosedPopoversTrimTheHeapOnceShortlyAfter)
{
    FakeModule m;
    m.start();
    QTest::qWait(700); // a trim another test asked for has run
    const int before = MemoryTrim::trims();
    m.togglePopover();
    ASSERT_TRUE(m.detailPopover()->isShown());
    QTest::qWait(700);
    EXPECT_EQ(MemoryTrim::trims(), before);
    m.togglePopover();
    m.togglePopover();
    m.togglePopover();
    ASSERT_FALSE(m.detailPopover()->isShown());
    EXPECT_TRUE(zvtest::waitUntil([&] { return MemoryTrim::trims() > before; }, 2s));
    QTest::qWait(700);
    EXPECT_EQ(MemoryTrim::trims(), before + 1);
}

TEST_F(ShellTest, ClickRoutingAndContextMenu)
{
    ModuleManager manager({{QStringLiteral("fake"), QStringLiteral("Fake Bar"), true, {}},
                           {QStringLiteral("other"), QStringLiteral("Other Graph"), false, {}}},
                          UserDefaults::standard());
    ModuleManager::setShared(&manager);
    FakeModule m;
    m.start();
    QWidget* button = m.statusItem()->button();
    ASSERT_NE(button, nullptr);

    // Left click opens the popover (refreshing first), a second closes it.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(m.detailPopover()->isShown());
    EXPECT_EQ(m.ticks, 1);
    const QRect anchor = m.statusItem()->globalRect();
    EXPECT_EQ(m.detailPopover()->geometry().top(), anchor.bottom() + 1);
    m.togglePopover();
    EXPECT_FALSE(m.detailPopover()->isShown());

    struct Click { Qt::MouseButton button; Qt::KeyboardModifiers mods; bool menu; };
    const Click clicks[] = {
        {Qt::RightButton, Qt::NoModifier, true},
        {Qt::LeftButton, Qt::ControlModifier, true},
        {Qt::RightButton, Qt::ShiftModifier, true},
        {Qt::LeftButton, Qt::ShiftModifier, false},
    };
    for (const Click& c : clicks) {
        QTest::mouseClick(button, c.button, c.mods);
        QMenu* menu = m.openMenu();
        EXPECT_EQ(menu != nullptr && menu->isVisible(), c.menu) << int(c.button) << " " << int(c.mods);
        EXPECT_EQ(m.detailPopover()->isShown(), !c.menu);
        if (menu)
            menu->close();
        if (m.detailPopover()->isShown())
            m.detailPopover()->performClose();
        QApplication::processEvents();
        // After the menu closes, the next left click opens the popover.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(m.detailPopover()->isShown());
        m.detailPopover()->performClose();
    }

    QTest::mouseClick(button, Qt::RightButton);
    QMenu* menu = m.openMenu();
    ASSERT_NE(menu, nullptr);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Fake Settings…"));
    EXPECT_TRUE(actions[0]->shortcut().isEmpty());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Modules"));
    ASSERT_NE(actions[2]->menu(), nullptr);
    const auto modules = actions[2]->menu()->actions();
    ASSERT_EQ(modules.size(), 2);
    EXPECT_EQ(modules[0]->text(), QStringLiteral("Fake Bar"));
    EXPECT_TRUE(modules[0]->isChecked());
    EXPECT_FALSE(modules[1]->isChecked());
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->text(), QStringLiteral("Quit ZorVat"));
    EXPECT_EQ(actions[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    menu->close();

    // Without a module manager the "Modules" entry has no submenu.
    ModuleManager::setShared(nullptr);
    QTest::mouseClick(button, Qt::RightButton);
    ASSERT_NE(m.openMenu(), nullptr);
    EXPECT_EQ(m.openMenu()->actions()[2]->menu(), nullptr);
    m.openMenu()->close();
    m.stop();
}

TEST_F(ShellTest, UntickingItselfFromItsOwnMenuStopsIt)
{
    ModuleManager manager({{QStringLiteral("self"), QStringLiteral("Self"), true,
                            [] { return std::unique_ptr<MenubarModule>(new FakeModule(QStringLiteral("self"))); }}},
                          UserDefaults::standard());
    ModuleManager::setShared(&manager);
    manager.loadEnabledModules();
    auto* m = dynamic_cast<FakeModule*>(manager.liveModule("self"));
    ASSERT_NE(m, nullptr);
    QPointer<FakeModule> guard(m);
    QTest::mouseClick(m->statusItem()->button(), Qt::RightButton);
    ASSERT_NE(m->openMenu(), nullptr);
    QAction* self = m->openMenu()->actions()[2]->menu()->actions()[0];
    self->trigger();
    EXPECT_EQ(manager.liveModule("self"), nullptr);
    EXPECT_EQ(UserDefaults::standard().boolObject("module.self.enabled"), std::optional<bool>(false));
    closeMenus();
    EXPECT_FALSE(guard.isNull()); // not deleted under the menu that is delivering the action
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    for (StatusItem* item : StatusBar::system().items())
        EXPECT_NE(item->autosaveName(), QStringLiteral("zorvat.self"));
    ModuleManager::setShared(nullptr);
}

TEST_F(ShellTest, EmbeddedInstanceHasNoItemAndAnnouncesImages)
{
    FakeModule m;
    int announced = 0;
    m.setOnImageChanged([&] { ++announced; });
    m.startEmbedded();
    EXPECT_TRUE(m.embedded());
    EXPECT_EQ(m.statusItem(), nullptr);
    EXPECT_EQ(announced, 1); // the first render
    m.render();
    EXPECT_EQ(announced, 2);
    // Clicks, popover and menu need a status item.
    m.togglePopover();
    m.showMenu();
    EXPECT_FALSE(m.detailPopover()->isShown());
    EXPECT_EQ(m.openMenu(), nullptr);
    m.stopEmbedded();
    EXPECT_EQ(m.timer(), nullptr);
}

} // namespace

// However many items there are, the strip stays on its screen: the cells that
// do not fit are hidden from the left (the items added last), the ones on the
// right still take clicks and open their menu with "Quit ZorVat", and hidden
// cells come back when room is made.
TEST_F(ShellTest, StripNeverOutgrowsItsScreenAndHidesItemsFromTheLeft)
{
    StatusBar& bar = StatusBar::system();
    FakeModule m;
    m.start();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->geometry();
    QImage image(40, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    std::vector<StatusItem*> fillers;
    for (int i = 0; i < 10000; ++i) {
        StatusItem* item = bar.statusItem(QStringLiteral("filler.%1").arg(i));
        item->setImage(image, true);
        fillers.push_back(item);
    }
    QApplication::processEvents();

    // The hidden items, left of every shown one; the shown ones fill the strip,
    // which lies on the screen at its right edge, and the next would not fit.
    const auto hiddenItems = [&] {
        const QRect strip = bar.window()->geometry();
        EXPECT_TRUE(area.contains(strip)) << strip.x() << "," << strip.width();
        EXPECT_EQ(strip.right(), area.right());
        std::vector<StatusItem*> hidden;
        int width = 0;
        for (StatusItem* item : bar.items()) {
            if (!item->button()->isVisible()) {
                hidden.push_back(item);
                continue;
            }
            EXPECT_TRUE(hidden.empty()) << "shown left of a hidden cell: " << item->autosaveName().toStdString();
            EXPECT_TRUE(strip.contains(item->globalRect())) << item->autosaveName().toStdString();
            width += item->length();
        }
        EXPECT_EQ(width, strip.width());
        if (!hidden.empty()) {
            EXPECT_GT(width + hidden.front()->length(), area.width());
        }
        return hidden;
    };
    const std::vector<StatusItem*> hidden = hiddenItems();
    ASSERT_GT(hidden.size(), 9000u);
    EXPECT_EQ(hidden.back(), fillers.back());
    EXPECT_TRUE(fillers.front()->button()->isVisible());

    // The module's cell is where the strip says, and its menu reaches Quit.
    StatusItem* item = m.statusItem();
    ASSERT_TRUE(item->button()->isVisible());
    EXPECT_EQ(bar.itemAt(item->globalRect().center()), item);
    QTest::mouseClick(item->button(), Qt::RightButton);
    QMenu* menu = m.openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().back()->text(), QStringLiteral("Quit ZorVat"));
    menu->close();

    // Five cells of the same width go: the first five hidden come back.
    for (int i = 0; i < 5; ++i)
        bar.removeStatusItem(fillers[std::size_t(i)]);
    const std::vector<StatusItem*> after = hiddenItems();
    EXPECT_EQ(after.size(), hidden.size() - 5);
    EXPECT_EQ(after.front(), hidden[5]);
    // Few enough to fit: nothing hidden.
    for (std::size_t i = fillers.size() - 1; i >= 15; --i)
        bar.removeStatusItem(fillers[i]);
    EXPECT_TRUE(hiddenItems().empty());
    for (std::size_t i = 5; i < 15; ++i)
        bar.removeStatusItem(fillers[i]);
    QApplication::processEvents();
    m.stop();
}
