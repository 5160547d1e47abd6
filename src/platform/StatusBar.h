#pragma once
// The status strip: our own always-on-top dock window at the top right of the
// primary screen that hosts variable-width status items, right to left.
// Items remember their place by autosave name: the order of the names (right
// to left) lives in the defaults domain under orderKey.

#include "platform/SystemColors.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <vector>

class QPoint;
class QWidget;
class StatusCell;
class StatusItem;
class StatusStripWindow;
class UserDefaults;

class StatusBar : public QObject {
    Q_OBJECT
public:
    // The strip's height in logical pixels (the other platform's status-bar thickness).
    static constexpr int kThickness = 24;
    static int thickness() { return kThickness; }
    static inline const char* const orderKey = "statusBar.order";
    // The strip window's title, for window managers and test harnesses.
    static inline const char* const windowTitle = "ZorVat status strip";

    // The one strip of the process, over UserDefaults::standard().
    static StatusBar& system();

    // defaults gives the domain that keeps the order (looked up at each use).
    explicit StatusBar(std::function<UserDefaults&()> defaults, QObject* parent = nullptr);
    ~StatusBar() override;

    // A new variable-width item placed by its remembered position.
    StatusItem* statusItem(const QString& autosaveName);
    // Removes and deletes the item (later, so a caller inside its signal is safe).
    void removeStatusItem(StatusItem* item);

    // Items from right to left as they are laid out.
    std::vector<StatusItem*> items() const;
    QWidget* window() const;

    // The strip is a dark panel whatever the widget palette, so its images are
    // drawn for a dark bar: the first-run colours (white text, faint white
    // tracks) expect one.
    static Appearance effectiveAppearance() { return Appearance::Dark; }
    static QColor panelColor() { return QColor(0x16, 0x16, 0x16); }

    // The item whose cell holds the global point, or null.
    StatusItem* itemAt(const QPoint& global) const;

    // Moves item to index (0 = rightmost) and remembers the new order.
    void moveItem(StatusItem* item, int index);

    // Lays the cells out again after an item changed its width. The strip is
    // never wider than its screen: the cells that do not fit are hidden from
    // the left, the ones added last first. Costs the shown cells only.
    void relayout();

private:
    void ensureWindow();
    // Makes order_ and rank_ the order kept in the defaults, unless ours has
    // changes not yet written.
    void syncOrder();
    void writeOrder();
    void writeOrderLater();
    int rank(const StatusItem* item) const;
    friend class StatusStripWindow;

    std::function<UserDefaults&()> defaults_;
    std::vector<StatusItem*> items_; // right to left
    // The cells shown by the last layout: the rest are hidden already.
    std::vector<StatusCell*> shown_;
    // The remembered order (right to left), each name's place in it, and the
    // stored list they were read from (unchanged while it shares its data).
    QStringList order_;
    QHash<QString, int> rank_;
    QVariantList orderSeen_;
    bool orderPending_ = false;
    StatusStripWindow* window_ = nullptr;
};
