#pragma once
// One web credential per Claude account, kept in the desktop keyring. Credential
// files of earlier versions ($XDG_DATA_HOME/zorvat/anthropic/<id>.cred.json)
// are still read and moved into the keyring. load() and exists() count a
// keyring that fails as no credential; state(), save() and remove() tell the
// pane, which says why and keeps an account whose credential stays.

#include "usage/claude/ClaudeCredential.h"

#include <QString>

#include <optional>

class CredentialStore {
public:
    // The keyring's "service" attribute of every credential item.
    static QString service();

    // What the store holds for an account, as far as the keyring lets it tell.
    enum class State { stored, none, locked, unavailable };

    // Adds or replaces the account's keyring item; once written, the legacy
    // file is removed. When the keyring refuses, nothing changes and the
    // answer is locked or unavailable, else stored.
    static State save(const ClaudeCredential& credential, const QString& account);
    // Removes the keyring item and the legacy file ("delete" is a C++ keyword);
    // false when either is still there afterwards.
    static bool remove(const QString& account);
    // The keyring item's credential; else the legacy file's, moved into the keyring.
    static std::optional<ClaudeCredential> load(const QString& account);
    // True when an item or a legacy file exists, decodable or not.
    static bool exists(const QString& account);
    // stored as for exists(); else none, or why the keyring cannot tell.
    static State state(const QString& account);
    // The legacy file of the account, or empty when the id is not a UUID or
    // there is no data folder: only UUIDs ever reach the file system.
    static QString file(const QString& account);
};
