/*
 * Builds the Codex settings pane on top of the shared usage pane. It hands the pane an accounts
 * section whose removal goes to CodexSettings by account id and whose texts name Codex, along with
 * the header's note. The one-argument constructor uses the shared GlobalSettings.
 */
#include "usage/codex/CodexSettingsView.h"

#include "settings/GlobalSettings.h"
#include "usage/codex/CodexSettings.h"

namespace {

UsageAccountsSection* accountsOf(CodexSettings& settings)
{
    UsageAccountsSection::Source source = accountsSource(settings);
    // The lambda holds settings by reference, so the CodexSettings must outlive the section.
    // Removal goes by the row's id, not its position.
    source.remove = [&settings](const AccountRowValues& account) { settings.removeAccount(account.id); };
    UsageAccountsSection::Texts texts{
        .addTitle = QStringLiteral("Add Account"),
        .addSymbol = QStringLiteral("plus"),
        .removalMessage = QStringLiteral(
            "This removes the account from ZorVat. It does not touch your Codex logs. This can't be undone."),
        .row = {.folderPrompt = QStringLiteral("~/.codex (default)"),
                .chooserMessage = QStringLiteral(
                    "Choose this account's Codex home directory (the one containing 'sessions')."),
                .fallbackColor = SystemColorName::Teal},
    };
    return new UsageAccountsSection(std::move(source), std::move(texts));
}

} // namespace

// Delegates with GlobalSettings::shared() and no parent widget.
CodexSettingsView::CodexSettingsView(CodexSettings& settings)
    : CodexSettingsView(settings, GlobalSettings::shared())
{
}

CodexSettingsView::CodexSettingsView(CodexSettings& settings, GlobalSettings& global, QWidget* parent)
    : UsageSettingsPane(settings, global, accountsOf(settings), QString::fromUtf8(note), parent)
{
    // Runs once the base pane has taken ownership of the section built by accountsOf.
    accountsSection()->refresh();
}
