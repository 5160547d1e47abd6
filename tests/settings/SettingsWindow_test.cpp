// The settings window: its catalog, sidebar, selection, module switches and
// the Dock-icon rule while it is open.

#include "PaneTestSupport.h"
#include "TestSupport.h"

#include "app/SettingsCatalog.h"
#include "app/SettingsRootView.h"
#include "app/SettingsWindowController.h"
#include "framework/MenubarModule.h"
#include "framework/ModuleManager.h"
#include "platform/ActivationPolicy.h"
#include "platform/Symbols.h"
#include "settings/GlobalSettingsView.h"
#include "settings/ToggleSwitch.h"
#include "system/CPUSettingsView.h"
#include "system/MemorySettingsView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QScrollArea>
#include <QSplitter>

#include <cstdio>
#include <map>

namespace {

// Counts starts and stops per module id.
std::map<QString, int> starts, stops;

// Counts each start and stop per id in file-level maps. The maps outlive single tests, so checks
// compare against snapshots.
class CountingModule : public MenubarModule {
public:
    explicit CountingModule(QString id) : id_(std::move(id)) {}
    void start() override { ++starts[id_]; }
    void stop() override { ++stops[id_]; }

private:
    QString id_;
};

// One id per module row of the catalog. "audio" alone is registered as off by default.
const QStringList moduleIds{"network", "cpu", "memory", "gpu", "audio", "levels",
                            "musician", "hum", "anthropic", "codex", "combined"};

// Each registration gives the id, a display name of the id plus " module", whether the module is
// on by default, and a factory that builds a CountingModule.
std::vector<ModuleManager::Registration> registry()
{
    std::vector<ModuleManager::Registration> list;
    for (const QString& id : moduleIds)
        list.push_back({id, id + QStringLiteral(" module"), id != QStringLiteral("audio"),
                        [id] { return std::make_unique<CountingModule>(id); }});
    return list;
}

// The window lives for the rest of the process, so the suite shares one
// defaults domain and one module manager.
class SettingsWindowTest : public ::testing::Test {
protected:
    // Runs once for the suite, in this order: a private XDG home, fresh standard defaults and
    // shared global settings, then the manager, registered as shared and loading the enabled
    // modules.
    static void SetUpTestSuite()
    {
        home = new zvtest::ScopedXdgHome;
        UserDefaults::resetStandardForTesting();
        GlobalSettings::resetSharedForTesting();
        manager = new ModuleManager(registry(), UserDefaults::standard());
        ModuleManager::setShared(manager);
        manager->loadEnabledModules();
    }
    // Closes the window, then unregisters and deletes the manager and the home, reversing the
    // setup.
    static void TearDownTestSuite()
    {
        if (QWidget* w = controller().window())
            w->close();
        ModuleManager::setShared(nullptr);
        delete manager;
        manager = nullptr;
        delete home;
        home = nullptr;
    }
    // Each test starts with app.showDock false, whatever an earlier test stored in the shared
    // domain.
    void SetUp() override { UserDefaults::standard().set(QStringLiteral("app.showDock"), false); }
    void TearDown() override
    {
        if (QWidget* w = controller().window())
            w->close();
        // Lets the close finish before the next test opens the window again.
        QApplication::processEvents();
    }

    static SettingsWindowController& controller() { return SettingsWindowController::shared(); }
    static SettingsRootView* root() { return controller().rootView(); }
    // Reads each selected item's id through idRole; headings and gaps carry an empty id.
    static QStringList selectedIds()
    {
        QStringList ids;
        for (QListWidgetItem* item : root()->sidebar()->selectedItems())
            ids << item->data(SettingsRootView::idRole).toString();
        return ids;
    }
    // Finds a modules-menu action by the id in its data; returns nullptr when there is none.
    static QAction* menuItem(QMenu* menu, const QString& id)
    {
        for (QAction* a : menu->actions())
            if (a->data().toString() == id)
                return a;
        return nullptr;
    }

    static inline zvtest::ScopedXdgHome* home = nullptr;
    static inline ModuleManager* manager = nullptr;
};

TEST(SettingsCatalogTest, ThirteenPanelsInFiveGroupsWithTitlesAndSymbols)
{
    struct Row {
        const char *group, *header, *id, *title, *symbol;
    };
    const Row expected[] = {
        {"g.app", nullptr, "general", "General", "gearshape"},
        {"g.app", nullptr, "global", "Global Settings", "paintpalette"},
        {"g.hardware", "Hardware", "network", "Network", "network"},
        {"g.hardware", "Hardware", "cpu", "CPU", "cpu"},
        {"g.hardware", "Hardware", "memory", "Memory", "memorychip"},
        {"g.hardware", "Hardware", "gpu", "GPU", "cpu.fill"},
        {"g.audio", "Audio", "audio", "Spectrum", "waveform"},
        {"g.audio", "Audio", "levels", "Levels", "speaker.wave.2"},
        {"g.audio", "Audio", "musician", "Musician", "tuningfork"},
        {"g.audio", "Audio", "hum", "Hum Hunter", "waveform.path"},
        {"g.ai", "AI", "anthropic", "Claude", "sparkles"},
        {"g.ai", "AI", "codex", "Codex", "chevron.left.forwardslash.chevron.right"},
        {"g.combined", nullptr, "combined", "Combined", "rectangle.3.group"},
    };
    // Asserted, so the loop below never indexes past either list.
    const auto entries = SettingsCatalog::entries();
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const Row& r = expected[i];
        SCOPED_TRACE(r.id);
        EXPECT_STREQ(e.groupId, r.group);
        EXPECT_EQ(e.header ? QString::fromLatin1(e.header) : QString(), r.header ? QString::fromLatin1(r.header) : QString());
        EXPECT_STREQ(e.id, r.id);
        EXPECT_STREQ(e.title, r.title);
        EXPECT_STREQ(e.symbol, r.symbol);
        // Every symbol name must resolve to an icon.
        EXPECT_FALSE(Symbols::icon(QString::fromLatin1(e.symbol)).isNull());
        // Exactly the four audio panels are marked as using the microphone.
        EXPECT_EQ(e.usesMic, QStringList({"audio", "levels", "musician", "hum"}).contains(QString::fromLatin1(e.id)));
    }
}

TEST_F(SettingsWindowTest, FirstOpenShowsGeneralInATitledFixedWindowWithTheSidebarInOrder)
{
    // With no panel requested, a first open selects "general".
    controller().show(std::nullopt);
    QWidget* window = controller().window();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(root(), nullptr);
    EXPECT_TRUE(controller().isOpen());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZorVat Settings"));
    EXPECT_EQ(window->size(), QSize(640, 560));
    // Equal minimum and maximum sizes keep the window from being resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // not resizable
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(root()->selection(), std::optional<QString>(QStringLiteral("general")));
    EXPECT_EQ(selectedIds(), QStringList{"general"});

    // Headings are "#" + text, the gap between unheaded groups "-", rows their
    // id, with "+" when the row has a switch.
    QStringList sidebar;
    QListWidget* list = root()->sidebar();
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        const QString id = item->data(SettingsRootView::idRole).toString();
        // An item with no id cannot be a panel: with text it is a group heading, without text it
        // is the gap.
        if (id.isEmpty())
            sidebar << (item->text().isEmpty() ? QStringLiteral("-") : QStringLiteral("#") + item->text());
        else
            sidebar << id + (root()->switchFor(id) ? QStringLiteral("+") : QString());
    }
    // "general" and "global" are not modules, so they have no switch.
    EXPECT_EQ(sidebar, (QStringList{"general", "global", "#Hardware", "network+", "cpu+", "memory+", "gpu+",
                                    "#Audio", "audio+", "levels+", "musician+", "hum+", "#AI", "anthropic+",
                                    "codex+", "-", "combined+"}));

    // Panes that exist are built on their settings objects; a row without a
    // pane shows an empty detail area.
    for (const SettingsCatalog::Entry& e : SettingsCatalog::entries()) {
        // Every entry can be selected without the placeholder. A pane exists exactly when the
        // catalog entry has one.
        root()->select(QString::fromLatin1(e.id));
        SCOPED_TRACE(e.id);
        EXPECT_FALSE(root()->showsPlaceholder());
        EXPECT_EQ(root()->currentPane() != nullptr, e.pane != nullptr);
    }
    const std::pair<const char*, const char*> panes[] = {
        {"global", "GlobalSettingsView"}, {"cpu", "CPUSettingsView"}, {"memory", "MemorySettingsView"},
        {"anthropic", "AnthropicSettingsView"}, {"codex", "CodexSettingsView"}};
    for (const auto& [id, className] : panes) {
        root()->select(QString::fromLatin1(id));
        ASSERT_NE(root()->currentPane(), nullptr) << id;
        // The meta-object class name confirms which view was built.
        EXPECT_STREQ(root()->currentPane()->metaObject()->className(), className);
    }
}

TEST_F(SettingsWindowTest, ShowSelectsTheRequestedPanelWhetherOpenOrClosed)
{
    controller().show(QStringLiteral("network"));
    QWidget* window = controller().window();
    EXPECT_EQ(selectedIds(), QStringList{"network"});

    // show() on an open window reuses it and only moves the selection.
    controller().show(QStringLiteral("cpu")); // while showing "Network"
    EXPECT_EQ(controller().window(), window);
    EXPECT_EQ(selectedIds(), QStringList{"cpu"});
    EXPECT_TRUE(qobject_cast<CPUSettingsView*>(root()->currentPane()));

    window->close();
    EXPECT_FALSE(window->isVisible());
    // Closing only hides the window; the next show() returns the same window object.
    controller().show(QStringLiteral("memory")); // after closing: the same window comes back
    EXPECT_EQ(controller().window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(selectedIds(), QStringList{"memory"});

    // With no panel requested, the last selection is kept rather than reset to "general".
    controller().show(std::nullopt); // keeps the panel selected last
    EXPECT_EQ(selectedIds(), QStringList{"memory"});
    EXPECT_TRUE(qobject_cast<MemorySettingsView*>(root()->currentPane()));

    // An unknown id clears the selection and shows the placeholder text.
    controller().show(QStringLiteral("no-such-panel"));
    EXPECT_TRUE(selectedIds().isEmpty());
    EXPECT_TRUE(root()->showsPlaceholder());
    EXPECT_EQ(root()->placeholder()->text(), QStringLiteral("Select a section"));
}

TEST_F(SettingsWindowTest, ApplicationIsRegularExactlyWhileTheWindowIsOpen)
{
    struct Case {
        bool showDock;
        ActivationPolicyKind open, closed;
    };
    // With showDock false the policy is Regular only while the window is open and Accessory after
    // closing. With showDock true it stays Regular.
    const Case cases[] = {{false, ActivationPolicyKind::Regular, ActivationPolicyKind::Accessory},
                          {true, ActivationPolicyKind::Regular, ActivationPolicyKind::Regular}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showDock);
        // Set before opening, so each case starts from its own value.
        UserDefaults::standard().set(QStringLiteral("app.showDock"), c.showDock);
        controller().show(QStringLiteral("global"));
        EXPECT_TRUE(controller().isOpen());
        EXPECT_EQ(ActivationPolicy::shared().current(), c.open);
        controller().window()->close();
        EXPECT_FALSE(controller().isOpen());
        EXPECT_EQ(ActivationPolicy::shared().current(), c.closed);
    }
}

TEST_F(SettingsWindowTest, SidebarSwitchStartsAndStopsTheModuleAndAgreesWithTheModulesMenu)
{
    controller().show(QStringLiteral("cpu"));
    ToggleSwitch* cpu = root()->switchFor(QStringLiteral("cpu"));
    ASSERT_NE(cpu, nullptr);
    EXPECT_TRUE(cpu->isChecked());
    EXPECT_TRUE(root()->rowEnabled(QStringLiteral("cpu")));
    // Off because "audio" is registered as off by default; its row shows as not enabled.
    EXPECT_FALSE(root()->switchFor(QStringLiteral("audio"))->isChecked()); // off by default
    EXPECT_FALSE(root()->rowEnabled(QStringLiteral("audio")));
    // A row that is not a module stays enabled.
    EXPECT_TRUE(root()->rowEnabled(QStringLiteral("general")));

    // Snapshot, because the counters keep counts from suite setup and earlier tests.
    const int stopped = stops["cpu"], started = starts["cpu"];
    // Switching off stops the module, drops its live instance, stores false under
    // module.cpu.enabled and disables the row. A modules menu built afterwards agrees.
    cpu->click();
    EXPECT_EQ(stops["cpu"], stopped + 1);
    EXPECT_EQ(manager->liveModule(QStringLiteral("cpu")), nullptr);
    EXPECT_EQ(UserDefaults::standard().boolObject("module.cpu.enabled"), std::optional<bool>(false));
    EXPECT_FALSE(root()->rowEnabled(QStringLiteral("cpu")));
    // The test owns each menu it builds, so it is released when replaced or at the end.
    std::unique_ptr<QMenu> menu(manager->buildModulesMenu());
    EXPECT_FALSE(menuItem(menu.get(), QStringLiteral("cpu"))->isChecked());

    cpu->click();
    EXPECT_EQ(starts["cpu"], started + 1);
    EXPECT_NE(manager->liveModule(QStringLiteral("cpu")), nullptr);
    EXPECT_EQ(UserDefaults::standard().boolObject("module.cpu.enabled"), std::optional<bool>(true));
    EXPECT_TRUE(root()->rowEnabled(QStringLiteral("cpu")));
    menu.reset(manager->buildModulesMenu());
    EXPECT_TRUE(menuItem(menu.get(), QStringLiteral("cpu"))->isChecked());

    // A module switched from the "Modules" menu shows its state once the window shows again.
    ToggleSwitch* gpu = root()->switchFor(QStringLiteral("gpu"));
    ASSERT_TRUE(gpu->isChecked());
    // Toggled from the menu while the window is open. The sidebar switch only shows the new state
    // after the window is shown again, hence the close and reopen.
    manager->toggle(menuItem(menu.get(), QStringLiteral("gpu")));
    EXPECT_EQ(manager->liveModule(QStringLiteral("gpu")), nullptr);
    controller().window()->close();
    controller().show(std::nullopt);
    EXPECT_FALSE(gpu->isChecked());
    EXPECT_FALSE(root()->rowEnabled(QStringLiteral("gpu")));
    // Switched back on, so gpu ends up enabled, as it was for the tests that follow.
    gpu->click();
    EXPECT_NE(manager->liveModule(QStringLiteral("gpu")), nullptr);
}

// What a widget shows, to name it in a failure.
QString describe(const QWidget* w)
{
    // Class name, object name, accessible name and up to 40 characters of any label or button
    // text, to name a widget in a failure message.
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    return QString::fromLatin1(w->metaObject()->className()) + " '" + w->objectName() + "' '" + w->accessibleName()
           + "' '" + text.left(40) + "'";
}

// Run in a child at each device-pixel ratio (below): every pane of the
// catalog, with every optional row shown, fits the detail area of the
// window, and its content ends the same distance from the right edge as the
// others'.
TEST_F(SettingsWindowTest, DISABLED_EveryPaneFitsTheDetailAreaAtThisScale)
{
    // The family pinned, the size the application's own.
    QFont font = QApplication::font();
    // Only the family is pinned, so widths depend on the scale and the application's own font
    // size.
    font.setFamily(QStringLiteral("DejaVu Sans"));
    QApplication::setFont(font);
    controller().show(QStringLiteral("general"));
    ASSERT_NE(root(), nullptr);
    // The parent test looks for this line to confirm which ratio the child actually ran at.
    std::printf("device-pixel ratio %g\n", controller().window()->devicePixelRatioF());
    std::printf("font %s, %g points\n", qPrintable(font.family()), font.pointSizeF());
    // The right margin of the first pane, which every later pane must repeat.
    std::optional<int> firstMargin;
    for (const SettingsCatalog::Entry& e : SettingsCatalog::entries()) {
        SCOPED_TRACE(e.id);
        root()->select(QString::fromLatin1(e.id));
        QWidget* pane = root()->currentPane();
        ASSERT_NE(pane, nullptr);
        // The pane's grandparent must be the scroll area holding the detail area.
        auto* scroll = qobject_cast<QScrollArea*>(pane->parentWidget()->parentWidget());
        ASSERT_NE(scroll, nullptr);
        QWidget* viewport = scroll->viewport();

        // Rows stack, so with every row shown the pane is as wide as it gets.
        QList<QWidget*> shown;
        // Hidden rows are shown so the widest layout is measured, and remembered so they can be
        // hidden again.
        for (FormSection* section : pane->findChildren<FormSection*>())
            for (QWidget* row : section->rows())
                if (row->isHidden()) {
                    row->show();
                    shown << row;
                }
        // Several event rounds let the relayout settle before measuring.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();

        const int room = viewport->width();
        EXPECT_LE(pane->minimumSizeHint().width(), room);
        EXPECT_LE(pane->width(), room);
        QStringList cut;
        // A visible child is cut when its right edge, mapped into the viewport, lies past the
        // viewport's width.
        for (QWidget* w : pane->findChildren<QWidget*>())
            if (w->isVisible() && !w->isWindow() && w->mapTo(viewport, QPoint(w->width(), 0)).x() > room)
                cut << describe(w);
        EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
        // The sections' boxes end where the others' do.
        int right = 0;
        for (FormSection* section : pane->findChildren<FormSection*>())
            if (section->isVisible())
                right = std::max(right, section->mapTo(viewport, QPoint(section->width(), 0)).x());
        // Margin is the room minus the rightmost section edge; for example a 400-pixel room and an
        // edge at 380 give 20.
        const int margin = room - right;
        if (!firstMargin)
            firstMargin = margin;
        EXPECT_EQ(margin, *firstMargin);
        std::printf("%s: minimum width %d, detail area %d, right margin %d\n", e.id, pane->minimumSizeHint().width(),
                    room, margin);

        // Rows shown only for measuring are hidden again.
        for (QWidget* row : shown)
            row->hide();
    }
    // Flushed so the parent process reads every printed line.
    std::fflush(stdout);
}

TEST(SettingsPaneFitTest, EveryPaneFitsTheDetailAreaAtDevicePixelRatiosOneAndTwo)
{
    // Each scale runs in a child process, because QT_SCALE_FACTOR is read from the environment
    // when the application starts.
    for (const QString scale : {QStringLiteral("1"), QStringLiteral("2")}) {
        SCOPED_TRACE(scale.toStdString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Reruns this same binary with only the scale test selected. The DISABLED_ prefix keeps
        // that test out of normal runs, so the extra flag is needed.
        child.start(QStringLiteral("/proc/self/exe"),
                    {QStringLiteral("--gtest_filter=SettingsWindowTest.DISABLED_EveryPaneFitsTheDetailAreaAtThisScale"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        // Waits up to 180 seconds. On a timeout the child is killed and given 5 more seconds, and
        // the checks below then fail.
        const bool finished = child.waitForFinished(180000);
        if (!finished) {
            child.kill();
            child.waitForFinished(5000);
        }
        // The channels are merged, so this holds both the test output and the printed lines.
        const QString out = QString::fromUtf8(child.readAll());
        EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
            << out.toStdString();
        // Confirms the child really ran at the requested ratio.
        EXPECT_TRUE(out.contains(QStringLiteral("device-pixel ratio ") + scale + QLatin1Char('\n')))
            << out.toStdString();
        // Also requires that exactly one test passed, so a filter matching nothing cannot pass.
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test."))) << out.toStdString();
    }
}

TEST(SettingsRootViewTest, EmptyCatalogShowsSelectASection)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.plist"));
    ModuleManager manager({}, defaults);
    // With no groups there is nothing to select, so the placeholder shows and there is no
    // selection.
    SettingsRootView empty({}, &manager, std::nullopt);
    EXPECT_TRUE(empty.showsPlaceholder());
    EXPECT_FALSE(empty.selection().has_value());

    // Only the first group is searched for the first panel.
    std::vector<SettingsGroup> groups(2);
    // The only panel is in the second group. Because the first group is empty, nothing is selected
    // at first.
    groups[1].panels.push_back(SettingsPanel{QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("cpu"), nullptr});
    SettingsRootView firstEmpty(std::move(groups), &manager, std::nullopt);
    EXPECT_TRUE(firstEmpty.showsPlaceholder());
    firstEmpty.select(QStringLiteral("x"));
    EXPECT_FALSE(firstEmpty.showsPlaceholder());
    // "x" is not in the empty manager's registry, so its row has no switch.
    EXPECT_EQ(firstEmpty.switchFor(QStringLiteral("x")), nullptr); // not a module of this registry
}

// On the selected row the switch sits on the selection colour: "on" must
// still be told from "off", by the track, not only by where the knob is.
TEST(SettingsRootViewTest, SwitchOnASelectedRowShowsItsStateOnTheSelectionColour)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.plist"));
    // The counting registry gives both cpu and memory rows a switch.
    ModuleManager manager(registry(), defaults);
    std::vector<SettingsGroup> groups(1);
    for (const char* id : {"cpu", "memory"})
        groups[0].panels.push_back(SettingsPanel{QString::fromLatin1(id), QString::fromLatin1(id),
                                                 QStringLiteral("cpu"), nullptr});
    // Opens with "cpu" selected, so its switch sits on the selection colour.
    SettingsRootView view(std::move(groups), &manager, QStringLiteral("cpu"));
    view.resize(640, 520);
    view.show();
    QApplication::processEvents();
    ToggleSwitch* toggle = view.switchFor(QStringLiteral("cpu"));
    ASSERT_NE(toggle, nullptr);
    // Precondition: the cpu row really is the selected one.
    ASSERT_TRUE(view.sidebar()->selectedItems().value(0)
                && view.sidebar()->selectedItems()[0]->data(SettingsRootView::idRole) == QStringLiteral("cpu"));

    // The row as drawn: the list's selection background with the switch on it.
    // The track shows left of the knob when on, right of it when off; the
    // background shows just left of the switch.
    struct Look {
        QColor track, background;
    };
    // Sets the switch state, grabs the sidebar viewport, and samples the track on the switch's
    // centre line. It reads a quarter of the width in when on, three quarters when off, and the
    // background 4 pixels left of the switch. For a 40-pixel switch at x = 200: 210 when on, 230
    // when off, 196 for the background.
    const auto look = [&](bool on) {
        if (toggle->isChecked() != on)
            toggle->click();
        QApplication::processEvents();
        QWidget* viewport = view.sidebar()->viewport();
        const QImage image = viewport->grab().toImage();
        const QRect r(toggle->mapTo(viewport, QPoint(0, 0)), toggle->size());
        const int y = r.center().y();
        const int x = on ? r.left() + r.width() / 4 : r.left() + r.width() * 3 / 4;
        return Look{image.pixelColor(x, y), image.pixelColor(r.left() - 4, y)};
    };
    // Sum of the absolute RGB differences, from 0 to 765.
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const Look on = look(true), off = look(false);
    SCOPED_TRACE(on.track.name().toStdString() + " " + off.track.name().toStdString() + " on "
                 + on.background.name().toStdString());
    // Thresholds: 120 between the on track and the selection, 60 between the off track and the
    // selection, and 120 between the two tracks.
    EXPECT_GT(distance(on.track, on.background), 120);  // the "on" track stands out from the selection
    EXPECT_GT(distance(off.track, off.background), 60); // and so does the "off" one
    EXPECT_GT(distance(on.track, off.track), 120);      // and the two differ

    // Off the selected row the switch keeps its usual colours.
    ToggleSwitch* other = view.switchFor(QStringLiteral("memory"));
    // onSelection follows the selected row, moving from cpu to memory when the selection does.
    EXPECT_FALSE(other->onSelection());
    EXPECT_TRUE(toggle->onSelection());
    view.select(QStringLiteral("memory"));
    EXPECT_TRUE(other->onSelection());
    EXPECT_FALSE(toggle->onSelection());
}

// However far the splitter is dragged, and with a larger desktop font too,
// every sidebar switch stays whole inside the sidebar.
TEST(SettingsRootViewTest, SidebarSwitchesStayWholeWhereverTheSplitterIsDragged)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.plist"));
    ModuleManager manager(registry(), defaults);
    const QFont usual = QApplication::font();
    // Repeated with the font enlarged by 1.4.
    for (const double scale : {1.0, 1.4}) {
        SCOPED_TRACE(scale);
        QFont font = usual;
        font.setPointSizeF(usual.pointSizeF() * scale);
        QApplication::setFont(font);
        // The full catalog, opened at "hum".
        SettingsRootView view(SettingsCatalog::groups(), &manager, QStringLiteral("hum"));
        view.resize(640, 560);
        view.show();
        QApplication::processEvents();
        auto* split = view.findChild<QSplitter*>();
        ASSERT_NE(split, nullptr);
        // Drags the splitter to both extremes, giving all the room first to the detail area, then
        // to the sidebar.
        for (const QList<int> sizes : {QList<int>{0, 10000}, QList<int>{10000, 0}}) {
            split->setSizes(sizes);
            QApplication::processEvents();
            QWidget* viewport = view.sidebar()->viewport();
            // The sidebar stays between 200 pixels and 260, or its own minimum width if that is
            // larger.
            EXPECT_GE(view.sidebar()->width(), 200);
            EXPECT_LE(view.sidebar()->width(), std::max(260, view.sidebar()->minimumWidth()));
            for (const char* id : {"network", "cpu", "memory", "gpu", "audio", "levels", "musician", "hum",
                                   "anthropic", "codex", "combined"}) {
                ToggleSwitch* toggle = view.switchFor(QString::fromLatin1(id));
                ASSERT_NE(toggle, nullptr) << id;
                const QRect r(toggle->mapTo(viewport, QPoint(0, 0)), toggle->size());
                // Each module switch must lie wholly inside the sidebar's viewport.
                EXPECT_TRUE(viewport->rect().contains(r))
                    << id << " at " << r.x() << ".." << r.right() << " in a sidebar " << viewport->width() << " wide";
            }
        }
    }
    // Restores the application font for later tests.
    QApplication::setFont(usual);
}

} // namespace
