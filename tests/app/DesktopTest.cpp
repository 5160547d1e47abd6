// The strip, the popovers and the settings window on a real desktop: each
// scenario runs in a child of this executable on the X display, under a
// window manager (openbox) that the parent starts, and is driven by xdotool's
// key presses and clicks. Screenshots land in <build>/tests/app-screens/.

#include "DesktopTestSupport.h"
#include "TestSupport.h"
#include "app/FirstRunDefaults.h"
#include "app/ModuleRegistry.h"
#include "app/SettingsRootView.h"
#include "app/SettingsWindowController.h"
#include "framework/ModuleManager.h"
#include "framework/StatusItemModule.h"
#include "network/NetworkPopover.h"
#include "network/NetworkPopoverRows.h"
#include "network/NetworkSettings.h"
#include "network/NetworkViewModel.h"
#include "platform/ActivationPolicy.h"
#include "platform/Popover.h"
#include "platform/StatusBar.h"
#include "platform/StatusItem.h"
#include "platform/SystemColors.h"
#include "platform/UserDefaults.h"
#include "platform/X11Window.h"
#include "settings/AppearanceOverrideSection.h"
#include "settings/ColorWell.h"
#include "settings/GlobalSettings.h"
#include "settings/HexColorPicker.h"
#include "settings/ToggleSwitch.h"
#include "system/CPUSettings.h"

#include <QApplication>
#include <QColorDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using namespace zvtest::desktop;

#define ZV_ON_DISPLAY_ONLY()                                                       \
    do {                                                                           \
        if (!qEnvironmentVariableIsSet("ZV_ON_DISPLAY"))                           \
            GTEST_SKIP() << "runs in a child on the X display (Desktop.* start it)"; \
    } while (0)

void xdotool(const QStringList& args) { run(QStringLiteral("xdotool"), args); }
void key(const QString& keys) { xdotool({"key", keys}); }
void moveTo(QPoint p) { xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())}); }
void clickAt(QPoint p, const QString& button = QStringLiteral("1"))
{
    xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", button});
}
void settle(std::chrono::milliseconds ms) { zvtest::waitUntil([] { return false; }, ms); }
QPoint centreOf(const QRect& r) { return r.center(); }
QPoint centreOf(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }
QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// What the screen shows in r (global coordinates, logical pixels).
QImage onScreen(const QRect& r)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

void screenshot(const QString& name)
{
    run(QStringLiteral("import"), {"-window", "root", screens("app") + "/" + name});
}

double luminance(QColor c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor over(QColor top, QColor bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Runs the event loop until the application quits (0) or 5 s pass (7),
// pressing `keys` once the loop runs.
int quitByKeys(const QString& keys)
{
    QTimer::singleShot(300, [keys] { key(keys); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
    return QApplication::exec();
}

StatusItemModule* live(ModuleManager& manager, const char* id)
{
    return dynamic_cast<StatusItemModule*>(manager.liveModule(QString::fromLatin1(id)));
}

// ---- scenarios, run in the child ----

// The first-run strip: a dark panel that the white labels read on, a tooltip
// per cell, one click to switch popovers, framed popovers, and Ctrl+Q from an
// open item menu.
TEST(OnDisplay, DISABLED_Strip)
{
    ZV_ON_DISPLAY_ONLY();
    FirstRunDefaults::apply();
    ModuleManager manager(ModuleRegistry::registrations(), UserDefaults::standard());
    ModuleManager::setShared(&manager);
    manager.loadEnabledModules();
    StatusItemModule* cpu = live(manager, "cpu");
    StatusItemModule* memory = live(manager, "memory");
    StatusItemModule* network = live(manager, "network");
    ASSERT_TRUE(cpu && memory && network);
    ASSERT_TRUE(zvtest::waitUntil([&] { return cpu->statusItem()->button()->isVisible(); }, 5s));
    settle(1500ms); // the first samples
    screenshot(QStringLiteral("desktop-strip.png"));

    // 1. A near-black panel whatever the palette, and the label white on it.
    EXPECT_EQ(StatusBar::effectiveAppearance(), Appearance::Dark);
    const QRect cpuCell = cpu->statusItem()->globalRect();
    const QImage cell = onScreen(cpuCell);
    const QColor panel(cell.pixel(1, cell.height() / 2)); // the cell's padding
    EXPECT_TRUE(near(panel, StatusBar::panelColor(), 2)) << panel.name().toStdString();
    double brightest = 0;
    for (int y = cell.height() / 2; y < cell.height(); ++y) // the label's row under the graphic
        for (int x = 0; x < cell.width(); ++x)
            brightest = std::max(brightest, luminance(QColor(cell.pixel(x, y))));
    EXPECT_GT((brightest + 0.05) / (luminance(panel) + 0.05), 7.0) << "the label does not stand out";

    // 2. Each cell shows its module's tooltip.
    for (StatusItemModule* m : {cpu, memory, network}) {
        moveTo(centreOf(m->statusItem()->globalRect()));
        EXPECT_TRUE(zvtest::waitUntil(
            [&] { return QToolTip::isVisible() && QToolTip::text() == m->shell().toolTip; }, 4s))
            << m->shell().toolTip.toStdString() << " / " << QToolTip::text().toStdString();
    }

    // 3. One click on another cell closes the open popover and opens that one.
    clickAt(centreOf(cpuCell));
    ASSERT_TRUE(zvtest::waitUntil([&] { return cpu->detailPopover()->isShown(); }, 3s));
    settle(400ms);
    screenshot(QStringLiteral("desktop-popover-cpu.png"));
    clickAt(centreOf(memory->statusItem()->globalRect()));
    EXPECT_TRUE(zvtest::waitUntil([&] { return memory->detailPopover()->isShown(); }, 3s));
    EXPECT_FALSE(cpu->detailPopover()->isShown());
    // A click on the item whose popover is open only closes it.
    clickAt(centreOf(memory->statusItem()->globalRect()));
    EXPECT_TRUE(zvtest::waitUntil([&] { return !memory->detailPopover()->isShown(); }, 3s));
    settle(400ms);
    EXPECT_FALSE(memory->detailPopover()->isShown());
    // Escape closes it too.
    clickAt(centreOf(memory->statusItem()->globalRect()));
    ASSERT_TRUE(zvtest::waitUntil([&] { return memory->detailPopover()->isShown(); }, 3s));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(zvtest::waitUntil([&] { return !memory->detailPopover()->isShown(); }, 3s));

    // 4. The popover's one-pixel frame in the separator colour of its palette.
    clickAt(centreOf(cpuCell));
    ASSERT_TRUE(zvtest::waitUntil([&] { return cpu->detailPopover()->isShown(); }, 3s));
    settle(400ms);
    Popover* popover = cpu->detailPopover();
    const QRect frame(popover->mapToGlobal(popover->frameRect().topLeft()), popover->frameRect().size());
    const QImage shown = onScreen(frame);
    const QColor background = popover->palette().color(QPalette::Window);
    const Appearance appearance = background.lightness() < 128 ? Appearance::Dark : Appearance::Light;
    const QColor line = over(SystemColors::color(SystemColorName::Separator, appearance), background);
    const int midY = shown.height() / 2;
    for (QPoint p : {QPoint(0, midY), QPoint(shown.width() - 1, midY), QPoint(shown.width() / 2, shown.height() - 1)})
        EXPECT_TRUE(near(QColor(shown.pixel(p)), line, 3)) << p.x() << "," << p.y() << " "
                                                           << QColor(shown.pixel(p)).name().toStdString();
    EXPECT_FALSE(near(line, background, 3));

    // Right click on another cell: the popover closes and that cell's menu opens.
    clickAt(centreOf(memory->statusItem()->globalRect()), QStringLiteral("3"));
    ASSERT_TRUE(zvtest::waitUntil([&] { return memory->openMenu() && memory->openMenu()->isVisible(); }, 3s));
    EXPECT_FALSE(cpu->detailPopover()->isShown());
    settle(300ms);
    screenshot(QStringLiteral("desktop-menu.png"));

    // 8. Ctrl+Q in the open menu quits.
    EXPECT_EQ(quitByKeys(QStringLiteral("ctrl+q")), 0);
    manager.stopAll();
    ModuleManager::setShared(nullptr);
}

// The network popover, shown: its height follows its rows up to the scroll limit.
TEST(OnDisplay, DISABLED_NetworkPopoverHeight)
{
    ZV_ON_DISPLAY_ONLY();
    UserDefaults defaults(QDir::tempPath() + QStringLiteral("/zv-popover-%1.plist").arg(QCoreApplication::applicationPid()));
    GlobalSettings global(defaults);
    NetworkSettings settings(defaults, &global);
    NetworkViewModel model;
    InterfaceState eth;
    eth.id = eth.displayName = QStringLiteral("eth0");
    eth.lanIP = QStringLiteral("192.0.2.2");
    eth.history = {{}, {}};
    model.setInterfaces({eth});
    model.setWanIP(QStringLiteral("203.0.113.7"));
    Popover popover;
    auto* view = new NetworkPopover(model, settings, [] {}, [] {});
    popover.setContentView(view);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    popover.show(QRect(screen.right() - 60, screen.top() - 24, 40, 24));
    ASSERT_TRUE(zvtest::waitUntil([&] { return popover.isShown(); }, 3s));
    settle(300ms);
    const int before = popover.height();
    const QScrollBar* bar = view->scrollArea()->verticalScrollBar();

    // One application starts moving data while the popover is open.
    model.setTopApps({AppUsage{42, QStringLiteral("curl"), {}, 2048, 10}});
    settle(300ms);
    screenshot(QStringLiteral("desktop-popover-network.png"));
    ASSERT_EQ(view->appRows().size(), 1u);
    const AppRow* row = view->appRows()[0];
    EXPECT_TRUE(row->isVisible());
    EXPECT_FALSE(bar->isVisible()) << "scrolls with one row";
    const QRect viewport = globalRect(view->scrollArea()->viewport());
    EXPECT_TRUE(viewport.contains(globalRect(row))) << "the row is cut off";
    EXPECT_GT(popover.height(), before);
    EXPECT_TRUE(screen.contains(popover.geometry()));

    // Many applications: the middle part stops at 460 and scrolls; the popover stays on screen.
    std::vector<AppUsage> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(AppUsage{100 + i, QStringLiteral("app%1").arg(i), {}, 1000.0 * (40 - i), 10});
    model.setTopApps(many);
    settle(300ms);
    EXPECT_EQ(view->scrollArea()->height(), NetworkPopover::kScrollLimit);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(screen.contains(popover.geometry()));
    EXPECT_LT(popover.height(), NetworkPopover::kScrollLimit + 150);
    QFile::remove(defaults.path());
}

// The settings window: Escape and Ctrl+W close it, Tab shows a visible focus
// on the switches, the colour picker keeps a colour's opacity, Enter cancels
// the revert confirmation, Ctrl+Q quits.
TEST(OnDisplay, DISABLED_SettingsWindow)
{
    ZV_ON_DISPLAY_ONLY();
    FirstRunDefaults::apply();
    ModuleManager manager(ModuleRegistry::registrations(), UserDefaults::standard());
    ModuleManager::setShared(&manager);
    SettingsWindowController& settings = SettingsWindowController::shared();
    const auto open = [&](std::optional<QString> panel) {
        settings.show(panel);
        return zvtest::waitUntil([&] { return QApplication::activeWindow() == settings.window(); }, 5s);
    };
    ASSERT_TRUE(open(std::nullopt));
    QWidget* window = settings.window();
    EXPECT_EQ(window->size(), QSize(640, 560));
    screenshot(QStringLiteral("desktop-settings.png"));

    for (const char* closing : {"Escape", "ctrl+w"}) {
        key(QString::fromLatin1(closing));
        EXPECT_TRUE(zvtest::waitUntil([&] { return !window->isVisible(); }, 3s)) << closing;
        EXPECT_FALSE(settings.isOpen()) << closing;
        ASSERT_TRUE(open(std::nullopt)) << closing;
    }

    // 10. A fixed size, closable only: the window manager offers no resizing
    // or maximising (openbox lists what it allows), and the window asks for
    // no minimise or maximise button (the hints xfwm4, mutter and KWin follow).
    const QString windowId = QString::number(window->winId());
    const QString allowed = run(QStringLiteral("xprop"), {"-id", windowId, "_NET_WM_ALLOWED_ACTIONS"});
    EXPECT_TRUE(allowed.contains(QStringLiteral("_NET_WM_ACTION_CLOSE"))) << allowed.toStdString();
    for (const char* action : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        EXPECT_FALSE(allowed.contains(QLatin1String(action))) << action;
    const QStringList motif =
        run(QStringLiteral("xprop"), {"-id", windowId, "_MOTIF_WM_HINTS"}).section('=', 1).split(',');
    ASSERT_GE(motif.size(), 3) << motif.join(',').toStdString();
    const uint functions = motif[1].trimmed().toUInt(nullptr, 16), decorations = motif[2].trimmed().toUInt(nullptr, 16);
    EXPECT_EQ(functions & (0x08 | 0x10), 0u) << "minimise or maximise asked for";
    EXPECT_EQ(decorations & (0x20 | 0x40), 0u) << "minimise or maximise button asked for";
    // Where the window manager offers minimising anyway, opening the settings
    // again brings the window back (it may have no taskbar entry to click).
    xdotool({"windowminimize", windowId});
    ASSERT_TRUE(zvtest::waitUntil([&] { return window->isMinimized(); }, 3s));
    ASSERT_TRUE(open(std::nullopt)) << "a minimised window stayed minimised";
    EXPECT_FALSE(window->isMinimized());

    // Tab reaches the sidebar's switches, and a focused switch wears a ring.
    ToggleSwitch* focused = nullptr;
    for (int i = 0; i < 30 && !focused; ++i) {
        key(QStringLiteral("Tab"));
        settle(50ms);
        focused = qobject_cast<ToggleSwitch*>(QApplication::focusWidget());
    }
    ASSERT_TRUE(focused) << "Tab never reached a switch";
    settle(100ms);
    const QRect switchRect = globalRect(focused);
    const QImage withFocus = onScreen(switchRect);
    key(QStringLiteral("Tab"));
    ASSERT_TRUE(zvtest::waitUntil([&] { return QApplication::focusWidget() != focused; }, 2s));
    settle(100ms);
    const QImage withoutFocus = onScreen(switchRect);
    const QColor highlight = focused->palette().color(QPalette::Highlight);
    const QPoint ring(1, switchRect.height() / 2); // left of the track
    EXPECT_TRUE(near(QColor(withFocus.pixel(ring)), highlight, 40)) << QColor(withFocus.pixel(ring)).name().toStdString();
    EXPECT_FALSE(near(QColor(withoutFocus.pixel(ring)), highlight, 40));

    // 7. The colour picker, opened on a translucent colour and confirmed untouched, keeps it.
    ASSERT_TRUE(open(QStringLiteral("global")));
    ASSERT_EQ(GlobalSettings::shared().foregroundHex().toStdString(), "#00A4C89C");
    ColorWell* well = nullptr;
    for (HexColorPicker* picker : window->findChildren<HexColorPicker*>())
        if (picker->title() == QLatin1String("Foreground Color") && picker->isVisible())
            well = picker->colorWell();
    ASSERT_TRUE(well);
    int picked = 0;
    QObject::connect(well, &ColorWell::colorPicked, [&] { ++picked; });
    clickAt(centreOf(well));
    ASSERT_TRUE(zvtest::waitUntil(
        [&] { return well->dialog() && QApplication::activeWindow() == well->dialog(); }, 5s));
    settle(200ms);
    screenshot(QStringLiteral("desktop-color-picker.png"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !well->dialog(); }, 3s));
    EXPECT_EQ(picked, 1) << "Return did not confirm the chooser";
    EXPECT_EQ(GlobalSettings::shared().foregroundHex().toStdString(), "#00A4C89C");

    // Enter in the revert confirmation means Cancel; Revert is drawn red.
    CPUSettings::shared().setForegroundHexOverride(QStringLiteral("#FF0000FF"));
    ASSERT_TRUE(open(QStringLiteral("cpu")));
    auto* section = settings.rootView()->currentPane()->findChild<AppearanceOverrideSection*>();
    ASSERT_TRUE(section);
    section->revertButton()->click();
    QMessageBox* box = section->revertConfirmation();
    ASSERT_TRUE(box);
    ASSERT_TRUE(zvtest::waitUntil([&] { return QApplication::activeWindow() == box; }, 3s));
    settle(200ms);
    screenshot(QStringLiteral("desktop-revert.png"));
    ASSERT_TRUE(box->defaultButton());
    EXPECT_EQ(box->defaultButton()->text().toStdString(), "Cancel");
    QAbstractButton* revert = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QLatin1String("Revert"))
            revert = b;
    ASSERT_TRUE(revert);
    const QImage revertShown = onScreen(globalRect(revert));
    int red = 0;
    for (int y = 0; y < revertShown.height(); ++y)
        for (int x = 0; x < revertShown.width(); ++x) {
            const QColor c(revertShown.pixel(x, y));
            red += c.red() > 150 && c.green() < 110 && c.blue() < 110;
        }
    EXPECT_GT(red, 5) << "the Revert label is not red";
    key(QStringLiteral("Return"));
    EXPECT_TRUE(zvtest::waitUntil([&] { return !section->revertConfirmation(); }, 3s));
    EXPECT_EQ(CPUSettings::shared().foregroundHexOverride().value_or(QString()).toStdString(), "#FF0000FF");

    // 8. Ctrl+Q in the settings window quits.
    ASSERT_TRUE(open(std::nullopt));
    EXPECT_EQ(quitByKeys(QStringLiteral("ctrl+q")), 0);
    ModuleManager::setShared(nullptr);
}

// The Dock-icon policy as taskbar presence: an accessory's windows carry the
// skip-taskbar and skip-pager states, a regular application's do not, and the
// strip stays a dock throughout.
TEST(OnDisplay, DISABLED_TaskbarPresence)
{
    ZV_ON_DISPLAY_ONLY();
    ActivationPolicy& policy = ActivationPolicy::shared();
    StatusItem* item = StatusBar::system().statusItem(QStringLiteral("zorvat.probe"));
    QImage image(20, 18, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::cyan);
    item->setImage(image, false);
    QWidget window;
    window.setWindowTitle(QStringLiteral("ZorVat probe window"));
    window.resize(300, 200);

    policy.set(ActivationPolicyKind::Accessory);
    window.show();
    EXPECT_TRUE(zvtest::waitUntil([&] { return X11Window::skipsTaskbar(&window); }, 3s)) << "shown as an accessory";
    policy.set(ActivationPolicyKind::Regular);
    EXPECT_TRUE(zvtest::waitUntil([&] { return !X11Window::skipsTaskbar(&window); }, 3s)) << "became regular";
    policy.set(ActivationPolicyKind::Accessory);
    EXPECT_TRUE(zvtest::waitUntil([&] { return X11Window::skipsTaskbar(&window); }, 3s)) << "became an accessory";
    window.hide();
    policy.set(ActivationPolicyKind::Regular);
    window.show();
    settle(500ms);
    EXPECT_FALSE(X11Window::skipsTaskbar(&window)) << "shown again as regular";

    const QString strip = run(QStringLiteral("xprop"), {"-id", QString::number(StatusBar::system().window()->winId())});
    EXPECT_TRUE(strip.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DOCK"))) << strip.toStdString();
    EXPECT_TRUE(strip.contains(QStringLiteral("_NET_WM_STRUT(CARDINAL) = 0, 0, 24, 0"))) << strip.toStdString();
    StatusBar::system().removeStatusItem(item);
}

// ---- the parent: a window manager, then the scenario in a child ----

void runScenario(const char* name)
{
    ZV_REQUIRE_SERVICE("x11");
    ScopedWindowManager wm;
    ASSERT_TRUE(wm.ready()) << "openbox did not start (scripts/deps installs it)";
    QString output;
    const QString test = QStringLiteral("OnDisplay.DISABLED_") + QLatin1String(name);
    const int status = runOnDisplay(test, &output);
    EXPECT_EQ(status, 0) << output.toStdString();
    if (status == 0) {
        EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] ") + test)) << "the scenario did not run:\n"
                                                                            << output.toStdString();
    }
}

TEST(Desktop, Strip) { runScenario("Strip"); }
TEST(Desktop, NetworkPopoverHeight) { runScenario("NetworkPopoverHeight"); }
TEST(Desktop, SettingsWindow) { runScenario("SettingsWindow"); }
TEST(Desktop, TaskbarPresence) { runScenario("TaskbarPresence"); }

} // namespace
