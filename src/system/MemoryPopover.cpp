/*
 * Fills the shared system popover with memory figures. The base class gets the width, the title,
 * two layout sizes and a byte formatter for the process figures. This class adds a used-of-total
 * row, which is read from the view model on each refresh.
 */
#include "system/MemoryPopover.h"

#include "framework/RateFormatter.h"
#include "system/MemorySettings.h"
#include "system/MemoryViewModel.h"

#include <QLabel>

using namespace SystemPopoverParts;

MemoryPopover::MemoryPopover(MemoryViewModel& model, MemorySettings& settings, std::function<void()> onOpenSettings,
                             std::function<void()> onOpenSystemApp, QWidget* parent)
    : SystemPopover(model, settings,
                    {kWidth, QStringLiteral("Memory"), 10, 64, [](double value) { return RateFormatter::bytes(value); }},
                    std::move(onOpenSettings), std::move(onOpenSystemApp), parent)
    , model_(model)
{
    used_ = styledLabel(QString(), 11, QFont::Normal, SystemColorName::Label);
    used_->setObjectName(QStringLiteral("usedLabel"));
    total_ = styledLabel(QString(), 11, QFont::Normal, SystemColorName::SecondaryLabel);
    total_->setObjectName(QStringLiteral("totalLabel"));
    // addFigures places the row just above the top-process list.
    addFigures(spreadRow(used_, total_));
    // Fills the labels now that they exist: the base constructor ran before used_ and total_ were
    // created.
    refresh();
}

double MemoryPopover::fraction() const
{
    return model_.usage().fraction();
}

// The colour goes unused here: both labels keep the colours they were given when created.
void MemoryPopover::refreshFigures(const DynamicColor&)
{
    const MemoryUsage usage = model_.usage();
    used_->setText(QStringLiteral("Used ") + RateFormatter::bytes(usage.usedBytes));
    total_->setText(QStringLiteral("of ") + RateFormatter::bytes(usage.totalBytes));
}
