/*
 * Builds the usage popover: a title header, a scrolling list as tall as its content up to a limit,
 * a divider, and a footer with an optional leading button and a settings button. `rebuild`
 * replaces the list's widgets with the `sections()` of the subclass, separated by dividers, or
 * with an empty-state label. `scheduleRebuild` marks the list dirty and, while the popover is
 * visible, merges requests into one zero-delay rebuild. A hidden popover rebuilds in `showEvent`,
 * or when `rebuildIfNeeded` is called.
 */
#include "usage/UsagePopover.h"

#include "platform/SystemColors.h"
#include "system/SystemPopoverParts.h"
#include "usage/UsagePopoverParts.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// As high as its content, up to a limit; it scrolls beyond.
class ListArea : public QScrollArea {
public:
    explicit ListArea(int maxHeight) : maxHeight_(maxHeight)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // A fixed vertical policy makes the area take exactly the height its hint gives.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
    }
    QSize sizeHint() const override
    {
        // Example: content 500 high with a limit of 300 gives 300, and the scrollbar appears.
        // Content 120 high gives 120.
        const int content = widget() ? widget()->sizeHint().height() : 0;
        return QSize(QScrollArea::sizeHint().width(), std::min(content, maxHeight_));
    }
    // The minimum equals the hint, so the frame's layout cannot squeeze the list below it.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

private:
    int maxHeight_;
};

} // namespace

UsagePopover::UsagePopover(Shape shape, QToolButton* leading, std::function<void()> onOpenSettings, QWidget* parent)
    : QWidget(parent)
{
    setFixedWidth(shape.width);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 12, 14, 8);
    QLabel* title = SystemPopoverParts::styledLabel(shape.title, 13, QFont::DemiBold, SystemColorName::Label);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    frame->addWidget(header);

    list_ = new ListArea(shape.maxListHeight);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    items_ = new QVBoxLayout(content);
    items_->setContentsMargins(14, 10, 14, 10);
    items_->setSpacing(16);
    list_->setWidget(content);
    frame->addWidget(list_);

    frame->addWidget(SystemPopoverParts::divider());

    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 8, 14, 8);
    if (leading)
        footerRow->addWidget(leading, 0, Qt::AlignVCenter);
    footerRow->addStretch(1);
    settingsButton_ = SystemPopoverParts::symbolButton("settingsButton", QStringLiteral("gearshape"), 13,
                                                       QStringLiteral("Settings"), std::move(onOpenSettings), footer);
    footerRow->addWidget(settingsButton_, 0, Qt::AlignVCenter);
    frame->addWidget(footer);
}

QList<QWidget*> UsagePopover::listItems() const
{
    QList<QWidget*> out;
    for (int i = 0; i < items_->count(); ++i)
        if (QWidget* w = items_->itemAt(i)->widget())
            out.append(w);
    return out;
}

void UsagePopover::scheduleRebuild()
{
    dirty_ = true;
    // A hidden popover only records that it is dirty; `showEvent` rebuilds it.
    if (!isVisible() || scheduled_)
        return;
    // Several results usually arrive together: one rebuild for all of them.
    scheduled_ = true;
    QPointer<UsagePopover> self(this);
    // The timer fires later, so the callback checks again: a rebuild from `showEvent` or
    // `rebuildIfNeeded` may have cleared the dirty flag, or the popover may have been hidden.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->scheduled_ = false;
        if (self->dirty_ && self->isVisible())
            self->rebuild();
    });
}

void UsagePopover::rebuildIfNeeded()
{
    if (dirty_)
        rebuild();
}

void UsagePopover::showEvent(QShowEvent* event)
{
    rebuildIfNeeded();
    QWidget::showEvent(event);
}

void UsagePopover::rebuild()
{
    dirty_ = false;
    // The scroll offset is saved so that the rebuild does not jump back to the top; it is restored
    // at the end.
    const int scrolled = list_->verticalScrollBar()->value();
    // Every old item is deleted, including dividers and the empty-state label.
    while (QLayoutItem* item = items_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<Section> all = sections();
    if (all.isEmpty()) {
        auto* empty = new UsagePopoverParts::Label(QStringLiteral("No accounts. Add one in settings."),
                                                   UsagePopoverParts::textFont(11), SystemColorName::SecondaryLabel);
        empty->setObjectName(QStringLiteral("emptyText"));
        items_->addWidget(empty);
    }
    // No divider follows a section whose id equals the last section's id. For example, ids a, b, c
    // give dividers after a and b only.
    const QString lastId = all.isEmpty() ? QString() : all.last().accountId;
    for (const Section& section : all) {
        items_->addWidget(section.view);
        if (section.accountId != lastId)
            items_->addWidget(SystemPopoverParts::divider());
    }
    // Children added to a shown widget would show only on a later turn, and
    // until then count for nothing in the size hints the host sizes itself by.
    for (QWidget* item : listItems())
        item->setVisible(true);
    items_->activate();
    // The content widget is resized to its new hint first, so the scroll area's own hint reads the
    // new height.
    list_->widget()->adjustSize();
    list_->updateGeometry();
    // The host sizes itself from this frame's hint: tell it the hint changed.
    updateGeometry();
    // The scrollbar clamps the saved value to the new range, so a shorter list ends at its bottom.
    list_->verticalScrollBar()->setValue(scrolled);

}
