#pragma once
// One web credential per Claude account, kept in the desktop keyring. Credential
// files of earlier versions ($XDG_DATA_HOME/zorvat/anthropic/<id>.cred.json)
// are still read and moved into the keyring. load() and exists() count a
// keyring that fails as no credential; lookup(), state(), save() and remove()
// tell why, so that the module and the pane never take a keyring that did not
// answer for an account without a session. Every call goes to the keyring:
// callers run them on the KeyringThread.

#include "usage/claude/ClaudeCredential.h"

#include <QString>

#include <optional>

class CredentialStore {
public:
    // The keyring's "service" attribute of every credential item.
    static QString service();

    // What the store holds for an account, as far as the keyring lets it tell.
    enum class State { stored, none, locked, unavailable };

    // The credential, and the state it was read in: stored without a
    // credential when what is stored does not decode.
    struct Lookup {
        State state = State::none;
        std::optional<ClaudeCredential> credential;

        bool operator==(const Lookup&) const = default;
    };

    // What the user is told when the keyring cannot tell ("Keyring locked",
    // "Keyring unavailable"); empty for stored and none.
    static QString troubleText(State state);

    // Adds or replaces the account's keyring item; once written, the legacy
    // file is removed. When the keyring refuses, nothing changes and the
    // answer is locked or unavailable, else stored.
    static State save(const ClaudeCredential& credential, const QString& account);
    // Removes the keyring item and the legacy file ("delete" is a C++ keyword);
    // false when either is still there afterwards.
    static bool remove(const QString& account);
    // The keyring item's credential; else the legacy file's, moved into the
    // keyring. One question to the keyring (and a write for a moved file).
    static Lookup lookup(const QString& account);
    // lookup()'s credential.
    static std::optional<ClaudeCredential> load(const QString& account);
    // True when an item or a legacy file exists, decodable or not.
    static bool exists(const QString& account);
    // stored as for exists(); else none, or why the keyring cannot tell.
    static State state(const QString& account);
    // The legacy file of the account, or empty when the id is not a UUID or
    // there is no data folder: only UUIDs ever reach the file system.
    static QString file(const QString& account);
};
