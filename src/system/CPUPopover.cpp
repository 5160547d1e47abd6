/*
 * Fills the processor popover's core section. The constructor builds three groups of title and
 * bars: per-core, performance and efficiency. refreshFigures() shows either the per-core group or
 * the two split groups and fills the visible ones from the view model on each refresh. The base
 * popover is passed a percent formatter that divides by 100, since it hands over values in
 * percent.
 */
#include "system/CPUPopover.h"

#include "framework/BarMeterNSView.h"
#include "settings/ColorHex.h"
#include "system/CPUSettings.h"
#include "system/CPUViewModel.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace SystemPopoverParts;

CPUPopover::CPUPopover(CPUViewModel& model, CPUSettings& settings, CoreLayout::Counts layout,
                       std::function<void()> onOpenSettings, std::function<void()> onOpenSystemApp,
                       QWidget* parent)
    : SystemPopover(model, settings,
                    {kWidth, QStringLiteral("CPU"), 12, 72, [](double value) { return percentText(value / 100.0); }},
                    std::move(onOpenSettings), std::move(onOpenSystemApp), parent)
    , model_(model)
    , settings_(settings)
    , layout_(layout)
{
    // All three groups exist from the start and only their visibility changes, so switching the
    // split never rebuilds widgets.
    performance_ = coreGroup();
    efficiency_ = coreGroup();
    perCore_ = coreGroup();
    addFigures(performance_.box);
    addFigures(efficiency_.box);
    addFigures(perCore_.box);
    refresh();
}

CPUPopover::Group CPUPopover::coreGroup()
{
    Group g;
    g.box = new QWidget;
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

double CPUPopover::fraction() const
{
    return model_.overall();
}

void CPUPopover::refreshFigures(const DynamicColor& fg)
{
    const std::vector<double>& perCore = model_.perCore();
    // Unlike the status image, the split here does not depend on showPerCoreBars.
    const bool split = settings_.splitCores() && layout_.canSplit();
    perCore_.box->setVisible(!split);
    performance_.box->setVisible(split);
    efficiency_.box->setVisible(split);
    if (split) {
        // Each group is a copy, moved into its bars.
        CoreLayout::Split groups = CoreLayout::split(perCore, layout_.performance, layout_.efficiency);
        // The popover's efficiency colour ignores monochrome: that is for the status image only.
        DynamicColor ecore = fg;
        if (const auto hex = settings_.ecoreColorHexOverride())
            if (const auto c = ColorHex::parse(*hex))
                ecore = *c;
        // Titles show how many entries each group actually received, which can differ from the
        // layout's counts.
        performance_.title->setText(QStringLiteral("PERFORMANCE (%1)").arg(groups.performance.size()));
        efficiency_.title->setText(QStringLiteral("EFFICIENCY (%1)").arg(groups.efficiency.size()));
        performance_.bars->setColor(fg);
        performance_.bars->setValues(std::move(groups.performance));
        efficiency_.bars->setColor(ecore);
        efficiency_.bars->setValues(std::move(groups.efficiency));
    } else {
        perCore_.title->setText(QStringLiteral("PER CORE (%1)").arg(perCore.size()));
        perCore_.bars->setColor(fg);
        // The unsplit list is copied from the model into the bars.
        perCore_.bars->setValues(perCore);
    }
}
