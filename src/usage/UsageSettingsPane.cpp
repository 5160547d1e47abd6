#include "usage/UsageSettingsPane.h"

#include "settings/AppearanceOverrideSection.h"
#include "usage/UsageSettingsBase.h"

#include <QLabel>

// Assembles the pane from top to bottom: the derived pane's accounts section, a wrapped plain-text
// note in the secondary caption style, then the appearance overrides offering the usage intervals.
// Any settings change refreshes the accounts section.
UsageSettingsPane::UsageSettingsPane(UsageSettingsBase& settings, GlobalSettings& global,
                                     UsageAccountsSection* accounts, const QString& note, QWidget* parent)
    : SettingsForm(parent), accounts_(accounts)
{
    addBlock(accounts_);

    FormSection* noteSection = addSection();
    note_ = new QLabel(note);
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setFont(captionFont());
    setSecondary(note_, true);
    noteSection->addRow(note_);

    appearance_ = new AppearanceOverrideSection(settings, global, false, true, intervalOptions);
    addBlock(appearance_);

    connect(&settings, &ModuleSettingsBase::changed, accounts_, &UsageAccountsSection::refresh);
}
