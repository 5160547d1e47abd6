// The registry: the table, the enabled keys, switching modules on and off and the "Modules" menu.

#include "FakeModule.h"
#include "TestSupport.h"
#include "app/ModuleRegistry.h"
#include "framework/ModuleManager.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The counters are static and shared by every instance, so a test reads them to see how often the
// manager built, started, stopped and destroyed modules.
struct Counting : MenubarModule {
    static inline int starts = 0, stops = 0, alive = 0;
    Counting() { ++alive; }
    ~Counting() override { --alive; }
    void start() override { ++starts; }
    void stop() override { ++stops; }
};

class ModuleManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // alive is not reset here; it rises with each construction and falls with each
        // destruction, so it counts instances that still exist.
        Counting::starts = Counting::stops = 0;
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/d.plist"));
    }
    // Three rows, one per case: a is on by default with a factory, b is off by default with a
    // factory, and c is on by default with an empty factory.
    std::vector<ModuleManager::Registration> table()
    {
        auto make = [] { return std::unique_ptr<MenubarModule>(new Counting); };
        return {{QStringLiteral("a"), QStringLiteral("Alpha"), true, make},
                {QStringLiteral("b"), QStringLiteral("Beta"), false, make},
                {QStringLiteral("c"), QStringLiteral("Gamma"), true, {}}};
    }
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
};

// Pins the real table: the order, titles and default switches of all eleven registrations.
TEST(ModuleRegistryTest, ElevenRegistrationsInOrder)
{
    struct Row { const char* id; const char* title; bool on; };
    const Row expected[] = {
        {"network", "Network Graph", true}, {"cpu", "CPU Graph", true},     {"memory", "Memory Bar", true},
        {"gpu", "GPU Bar", true},           {"audio", "Audio Spectrum", false}, {"levels", "Levels", false},
        {"musician", "Musician", false},    {"hum", "Hum Hunter", false},   {"anthropic", "Claude Usage", true},
        {"codex", "Codex Usage", true},     {"combined", "Combined", false},
    };
    const auto regs = ModuleRegistry::registrations();
    ASSERT_EQ(regs.size(), std::size(expected));
    for (size_t i = 0; i < regs.size(); ++i) {
        EXPECT_EQ(regs[i].id, QLatin1String(expected[i].id)) << i;
        EXPECT_EQ(regs[i].title, QString::fromUtf8(expected[i].title)) << i;
        EXPECT_EQ(regs[i].defaultEnabled, expected[i].on) << i;
    }
}

TEST_F(ModuleManagerTest, IsEnabledFollowsTableThenStoredBoolean)
{
    // With nothing stored, isEnabled falls back to the row's default, and to false for an id that
    // is not in the table.
    ModuleManager m(table(), *defaults);
    EXPECT_TRUE(m.isEnabled("a"));
    EXPECT_FALSE(m.isEnabled("b"));
    EXPECT_FALSE(m.isEnabled("nosuch"));
    // The platform's boolean reading of a stored value.
    const std::pair<QVariant, bool> cases[] = {
        {QVariant(false), false}, {QVariant(true), true},  {QVariant(QStringLiteral("YES")), true},
        {QVariant(QStringLiteral("no")), false}, {QVariant(qint64(2)), true}, {QVariant(qint64(0)), false},
    };
    // The same stored value is written for a known id and an unknown one, so both must read it
    // alike. For example, "YES" and qint64(2) read true, while "no" and 0 read false.
    for (const auto& [value, want] : cases) {
        defaults->set(QStringLiteral("module.b.enabled"), value);
        defaults->set(QStringLiteral("module.nosuch.enabled"), value);
        EXPECT_EQ(m.isEnabled("b"), want) << value.toString().toStdString();
        EXPECT_EQ(m.isEnabled("nosuch"), want) << value.toString().toStdString();
    }
}

TEST_F(ModuleManagerTest, LoadSwitchAndStopAll)
{
    ModuleManager m(table(), *defaults);
    // Only a is built and started: b is off by default, and c has no factory.
    m.loadEnabledModules();
    // "c" is enabled but has no factory yet: listed, not started.
    EXPECT_EQ(m.liveIds(), (std::vector<QString>{"a"}));
    EXPECT_EQ(Counting::starts, 1);

    MenubarModule* a = m.liveModule("a");
    m.setEnabled(true, "a"); // already live: key written, nothing else
    EXPECT_EQ(m.liveModule("a"), a);
    EXPECT_EQ(Counting::starts, 1);
    EXPECT_EQ(defaults->boolObject("module.a.enabled"), std::optional<bool>(true));

    // b is off by default; switching it on builds and starts a fresh Counting, the second start
    // overall.
    m.setEnabled(true, "b");
    EXPECT_EQ(Counting::starts, 2);
    // Switching a off stops it and drops it from the live modules, and writes the key as false.
    m.setEnabled(false, "a");
    EXPECT_EQ(Counting::stops, 1);
    EXPECT_EQ(m.liveModule("a"), nullptr);
    EXPECT_EQ(defaults->boolObject("module.a.enabled"), std::optional<bool>(false));

    m.setEnabled(true, "c"); // no factory: only the key
    EXPECT_EQ(m.liveModule("c"), nullptr);
    EXPECT_EQ(defaults->boolObject("module.c.enabled"), std::optional<bool>(true));

    m.setEnabled(true, "unknown"); // no registration: only the key
    EXPECT_EQ(defaults->boolObject("module.unknown.enabled"), std::optional<bool>(true));
    // Only b is live now: a was switched off, and neither c nor "unknown" built anything.
    EXPECT_EQ(m.liveIds(), (std::vector<QString>{"b"}));

    // stopAll stops b, the second stop, and the modules are destroyed, so no Counting remains.
    m.stopAll();
    EXPECT_TRUE(m.liveIds().empty());
    EXPECT_EQ(Counting::stops, 2);
    EXPECT_EQ(Counting::alive, 0);
}

TEST_F(ModuleManagerTest, ModulesMenuListsTitlesWithChecksAndToggles)
{
    ModuleManager m(table(), *defaults);
    // A stored false overrides c's default of on, so Gamma must show unchecked.
    defaults->set(QStringLiteral("module.c.enabled"), false);
    m.loadEnabledModules();
    std::unique_ptr<QMenu> menu(m.buildModulesMenu());
    EXPECT_EQ(menu->title(), QStringLiteral("Modules"));
    const auto actions = menu->actions();
    // There is one checkable action per registration, in table order, titled from the table and
    // checked from isEnabled.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Beta"));
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Gamma"));
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_FALSE(actions[1]->isChecked());
    EXPECT_FALSE(actions[2]->isChecked());
    for (QAction* a : actions)
        EXPECT_TRUE(a->isCheckable());

    actions[0]->trigger(); // untick Alpha: stopped at once, key written
    EXPECT_EQ(m.liveModule("a"), nullptr);
    EXPECT_EQ(defaults->boolObject("module.a.enabled"), std::optional<bool>(false));
    actions[1]->trigger(); // tick Beta: started
    EXPECT_NE(m.liveModule("b"), nullptr);

    // A relaunch (a new manager over the same domain) keeps Alpha off.
    m.stopAll();
    // This manager uses the same defaults object, so the keys written through the menu decide: a
    // is false, b is true and c is false.
    ModuleManager again(table(), *defaults);
    again.loadEnabledModules();
    EXPECT_EQ(again.liveIds(), (std::vector<QString>{"b"}));

    QAction stray(QStringLiteral("stray"));
    stray.setData(42); // not a string: ignored
    // toggle takes the module id from the action's data; a value that is not a string leaves every
    // module as it was.
    again.toggle(&stray);
    EXPECT_EQ(again.liveIds(), (std::vector<QString>{"b"}));
}

} // namespace
