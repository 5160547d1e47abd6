#pragma once
// The shell every module with a status item shares: the item (autosave name
// "zorvat.<id>", tooltip), the transient popover, the observers of the
// module's own settings notification and of "globalSettingsChanged", the
// refresh timer, render, click routing and the context menu.
// A module derives from it, fills in Shell and implements tick(),
// menubarImage(), makePopoverView() and intervalOverride().

#include "framework/EmbeddableModule.h"
#include "framework/ModuleTimer.h"

#include <QKeySequence>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMenu;
class StatusItem;

class StatusItemModule : public QObject, public EmbeddableModule {
    Q_OBJECT
public:
    enum class TimerKind {
        RunLoop,   // repeating at the refresh interval, with a tolerance
        FixedRate, // the audio modules' fixed rates
        None,      // the combined item
    };

    struct Shell {
        QString id;                      // "cpu"
        QString toolTip;                 // "CPU usage"
        QString settingsEntry;           // "CPU Settings…"
        QString settingsNotification;    // "cpuSettingsChanged"
        TimerKind timer = TimerKind::RunLoop;
        double tolerance = 0.15;         // of the interval (run-loop timers)
        double ratePerSecond = 0;        // fixed-rate timers
        QKeySequence settingsShortcut{}; // empty except where a module has one
        QStringList extraNotifications{}; // further notices delivered to settingsChanged()
    };

    explicit StatusItemModule(Shell shell, QObject* parent = nullptr);
    ~StatusItemModule() override;

    // MenubarModule and EmbeddableModule.
    void start() override;
    void stop() override;
    void startEmbedded() override;
    void stopEmbedded() override;
    Popover* detailPopover() override { return popover_; }
    void detailPopoverWillShow() override;
    void detailPopoverDidClose() override {}
    void setOnImageChanged(std::function<void()> callback) override
    {
        onImageChanged_ = std::move(callback);
        announced_ = false; // the next render announces its image whatever it is
    }

    // The refresh interval: a usable override, else a usable global interval,
    // else 1 second, held within RefreshInterval's range. Zero, negative and
    // not-a-number values count as absent (they can come from a hand-edited
    // or imported settings file).
    static double effectiveInterval(std::optional<double> override, double global);
    double refreshInterval() const;

    // Shell operations.
    void startTimer();
    void settingsChanged();
    void render();
    void handleClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void togglePopover();
    void showMenu();
    void openSettingsFromMenu();
    void quit();

    // A status item's small menu: the settings entry (with its shortcut, if
    // any), the "Modules" submenu and "Quit ZorVat" (Ctrl+Q).
    static QMenu* buildMenu(const QString& settingsEntry, const QKeySequence& shortcut, QObject* context,
                            std::function<void()> openSettings, std::function<void()> quit);

    const Shell& shell() const { return shell_; }
    QString autosaveName() const { return QStringLiteral("zorvat.") + shell_.id; }
    StatusItem* statusItem() const { return statusItem_; }
    ModuleTimer* timer() const { return timer_; }
    bool embedded() const { return embedded_; }
    bool started() const { return started_; }
    // The context menu while it is open (tests).
    QMenu* openMenu() const { return menu_; }

protected:
    // One refresh: sample, update the view model, render().
    virtual void tick() = 0;
    // The popover's view, created once when the module first starts.
    virtual QWidget* makePopoverView() = 0;
    // The settings object's refresh-interval override.
    virtual std::optional<double> intervalOverride() const = 0;
    // What a settings notice does (on the main thread): by default restart the
    // timer so a new interval takes effect at once, then redraw.
    virtual void onSettingsChanged();
    // Whether menubarImage() hands back the image it drew last while nothing
    // visible changed; then an embedded module announces only changed images.
    virtual bool keepsUnchangedImage() const { return false; }
    // The module's own activities to end in stop() (capture, child processes…).
    virtual void onStop() {}
    // For the popover's settings button: close the popover, open the settings on this module.
    void openSettingsFromPopover();

    Popover* popover_ = nullptr;

private:
    Shell shell_;
    StatusItem* statusItem_ = nullptr;
    ModuleTimer* timer_ = nullptr;
    bool embedded_ = false;
    bool started_ = false;
    std::function<void()> onImageChanged_;
    // The last image announced while embedded, so an unchanged one is not announced again.
    bool announced_ = false;
    qint64 announcedKey_ = 0;
    bool announcedTemplate_ = false;
    QPointer<QMenu> menu_;
};
