/*
 * Joins the module shell (id, texts and a two-bar status image) to the account settings, a view
 * model and a log reader. refresh copies the accounts, reads every account's logs through
 * BackgroundRead, then replaces the model's figures and renders. columns pairs each configured
 * account with its figures. Dependencies lets callers substitute the settings and the reader.
 */
#include "usage/codex/CodexModule.h"

#include "usage/codex/CodexPopover.h"
#include "usage/codex/CodexReader.h"
#include "usage/codex/CodexSettings.h"
#include "usage/codex/CodexViewModel.h"

#include <QHash>
#include <QPointer>

CodexModule::CodexModule() : CodexModule(Dependencies{}) {}

// The base class and settings_ are given the same settings object, either the injected one or the
// shared one.
CodexModule::CodexModule(Dependencies deps)
    : UsageModule(
          Shell{
              .id = QStringLiteral("codex"),
              .toolTip = QStringLiteral("Codex usage"),
              .settingsEntry = QStringLiteral("Codex Settings\u2026"),
              .settingsNotification = QString::fromLatin1(CodexSettings::notificationName),
          },
          deps.settings ? *deps.settings : CodexSettings::shared(),
          UsageBarsImage::Style{
              .bars = 2,
              .fallbackColor = SystemColorName::Teal,
              .emptySymbol = QStringLiteral("chevron.left.forwardslash.chevron.right"),
          })
    , settings_(deps.settings ? deps.settings : &CodexSettings::shared())
    , model_(new CodexViewModel(this))
    , reader_(deps.read ? std::move(deps.read)
                        : Reader([](const std::optional<QString>& dir) { return CodexReader::read(dir); }))
{
}

CodexModule::~CodexModule() = default;

QWidget* CodexModule::makePopoverView()
{
    // The popover's footer callback does nothing once the module is gone.
    QPointer<CodexModule> self(this);
    view_ = new CodexPopover(*model_, [self] {
        if (self)
            self->openSettingsFromPopover();
    });
    return view_;
}

void CodexModule::copyAccounts()
{
    model_->setAccounts(settings_->accounts());
}

void CodexModule::refresh()
{
    // The accounts and reader are copied into the job, so the background work does not read the
    // settings object.
    const QList<CodexAccount> accounts = settings_->accounts();
    read_.start<QHash<QString, CodexUsage>>(
        this,
        [accounts, read = reader_] {
            QHash<QString, CodexUsage> figures;
            for (const CodexAccount& account : accounts) {
                // A later account with the same id replaces the earlier one, also with nothing.
                if (std::optional<CodexUsage> usage = read(account.configDir))
                    figures.insert(account.id, std::move(*usage));
                else
                    figures.remove(account.id);
            }
            return figures;
        },
        [this](QHash<QString, CodexUsage> figures) {
            // The result replaces every account's figures at once.
            model_->setUsage(figures);
            render();
        });
}

QList<UsageColumn> CodexModule::columns() const
{
    QList<UsageColumn> out;
    out.reserve(settings_->accounts().size());
    const QHash<QString, CodexUsage>& usage = model_->usage();
    for (const CodexAccount& account : settings_->accounts()) {
        // An account without figures still gets a column, with both bars at zero. The order
        // follows the settings, not the view model.
        UsageColumn column{account.label, account.colorHex, {0, 0}};
        if (const auto it = usage.constFind(account.id); it != usage.cend())
            column.values = {it->primaryPercent, it->weeklyPercent};
        out.append(std::move(column));
    }
    return out;
}
