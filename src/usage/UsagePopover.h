#pragma once
// The frame both usage popovers share, at a fixed width with the height
// following the content: the title, a scrolling list of account sections
// with a divider between two sections (or "No accounts. Add one in
// settings."), a divider and the footer with the settings button and,
// optionally, a button of the module's own on its left. The sections are
// built anew from the module's data when it changes while the popover is
// shown, and when it opens after a change.

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

class UsagePopover : public QWidget {
    Q_OBJECT
public:
    // Rebuilds the sections now.
    void rebuild();
    // Rebuilds them if the data changed since the last time (before showing,
    // so the host sizes itself to the new content).
    void rebuildIfNeeded();

    QScrollArea* list() const { return list_; }
    // The widgets of the list, in order: sections, dividers, or the empty text.
    QList<QWidget*> listItems() const;
    QToolButton* settingsButton() const { return settingsButton_; }

protected:
    struct Shape {
        int width;
        QString title;
        int maxListHeight;
    };
    struct Section {
        QString accountId;
        QWidget* view;
    };
    // leading: the footer's left button, or none.
    UsagePopover(Shape shape, QToolButton* leading, std::function<void()> onOpenSettings, QWidget* parent);

    // One section per account, in list order.
    virtual QList<Section> sections() const = 0;
    // The data changed: rebuild once on the next turn when shown, else when shown next.
    void scheduleRebuild();

    void showEvent(QShowEvent* event) override;

private:
    QScrollArea* list_ = nullptr;
    QVBoxLayout* items_ = nullptr;
    QToolButton* settingsButton_ = nullptr;
    bool dirty_ = true;
    bool scheduled_ = false;
};
