/*
 * Builds the General settings form: startup and update switches, an install-location warning when
 * there is one, import and export buttons, an about block and a quit button. Each switch mirrors a
 * member flag. Its setter returns after a redraw when the value is unchanged; otherwise it stores
 * the flag, redraws all switches silently and applies the change to the login item, the defaults
 * or the updater. refresh feeds each setter the real current state, and it runs at construction
 * and on every show, so changes made elsewhere appear when the view reopens.
 */
#include "app/GeneralSettingsView.h"

#include "app/LoginItem.h"
#include "app/SettingsWindowController.h"
#include "app/UpdateController.h"
#include "platform/ActivationPolicy.h"
#include "platform/Alert.h"
#include "platform/StandardUpdaterController.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsTransfer.h"
#include "settings/ToggleSwitch.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef ZORVAT_VERSION
// An empty version makes appVersion fall back to "1.0".
#define ZORVAT_VERSION ""
#endif

namespace {

// The same key that DockIcon and the first-run list use.
const QString showDockKey = QStringLiteral("app.showDock");

QLabel* caption(const QString& text, bool secondary = true)
{
    auto* label = new QLabel(text);
    label->setFont(SettingsForm::captionFont());
    label->setWordWrap(true);
    // Passing false leaves the label's colour to the caller, as the install hint does when it sets
    // orange.
    if (secondary)
        SettingsForm::setSecondary(label, true);
    return label;
}

// Activates the application: the settings window comes to the front.
void activateApplication()
{
    // Does nothing when the controller has no window yet.
    if (QWidget* w = SettingsWindowController::shared().window()) {
        w->raise();
        w->activateWindow();
    }
}

} // namespace

GeneralSettingsView::GeneralSettingsView(QWidget* parent)
    : SettingsForm(parent)
{
    // 1. Startup
    FormSection* startup = addSection(QStringLiteral("Startup"));
    loginSwitch_ = new ToggleSwitch(QStringLiteral("Launch at Login"));
    startup->addRow(QStringLiteral("Launch at Login"), loginSwitch_);
    dockSwitch_ = new ToggleSwitch(QStringLiteral("Show in Taskbar"));
    startup->addRow(QStringLiteral("Show in Taskbar"), dockSwitch_);
    // Each setter compares against its stored flag first, so a signal carrying the value already
    // held only redraws.
    connect(loginSwitch_, &ToggleSwitch::toggled, this, &GeneralSettingsView::setLaunchAtLogin);
    connect(dockSwitch_, &ToggleSwitch::toggled, this, &GeneralSettingsView::setShowDock);

    // 2. Updates
    FormSection* updates = addSection(QStringLiteral("Updates"));
    updateSwitch_ = new ToggleSwitch(QStringLiteral("Automatically Check for Updates"));
    updates->addRow(QStringLiteral("Automatically Check for Updates"), updateSwitch_);
    connect(updateSwitch_, &ToggleSwitch::toggled, this, &GeneralSettingsView::setAutoUpdate);
    checkButton_ = new QPushButton(QStringLiteral("Check for Updates…"));
    {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        h->addWidget(checkButton_);
        h->addStretch(1);
        updates->addRow(row);
    }
    connect(checkButton_, &QPushButton::clicked, this, [] {
        // Brings the settings window forward before the update check starts.
        activateApplication();
        UpdateController::shared().controller().checkForUpdates();
    });
    // The warning block is built only when the update controller reports an install-location hint;
    // otherwise the section holds just the switch and the button.
    if (const std::optional<QString> hint = UpdateController::shared().installLocationHint()) {
        hintBlock_ = new QWidget;
        auto* v = new QVBoxLayout(hintBlock_);
        v->setContentsMargins(0, 2, 0, 2);
        v->setSpacing(6);
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        auto* icon = new QLabel;
        // The icon is as tall as a caption line, so the triangle matches the text beside it;
        // passing the device pixel ratio keeps it sharp on high-density screens.
        const int side = QFontMetrics(captionFont()).height();
        // The orange is chosen once, from the appearance of the palette at construction.
        const QColor orange = SystemColors::color(SystemColorName::Orange, SystemColors::appearanceOf(palette()));
        icon->setPixmap(Symbols::tinted(QStringLiteral("exclamationmark.triangle.fill"), orange, side,
                                        devicePixelRatioF()));
        icon->setAlignment(Qt::AlignTop);
        hintLabel_ = caption(*hint, false);
        QPalette p = hintLabel_->palette();
        p.setColor(QPalette::WindowText, orange);
        hintLabel_->setPalette(p);
        line->addWidget(icon, 0, Qt::AlignTop);
        line->addWidget(hintLabel_, 1);
        v->addLayout(line);
        revealButton_ = new QPushButton(QStringLiteral("Reveal in File Manager"));
        revealButton_->setFont(captionFont());
        auto* buttonLine = new QHBoxLayout;
        buttonLine->addWidget(revealButton_);
        buttonLine->addStretch(1);
        v->addLayout(buttonLine);
        connect(revealButton_, &QPushButton::clicked, this, [] { UpdateController::shared().revealInFinder(); });
        updates->addRow(hintBlock_);
    }

    // 3. How modules are switched and arranged
    FormSection* hint = addSection();
    hint->addRow(caption(QStringLiteral("Toggle modules on/off in the sidebar. Super-drag a status-strip item to reorder it.")));

    // 4. Settings File
    FormSection* file = addSection(QStringLiteral("Settings File"));
    exportButton_ = new QPushButton(QStringLiteral("Export…"));
    importButton_ = new QPushButton(QStringLiteral("Import…"));
    {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        h->addWidget(exportButton_);
        h->addWidget(importButton_);
        h->addStretch(1);
        file->addRow(row);
    }
    file->addRow(caption(QStringLiteral("Export saves all ZorVat preferences to a file. Import replaces them and "
                                        "relaunches the app. Sign-in credentials aren’t included.")));
    connect(exportButton_, &QPushButton::clicked, this, [] { SettingsTransfer::exportSettings(); });
    connect(importButton_, &QPushButton::clicked, this, [] { SettingsTransfer::importSettings(); });

    // 5. About
    FormSection* about = addSection(QStringLiteral("About"));
    {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        h->setSpacing(12);
        auto* icon = new QLabel;
        icon->setObjectName(QStringLiteral("appIcon"));
        icon->setPixmap(Symbols::applicationIcon().pixmap(QSize(56, 56)));
        icon->setFixedSize(56, 56);
        icon->setScaledContents(true);
        h->addWidget(icon, 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* name = new QLabel(appName());
        name->setObjectName(QStringLiteral("appName"));
        QFont headline = QApplication::font();
        // Converts 13 px to points at 96 dpi: 13 * 72 / 96 = 9.75 pt.
        headline.setPointSizeF(13.0 * 72.0 / 96.0);
        headline.setWeight(QFont::DemiBold);
        name->setFont(headline);
        column->addWidget(name);
        QLabel* version = caption(QStringLiteral("Version ") + appVersion());
        version->setObjectName(QStringLiteral("appVersion"));
        column->addWidget(version);
        QLabel* tagline = caption(QStringLiteral("Status-strip system & usage monitor"));
        tagline->setWordWrap(false); // one line, as short as it is
        column->addWidget(tagline);
        h->addLayout(column);
        h->addStretch(1);
        about->addRow(row);
    }

    // 6. Quit
    FormSection* quit = addSection();
    quitButton_ = new QPushButton(QStringLiteral("Quit ZorVat"));
    // Expanding horizontally makes the button fill the width of its row.
    quitButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Alert::setDestructive(quitButton_);
    quit->addRow(quitButton_);
    connect(quitButton_, &QPushButton::clicked, this, [] { QCoreApplication::quit(); });

    // Runs last because redraw uses all three switches, which exist only at this point.
    refresh();
}

QString GeneralSettingsView::appName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("ZorVat") : name;
}

QString GeneralSettingsView::appVersion()
{
    const QString version = QStringLiteral(ZORVAT_VERSION);
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

void GeneralSettingsView::setLaunchAtLogin(bool on)
{
    if (on == launchAtLogin_) {
        redraw();
        return;
    }
    launchAtLogin_ = on;
    redraw();
    // On failure the setter is called again with the state the login item reports. For example,
    // turning it on fails while it is still off: the flag goes back to false and apply(false)
    // runs. A further failure stops there, because the reported state then matches the flag.
    if (!LoginItem::apply(on))
        setLaunchAtLogin(LoginItem::isEnabled()); // the switch shows the real state again
}

void GeneralSettingsView::setShowDock(bool on)
{
    if (on == showDock_) {
        redraw();
        return;
    }
    showDock_ = on;
    redraw();
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(showDockKey, on);
    // The same rule as DockIcon::apply, worked out here right after the write.
    const bool regular = defaults.boolValue(showDockKey) || SettingsWindowController::shared().isOpen();
    ActivationPolicy::shared().set(regular ? ActivationPolicyKind::Regular : ActivationPolicyKind::Accessory);
}

void GeneralSettingsView::setAutoUpdate(bool on)
{
    if (on == autoUpdate_) {
        redraw();
        return;
    }
    autoUpdate_ = on;
    redraw();
    UpdateController::shared().controller().updater().setAutomaticallyChecksForUpdates(on);
}

// Each setter receives the current real value, so it writes or applies anything only when that
// value differs from its switch's flag.
void GeneralSettingsView::refresh()
{
    setLaunchAtLogin(LoginItem::isEnabled());
    setShowDock(UserDefaults::standard().boolValue(showDockKey));
    setAutoUpdate(UpdateController::shared().controller().updater().automaticallyChecksForUpdates());
}

void GeneralSettingsView::redraw()
{
    // All three switches are set each time, whichever flag changed.
    loginSwitch_->setCheckedSilently(launchAtLogin_);
    dockSwitch_->setCheckedSilently(showDock_);
    updateSwitch_->setCheckedSilently(autoUpdate_);
}

void GeneralSettingsView::showEvent(QShowEvent* event)
{
    SettingsForm::showEvent(event);
    // Re-reads the state after the base class's show handling, so a login item, defaults key or
    // updater setting changed while the view was hidden shows correctly.
    refresh();
}
