/*
 * Builds the layout shared by the system popovers: a header percentage, the graph, the figures and
 * top-process list, a divider and a footer. It redraws lazily: model and settings signals only set
 * dirty flags, and refresh redraws what is marked when the popover is visible or about to show.
 * Subclasses supply fraction and refreshFigures, and insert their own rows with addFigures.
 */
#include "system/SystemPopover.h"

#include "framework/LineGraphNSView.h"
#include "settings/ModuleSettingsBase.h"
#include "system/SystemViewModel.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace SystemPopoverParts;

SystemPopover::SystemPopover(SystemViewModel& model, ModuleSettingsBase& settings, Shape shape,
                             std::function<void()> onOpenSettings, std::function<void()> onOpenSystemApp,
                             QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings)
{
    // The width stays fixed and the height follows the content. No size
    // constraint on the layout: it would replace the fixed width with the
    // content's own, and a long process name would widen the popover.
    setFixedWidth(shape.width);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    stack->addWidget(header(shape.title, &percentage_));

    auto* body = new QWidget;
    body_ = new QVBoxLayout(body);
    body_->setContentsMargins(14, 12, 14, 12);
    body_->setSpacing(shape.bodySpacing);
    graph_ = new LineGraphNSView;
    graph_->setSmooth(true);
    body_->addWidget(new Backdrop(graph_, 6, shape.graphHeight));
    topApps_ = new TopAppsList(std::move(shape.trailing));
    body_->addWidget(topApps_);
    stack->addWidget(body);

    stack->addWidget(divider());
    stack->addWidget(footer(std::move(onOpenSystemApp), std::move(onOpenSettings)));

    connect(&model_, &SystemViewModel::changed, this, [this] {
        // The flag is set even while hidden, so the next showEvent picks up the change.
        dirty_ = true;
        if (isVisible())
            refresh();
    });
    // Top-process changes are only marked; they are drawn at the next refresh.
    connect(&model_, &SystemViewModel::topAppsChanged, this, [this] { appsDirty_ = true; });
    connect(&settings_, &ModuleSettingsBase::changed, this, [this] {
        // A settings change marks both parts, since the foreground colour is used by both.
        dirty_ = appsDirty_ = true;
        if (isVisible())
            refresh();
    });
}

void SystemPopover::addFigures(QWidget* figures)
{
    // Each row lands just above the process list, after any rows added earlier.
    body_->insertWidget(body_->indexOf(topApps_), figures);
}

void SystemPopover::showEvent(QShowEvent* event)
{
    // Refreshes before showing, so the first frame already has current values.
    refresh();
    QWidget::showEvent(event);
}

void SystemPopover::refresh()
{
    // The foreground is read once per refresh and used by every part that is redrawn.
    const DynamicColor fg = settings_.effForeground();
    if (dirty_) {
        dirty_ = false;
        percentage_->setText(percentText(fraction()));
        QPalette pal = percentage_->palette();
        pal.setColor(QPalette::WindowText, fg.resolved(appearanceOf(this)));
        percentage_->setPalette(pal);
        graph_->setColor(fg);
        graph_->setHistory(model_.history());
        refreshFigures(fg);
    }
    if (appsDirty_) {
        appsDirty_ = false;
        topApps_->setApps(model_.topApps(), fg.resolved(appearanceOf(this)));
    }
}
