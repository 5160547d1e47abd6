#pragma once
// The Codex usage popover: per account its plan, the fill of its 5-hour and
// weekly rate-limit windows with their reset texts, and its token totals;
// the footer opens the module's settings. Drawn from the view model.

#include "usage/UsagePopover.h"
#include "usage/codex/CodexAccount.h"
#include "usage/codex/CodexUsage.h"

#include <functional>

class CodexViewModel;

class CodexPopover : public UsagePopover {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 300;
    static constexpr int maxListHeight = 460;

    CodexPopover(CodexViewModel& model, std::function<void()> onOpenSettings, QWidget* parent = nullptr);

protected:
    QList<Section> sections() const override;

private:
    QWidget* accountSection(const CodexAccount& account, const CodexUsage* usage) const;

    CodexViewModel& model_;
};
