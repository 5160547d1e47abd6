#include "system/MemoryPopover.h"

#include "framework/LineGraphNSView.h"
#include "framework/RateFormatter.h"
#include "system/MemorySettings.h"
#include "system/MemoryViewModel.h"
#include "system/SystemPopoverParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace SystemPopoverParts;

MemoryPopover::MemoryPopover(MemoryViewModel& model, MemorySettings& settings, std::function<void()> onOpenSettings,
                             std::function<void()> onOpenSystemApp, QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings)
{
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->setSizeConstraint(QLayout::SetMinAndMaxSize);

    stack->addWidget(header(QStringLiteral("Memory"), &percentage_));

    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(14, 12, 14, 12);
    bodyLayout->setSpacing(10);
    graph_ = new LineGraphNSView;
    graph_->setSmooth(true);
    bodyLayout->addWidget(new Backdrop(graph_, 6, 64));

    auto* sizes = new QWidget;
    auto* sizesLayout = new QHBoxLayout(sizes);
    sizesLayout->setContentsMargins(0, 0, 0, 0);
    used_ = styledLabel(QString(), 11, QFont::Normal, SystemColorName::Label);
    used_->setObjectName(QStringLiteral("usedLabel"));
    total_ = styledLabel(QString(), 11, QFont::Normal, SystemColorName::SecondaryLabel);
    total_->setObjectName(QStringLiteral("totalLabel"));
    sizesLayout->addWidget(used_, 0, Qt::AlignVCenter);
    sizesLayout->addStretch(1);
    sizesLayout->addWidget(total_, 0, Qt::AlignVCenter);
    bodyLayout->addWidget(sizes);

    topApps_ = new TopAppsList([](double value) { return RateFormatter::bytes(value); });
    bodyLayout->addWidget(topApps_);
    stack->addWidget(body);

    stack->addWidget(divider());
    stack->addWidget(footer(std::move(onOpenSystemApp), std::move(onOpenSettings)));

    connect(&model_, &MemoryViewModel::changed, this, [this] {
        dirty_ = true;
        if (isVisible())
            refresh();
    });
    connect(&model_, &MemoryViewModel::topAppsChanged, this, [this] { appsDirty_ = true; });
    connect(&settings_, &MemorySettings::changed, this, [this] {
        dirty_ = appsDirty_ = true;
        if (isVisible())
            refresh();
    });
    refresh();
}

void MemoryPopover::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}

void MemoryPopover::refresh()
{
    const DynamicColor fg = settings_.effForeground();
    if (dirty_) {
        dirty_ = false;
        const MemoryUsage usage = model_.usage();
        percentage_->setText(percentText(usage.fraction()));
        QPalette pal = percentage_->palette();
        pal.setColor(QPalette::WindowText, fg.resolved(appearanceOf(this)));
        percentage_->setPalette(pal);
        graph_->setColor(fg);
        graph_->setHistory(model_.history());
        used_->setText(QStringLiteral("Used ") + RateFormatter::bytes(usage.usedBytes));
        total_->setText(QStringLiteral("of ") + RateFormatter::bytes(usage.totalBytes));
    }
    if (appsDirty_) {
        appsDirty_ = false;
        topApps_->setApps(model_.topApps(), fg.resolved(appearanceOf(this)));
    }
}
