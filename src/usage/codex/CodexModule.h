#pragma once
// The Codex usage module: one background read of every account's session
// logs at a time replaces all figures at once; a column of two bars (the
// 5-hour window above the weekly one) per account in the status image.

#include "usage/BackgroundRead.h"
#include "usage/UsageModule.h"
#include "usage/codex/CodexUsage.h"

#include <QString>

#include <functional>
#include <optional>

class CodexPopover;
class CodexSettings;
class CodexViewModel;

class CodexModule : public UsageModule {
    Q_OBJECT
public:
    using Reader = std::function<std::optional<CodexUsage>(const std::optional<QString>& configDir)>;

    // What the module reaches outside itself. Empty fields take the real ones.
    struct Dependencies {
        CodexSettings* settings = nullptr; // CodexSettings::shared()
        Reader read;                       // CodexReader::read
    };

    CodexModule();
    explicit CodexModule(Dependencies deps);
    ~CodexModule() override;

    // Starts a background read of every account's logs, unless one runs.
    void refresh() override;

    CodexSettings& settings() const { return *settings_; }
    CodexViewModel& model() const { return *model_; }
    bool refreshing() const { return read_.inFlight(); }
    CodexPopover* popoverView() const { return view_; }

protected:
    QWidget* makePopoverView() override;
    void copyAccounts() override;
    QList<UsageColumn> columns() const override;

private:
    CodexSettings* settings_;
    CodexViewModel* model_;
    Reader reader_;
    BackgroundRead read_;
    CodexPopover* view_ = nullptr;
};
