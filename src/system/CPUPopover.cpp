#include "system/CPUPopover.h"

#include "framework/BarMeterNSView.h"
#include "framework/LineGraphNSView.h"
#include "settings/ColorHex.h"
#include "system/CPUSettings.h"
#include "system/CPUViewModel.h"
#include "system/SystemPopoverParts.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

using namespace SystemPopoverParts;

CPUPopover::CPUPopover(CPUViewModel& model, CPUSettings& settings, CoreLayout::Counts layout,
                       std::function<void()> onOpenSettings, std::function<void()> onOpenSystemApp,
                       QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings), layout_(layout)
{
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->setSizeConstraint(QLayout::SetMinAndMaxSize);

    stack->addWidget(header(QStringLiteral("CPU"), &percentage_));

    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(14, 12, 14, 12);
    bodyLayout->setSpacing(12);
    graph_ = new LineGraphNSView;
    graph_->setSmooth(true);
    bodyLayout->addWidget(new Backdrop(graph_, 6, 72));
    performance_ = coreGroup(body);
    efficiency_ = coreGroup(body);
    perCore_ = coreGroup(body);
    bodyLayout->addWidget(performance_.box);
    bodyLayout->addWidget(efficiency_.box);
    bodyLayout->addWidget(perCore_.box);
    topApps_ = new TopAppsList([](double value) { return percentText(value / 100.0); });
    bodyLayout->addWidget(topApps_);
    stack->addWidget(body);

    stack->addWidget(divider());
    stack->addWidget(footer(std::move(onOpenSystemApp), std::move(onOpenSettings)));

    connect(&model_, &CPUViewModel::changed, this, [this] {
        dirty_ = true;
        if (isVisible())
            refresh();
    });
    connect(&model_, &CPUViewModel::topAppsChanged, this, [this] { appsDirty_ = true; });
    connect(&settings_, &CPUSettings::changed, this, [this] {
        dirty_ = appsDirty_ = true;
        if (isVisible())
            refresh();
    });
    refresh();
}

CPUPopover::Group CPUPopover::coreGroup(QWidget* parent)
{
    Group g;
    g.box = new QWidget(parent);
    auto* layout = new QVBoxLayout(g.box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    g.title = caption(QString());
    layout->addWidget(g.title);
    g.bars = new BarMeterNSView;
    g.bars->setSpacing(2);
    layout->addWidget(new Backdrop(g.bars, 4, 40));
    return g;
}

void CPUPopover::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}

void CPUPopover::refresh()
{
    const DynamicColor fg = settings_.effForeground();
    if (dirty_) {
        dirty_ = false;
        percentage_->setText(percentText(model_.overall()));
        QPalette pal = percentage_->palette();
        pal.setColor(QPalette::WindowText, fg.resolved(appearanceOf(this)));
        percentage_->setPalette(pal);

        graph_->setColor(fg);
        graph_->setHistory(model_.history());

        const std::vector<double>& perCore = model_.perCore();
        const bool split = settings_.splitCores() && layout_.canSplit();
        perCore_.box->setVisible(!split);
        performance_.box->setVisible(split);
        efficiency_.box->setVisible(split);
        if (split) {
            CoreLayout::Split groups = CoreLayout::split(perCore, layout_.performance, layout_.efficiency);
            // The popover's efficiency colour ignores monochrome: that is for the status image only.
            DynamicColor ecore = fg;
            if (const auto hex = settings_.ecoreColorHexOverride())
                if (const auto c = ColorHex::parse(*hex))
                    ecore = *c;
            performance_.title->setText(QStringLiteral("PERFORMANCE (%1)").arg(groups.performance.size()));
            efficiency_.title->setText(QStringLiteral("EFFICIENCY (%1)").arg(groups.efficiency.size()));
            performance_.bars->setColor(fg);
            performance_.bars->setValues(std::move(groups.performance));
            efficiency_.bars->setColor(ecore);
            efficiency_.bars->setValues(std::move(groups.efficiency));
        } else {
            perCore_.title->setText(QStringLiteral("PER CORE (%1)").arg(perCore.size()));
            perCore_.bars->setColor(fg);
            perCore_.bars->setValues(perCore);
        }
    }
    if (appsDirty_) {
        appsDirty_ = false;
        topApps_->setApps(model_.topApps(), fg.resolved(appearanceOf(this)));
    }
}
