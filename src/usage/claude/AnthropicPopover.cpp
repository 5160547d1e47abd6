/*
 * Builds the Claude usage popover's content from the view model and the settings. The constructor
 * gives the shared popover frame a fixed shape and the web button, then routes every model and
 * settings change signal to scheduleRebuild. sections() walks the model's accounts in order and
 * gathers, by account id, each account's usage, token totals, failure text and expiry flag.
 * accountSection() stacks a header over metric, credit, feature and token blocks. Each helper in
 * the anonymous namespace returns a newly built widget tree and keeps no state.
 */
#include "usage/claude/AnthropicPopover.h"

#include "platform/Symbols.h"
#include "system/SystemPopoverParts.h"
#include "usage/UsagePopoverParts.h"
#include "usage/claude/AnthropicSettings.h"
#include "usage/claude/AnthropicViewModel.h"
#include "usage/claude/ClaudeWebAPI.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QUrl>

using namespace UsagePopoverParts;

namespace {

// The tooltip names the host taken from the service origin. The "webButton" object name is what
// the constructor later searches for to fill webButton_.
QToolButton* webButton(std::function<void()> onOpenWeb)
{
    const QString host = QUrl(ClaudeWebAPI::serviceOrigin()).host();
    return SystemPopoverParts::symbolButton("webButton", QStringLiteral("safari"), 16,
                                            QStringLiteral("Open ") + host + QStringLiteral(" Usage"),
                                            std::move(onOpenWeb));
}

// The stretch pushes trailing to the right edge. A null middle is skipped, which leaves a plain
// two-part line.
QWidget* secondaryLine(QWidget* leading, QWidget* middle, QWidget* trailing, int spacing)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(leading);
    if (middle)
        layout->addWidget(middle);
    layout->addStretch(1);
    layout->addWidget(trailing);
    return row;
}

Label* secondary(const QString& text, double points = 9)
{
    return new Label(text, textFont(points), SystemColorName::SecondaryLabel);
}

// A warning ("Session expired", why the keyring could not tell) after the
// warning symbol, both in orange.
QWidget* warningMark(const QString& name, const QString& text)
{
    auto* mark = new QWidget;
    mark->setObjectName(name + QStringLiteral("Mark"));
    auto* layout = new QHBoxLayout(mark);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    const QColor orange = SystemColors::color(SystemColorName::Orange, SystemPopoverParts::appearanceOf(mark));
    auto* icon = new QLabel;
    icon->setObjectName(name + QStringLiteral("Icon"));
    // The pixmap can be null when the symbol has no icon; then tinting is skipped and the label
    // shows no glyph.
    QPixmap glyph = Symbols::icon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(QSize(10, 10));
    if (!glyph.isNull()) {
        QPainter tint(&glyph);
        // SourceIn keeps the glyph's alpha and replaces its colour, so any symbol colour becomes
        // the same orange as the text.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(glyph.rect(), orange);
    }
    icon->setPixmap(glyph);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(new Label(text, textFont(10), orange), 0, Qt::AlignVCenter);
    return mark;
}

QWidget* metricBlock(const QString& title, const UsageMetric& m, const QColor& color)
{
    // The bar and the percent row show only the all-models share. The per-model split goes on the
    // left under the bar, and the reset text goes on the right.
    return stack(4, {percentRow(title, m.allModels, color), new UsageBar(m.allModels, color, 6),
                     secondaryLine(secondary(AnthropicPopover::splitText(m)), nullptr, secondary(m.resetText), 10)});
}

QWidget* creditRow(const CreditUsage& c, const QColor& color)
{
    auto* top = new QWidget;
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->addWidget(new Label(QStringLiteral("Credit usage"), textFont(11, QFont::Medium), SystemColorName::Label));
    topRow->addStretch(1);
    auto* amount = new Label(dollars(c.includedUsed) + QStringLiteral(" / ") + dollars(c.includedTotal),
                             textFont(11, QFont::Normal, true), color);
    amount->setObjectName(QStringLiteral("creditAmount"));
    topRow->addWidget(amount);

    // A zero or negative total gives an empty bar instead of a division. Overspend is clamped:
    // used 12 of 10 gives share 1.0, and remaining max(10 - 12, 0) = 0.
    const double share = c.includedTotal > 0 ? std::min(c.includedUsed / c.includedTotal, 1.0) : 0.0;
    // The extra amount appears between the two ends only when something was spent beyond the
    // included credit.
    Label* extra = c.extraUsed > 0 ? secondary(QStringLiteral("Extra ") + dollars(c.extraUsed)) : nullptr;
    const double remaining = std::max(c.includedTotal - c.includedUsed, 0.0);
    return stack(4, {top, new UsageBar(share, color, 6),
                     secondaryLine(secondary(QStringLiteral("Included ") + dollars(c.includedTotal)), extra,
                                   secondary(QStringLiteral("Remaining ") + dollars(remaining)), 8)});
}

QWidget* featuresRow(const QList<ExtraFeature>& features)
{
    QLabel* caption = SystemPopoverParts::caption(QStringLiteral("FEATURES"), 8);
    caption->setObjectName(QStringLiteral("featuresCaption"));
    // Plain text stops the caption from being read as rich text.
    caption->setTextFormat(Qt::PlainText);
    auto* box = stack(3, {caption});
    for (const ExtraFeature& feature : features) {
        // Each feature adds one line, with its name on the left and its used / limit count on the
        // right.
        auto* count = new Label(wholePart(feature.used) + QStringLiteral(" / ") + wholePart(feature.limit),
                                textFont(10, QFont::Normal, true), SystemColorName::SecondaryLabel);
        box->layout()->addWidget(secondaryLine(new Label(feature.name, textFont(10), SystemColorName::Label), nullptr,
                                               count, 8));
    }
    return box;
}

} // namespace

AnthropicPopover::AnthropicPopover(AnthropicViewModel& model, AnthropicSettings& settings,
                                   std::function<void()> onOpenSettings, std::function<void()> onOpenWeb,
                                   QWidget* parent)
    : UsagePopover(Shape{fixedWidth, QStringLiteral("Claude Usage"), maxListHeight}, ::webButton(std::move(onOpenWeb)),
                   std::move(onOpenSettings), parent)
    , model_(model)
    , settings_(settings)
    , webButton_(findChild<QToolButton*>(QStringLiteral("webButton")))
{
    // Any change to usage, accounts, token totals or failures, or any settings change, schedules a
    // rebuild. That way sections() always reads current data.
    for (auto signal : {&AnthropicViewModel::usageChanged, &AnthropicViewModel::accountsChanged,
                        &AnthropicViewModel::ccusageChanged, &AnthropicViewModel::failuresChanged})
        connect(&model_, signal, this, &AnthropicPopover::scheduleRebuild);
    connect(&settings_, &AnthropicSettings::changed, this, &AnthropicPopover::scheduleRebuild);
}

QString AnthropicPopover::splitText(const UsageMetric& metric)
{
    // The all-models part is always present, and Sonnet and Opus are added only when the metric
    // has them. With no Sonnet value the text reads "All models … · Opus …".
    QStringList parts{QStringLiteral("All models ") + SystemPopoverParts::percentText(metric.allModels)};
    if (metric.sonnetOnly)
        parts << QStringLiteral("Sonnet ") + SystemPopoverParts::percentText(*metric.sonnetOnly);
    if (metric.opusOnly)
        parts << QStringLiteral("Opus ") + SystemPopoverParts::percentText(*metric.opusOnly);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QList<UsagePopover::Section> AnthropicPopover::sections() const
{
    QList<Section> out;
    // Sections follow the model's account order and are keyed by account id. An account missing
    // from usage or ccusage gets a null pointer, and a missing failure reads as an empty string.
    const QSet<QString>& expired = settings_.expiredAccounts();
    for (const AnthropicAccount& account : model_.accounts()) {
        const auto usage = model_.usage().constFind(account.id);
        const auto tokens = model_.ccusage().constFind(account.id);
        // These pointers refer to entries in the model's own containers. They are used only while
        // this section is being built.
        out.append({account.id, accountSection(account, usage != model_.usage().cend() ? &*usage : nullptr,
                                               expired.contains(account.id), model_.failures().value(account.id),
                                               tokens != model_.ccusage().cend() ? &*tokens : nullptr)});
    }
    return out;
}

QWidget* AnthropicPopover::accountSection(const AnthropicAccount& account, const AccountUsage* usage, bool expired,
                                          const QString& failure, const TokenUsage* tokens) const
{
    const QColor color = accountColor(account.colorHex, SystemColorName::Orange, SystemPopoverParts::appearanceOf(this));
    // Only one trailing mark is shown, checked in this order: expired, then failure, then loading.
    // An expired account that also has a failure shows only "Session expired". An account with
    // usage and no trouble gets no trailing widget.
    QWidget* trailing = nullptr;
    if (expired)
        trailing = warningMark(QStringLiteral("expired"), QStringLiteral("Session expired"));
    else if (!failure.isEmpty())
        trailing = warningMark(QStringLiteral("failure"), failure);
    else if (!usage)
        trailing = new Label(QStringLiteral("loading\u2026"), textFont(10), SystemColorName::TertiaryLabel);
    QWidget* section = stack(10, {sectionHeader(account.label, color, trailing)});
    section->setObjectName(QStringLiteral("accountSection"));
    // The usage blocks need usage data, and features also need a non-empty list. The token block
    // does not depend on usage, so it can appear under "loading…".
    if (usage) {
        section->layout()->addWidget(metricBlock(QStringLiteral("Current session"), usage->session, color));
        section->layout()->addWidget(metricBlock(QStringLiteral("Weekly"), usage->weekly, color));
        section->layout()->addWidget(creditRow(usage->credit, color));
        if (!usage->features.isEmpty())
            section->layout()->addWidget(featuresRow(usage->features));
    }
    if (tokens)
        section->layout()->addWidget(tokenBlock(QStringLiteral("CLAUDE CODE TOKENS"), *tokens, color));
    return section;
}
