#pragma once
// The Codex pane: the accounts (name, bar colour, Codex home folder, removal
// after a confirmation, adding), a note on where the logs are read, and the
// appearance overrides. Every edit goes straight into CodexSettings.

#include "usage/UsageSettingsPane.h"

class CodexSettings;

class CodexSettingsView : public UsageSettingsPane {
    Q_OBJECT
public:
    // The reader takes an account's folder, else ~/.codex; it does not read
    // the CODEX_HOME environment variable, so the note says which folder that is.
    static inline const char* const note =
        "Each account reads its Codex logs from its config directory (Codex's CODEX_HOME; ~/.codex when left "
        "empty). Set different directories to track multiple Codex logins.";

    explicit CodexSettingsView(CodexSettings& settings);
    CodexSettingsView(CodexSettings& settings, GlobalSettings& global, QWidget* parent = nullptr);
};
