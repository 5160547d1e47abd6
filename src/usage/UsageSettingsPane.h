#pragma once
// The frame of both usage panes (Claude and Codex): the accounts, a note on
// where the figures come from, and the appearance overrides without a
// foreground colour (the bars take the account colours) and with the usage
// modules' intervals.

#include "settings/SettingsForm.h"
#include "usage/UsageAccountsSection.h"

class AppearanceOverrideSection;
class GlobalSettings;
class QLabel;
class UsageSettingsBase;

class UsageSettingsPane : public SettingsForm {
    Q_OBJECT
public:
    static inline const QList<double> intervalOptions = {30, 60, 300, 900};

    UsageAccountsSection* accountsSection() const { return accounts_; }
    QLabel* noteLabel() const { return note_; }
    AppearanceOverrideSection* appearanceSection() const { return appearance_; }

protected:
    // The accounts section is refreshed whenever the settings change; the
    // derived pane fills it first with accountsSection()->refresh() once built.
    UsageSettingsPane(UsageSettingsBase& settings, GlobalSettings& global, UsageAccountsSection* accounts,
                      const QString& note, QWidget* parent);

private:
    UsageAccountsSection* accounts_;
    QLabel* note_;
    AppearanceOverrideSection* appearance_;
};
