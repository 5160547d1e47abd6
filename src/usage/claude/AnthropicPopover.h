#pragma once
// The Claude usage popover: per account its session, weekly and credit
// usage, its metered features and its Claude Code token totals, with the
// expiry mark of its web session or the reason its last refresh failed; the
// footer opens the service's usage page and the module's settings. Drawn from
// the view model and the settings.

#include "usage/UsagePopover.h"
#include "usage/UsageModel.h"

#include <functional>
#include <optional>

class AnthropicSettings;
class AnthropicViewModel;

class AnthropicPopover : public UsagePopover {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 320;
    static constexpr int maxListHeight = 480;

    AnthropicPopover(AnthropicViewModel& model, AnthropicSettings& settings, std::function<void()> onOpenSettings,
                     std::function<void()> onOpenWeb, QWidget* parent = nullptr);

    QToolButton* webButton() const { return webButton_; }

    // "All models 42% · Sonnet 10%".
    static QString splitText(const UsageMetric& metric);

protected:
    QList<Section> sections() const override;

private:
    QWidget* accountSection(const AnthropicAccount& account, const AccountUsage* usage, bool expired,
                            const QString& failure, const TokenUsage* tokens) const;

    AnthropicViewModel& model_;
    AnthropicSettings& settings_;
    QToolButton* webButton_;
};
