#pragma once
// The combined item: its own embedded instances of the catalog modules that
// its settings enable, drawn left to right with a gap in one status item.
// It has no timer and no popover of its own: it recomposes when a segment
// reports a new image and shows the popover of the segment that was clicked.

#include "framework/EmbeddableModule.h"
#include "framework/MenubarModule.h"
#include "framework/StatusImage.h"

#include "platform/Popover.h"

#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CombinedSettings;
class StatusItem;

class CombinedModule : public QObject, public MenubarModule {
    Q_OBJECT
public:
    struct CatalogRow {
        QString id;
        QString title;
        // Empty while the module class is not part of the build.
        std::function<std::unique_ptr<EmbeddableModule>()> make;
    };
    struct Segment {
        QString id;
        std::unique_ptr<EmbeddableModule> module;
    };
    struct Range {
        QString id;
        double minX = 0;
        double maxX = 0;
    };

    static constexpr double placeholderWidth = 22;

    // The modules the combined item can draw, in catalog order.
    static std::vector<CatalogRow> catalog();

    CombinedModule();
    // Tests give their own settings and catalog.
    CombinedModule(CombinedSettings& settings, std::vector<CatalogRow> catalog);
    ~CombinedModule() override;

    void start() override;
    void stop() override;

    // The button action: right button or Control opens the menu; otherwise
    // the pointer (global position) picks the segment whose popover opens.
    void handleClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void handleClickAt(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pointer);

    void rebuildSegments();
    void render();
    void scheduleRender();
    void appearanceChanged();
    void combinedChanged();
    void showMenu();
    void openSettingsFromMenu();
    void quit();
    void popoverDidClose(Popover* popover);

    static StatusImage placeholderImage(double height);

    CombinedSettings& settings() const { return settings_; }
    const std::vector<Segment>& segments() const { return segments_; }
    const std::vector<Range>& ranges() const { return ranges_; }
    StatusItem* statusItem() const { return statusItem_; }
    Popover* openPopover() const { return openPopover_; }
    bool renderScheduled() const { return renderScheduled_; }
    QSet<QString> dirty() const { return dirty_; }
    QStringList cachedIds() const { return imageCache_.keys(); }
    // Redraws since start (tests and benchmarks).
    int renderCount() const { return renderCount_; }
    // The context menu while it is open (tests).
    QMenu* openMenu() const { return menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList segmentIds() const;
    // Where the composed image starts inside the button (it is centred).
    double imageOffset() const;

    CombinedSettings& settings_;
    std::vector<CatalogRow> catalog_;
    std::vector<Segment> segments_;
    std::vector<Range> ranges_;
    QPointer<Popover> openPopover_;
    StatusItem* statusItem_ = nullptr;
    bool started_ = false;
    bool renderScheduled_ = false;
    QHash<QString, StatusImage> imageCache_;
    QSet<QString> dirty_;
    int renderCount_ = 0;
    // The composed picture as last set, and where each part lies in it: a
    // render that changes only some segments draws just those again.
    QImage composed_;
    bool composedTemplate_ = false;
    std::vector<std::pair<QString, QRectF>> composedParts_;
    QPointer<QMenu> menu_;
    // The time stamp of the latest press, and of the press on the item that
    // closed a segment's popover: that click only closes.
    quint64 lastPressTime_ = 0;
    std::optional<quint64> closingPressTime_;
};
