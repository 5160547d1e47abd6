/*
 * Builds the popover's per-account sections from the view model and schedules a rebuild whenever
 * its accounts or usage change. Each section has a header with the label in the account colour.
 * The header's trailing item is a "loading…" label before figures exist, or a plan capsule when a
 * plan is known. Below it come the 5-hour and weekly limit rows and a token block.
 */
#include "usage/codex/CodexPopover.h"

#include "system/SystemPopoverParts.h"
#include "usage/UsagePopoverParts.h"
#include "usage/codex/CodexViewModel.h"

#include <QLayout>

using namespace UsagePopoverParts;

namespace {

// A reset label is created only for non-empty text; otherwise null is passed in its place.
QWidget* limitRow(const QString& title, double fraction, const QString& resetText, const QColor& color)
{
    Label* reset = nullptr;
    if (!resetText.isEmpty()) {
        reset = new Label(resetText, textFont(9), SystemColorName::SecondaryLabel);
        // Object names let these widgets be found by name.
        reset->setObjectName(QStringLiteral("resetText"));
    }
    return stack(4, {percentRow(title, fraction, color), new UsageBar(fraction, color, 6), reset});
}

} // namespace

CodexPopover::CodexPopover(CodexViewModel& model, std::function<void()> onOpenSettings, QWidget* parent)
    : UsagePopover(Shape{fixedWidth, QStringLiteral("Codex"), maxListHeight}, nullptr, std::move(onOpenSettings), parent)
    , model_(model)
{
    connect(&model_, &CodexViewModel::accountsChanged, this, &CodexPopover::scheduleRebuild);
    connect(&model_, &CodexViewModel::usageChanged, this, &CodexPopover::scheduleRebuild);
}

QList<UsagePopover::Section> CodexPopover::sections() const
{
    QList<Section> out;
    // Sections are keyed by account id, in account order; an account without figures gets a null
    // usage.
    for (const CodexAccount& account : model_.accounts()) {
        const auto usage = model_.usage().constFind(account.id);
        out.append({account.id, accountSection(account, usage != model_.usage().cend() ? &*usage : nullptr)});
    }
    return out;
}

QWidget* CodexPopover::accountSection(const CodexAccount& account, const CodexUsage* usage) const
{
    const QColor color = accountColor(account.colorHex, SystemColorName::Teal, SystemPopoverParts::appearanceOf(this));
    QWidget* trailing = nullptr;
    // Three cases: no figures gives "loading…", figures with a plan give a capsule, and figures
    // without a plan give no trailing item.
    if (!usage) {
        trailing = new Label(QStringLiteral("loading\u2026"), textFont(10), SystemColorName::TertiaryLabel);
    } else if (!usage->planType.isEmpty()) {
        trailing = new Capsule(usage->planType);
        trailing->setObjectName(QStringLiteral("planCapsule"));
    }
    QWidget* section = stack(10, {sectionHeader(account.label, color, trailing)});
    section->setObjectName(QStringLiteral("accountSection"));
    if (usage) {
        section->layout()->addWidget(limitRow(QStringLiteral("5-hour"), usage->primaryPercent, usage->primaryResetText, color));
        section->layout()->addWidget(limitRow(QStringLiteral("Weekly"), usage->weeklyPercent, usage->weeklyResetText, color));
        section->layout()->addWidget(tokenBlock(QStringLiteral("TOKENS"), usage->tokens, color));
    }
    return section;
}
