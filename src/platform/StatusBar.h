#pragma once
// The status strip: our own always-on-top dock window at the top right of the
// primary screen that hosts variable-width status items, right to left.
// Items remember their place by autosave name: the order of the names (right
// to left) lives in the defaults domain under orderKey.

#include "platform/SystemColors.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QPoint;
class QWidget;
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

    // Lays the cells out again after an item changed its width.
    void relayout();

private:
    void ensureWindow();
    void saveOrder();
    friend class StatusStripWindow;

    std::function<UserDefaults&()> defaults_;
    std::vector<StatusItem*> items_; // right to left
    StatusStripWindow* window_ = nullptr;
};
