/*
 * Keeps each account's credential as a keyring item and moves older per-account JSON files into
 * the keyring. Each read or write asks the keyring first and falls back to the file only when the
 * keyring has no item, and file() builds a path only for UUID account ids. When lookup() finds a
 * decodable file, it writes the credential through save(), which removes the file once the keyring
 * has taken it.
 */
#include "usage/claude/CredentialStore.h"

#include "platform/Keyring.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

QString CredentialStore::service() { return QStringLiteral("org.zorvat.ZorVat.claude"); }

namespace {

bool isUuid(const QString& id)
{
    static const QRegularExpression re(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return re.match(id).hasMatch();
}

QString itemLabel(const QString& account)
{
    // Shown by keyring managers: the account id only, never the session.
    return QStringLiteral("ZorVat Claude session (%1)").arg(account);
}

} // namespace

QString CredentialStore::troubleText(State state)
{
    switch (state) {
    case State::locked:
        return QStringLiteral("Keyring locked");
    case State::unavailable:
        return QStringLiteral("Keyring unavailable");
    case State::stored:
    case State::none:
        break;
    }
    return {};
}

QString CredentialStore::file(const QString& account)
{
    // Accepting only UUIDs means "/" or ".." in an id can never shape the path.
    if (!isUuid(account))
        return {};
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {};
    return data + QStringLiteral("/zorvat/anthropic/") + account + QStringLiteral(".cred.json");
}

CredentialStore::State CredentialStore::save(const ClaudeCredential& credential, const QString& account)
{
    // The keyring is written first, and the file is removed only after a done answer, so a refused
    // write leaves the legacy file as the fallback.
    switch (Keyring::store(service(), account, itemLabel(account), credential.toJson())) {
    case Keyring::Write::done:
        break;
    case Keyring::Write::locked:
        return State::locked;
    case Keyring::Write::unavailable:
        return State::unavailable;
    }
    const QString path = file(account);
    if (!path.isEmpty() && QFile::exists(path))
        QFile::remove(path); // a failure leaves the file; the keyring item wins from now on
    return State::stored;
}

bool CredentialStore::remove(const QString& account)
{
    // The file is removed whatever the keyring answered. The result is true only when the item was
    // cleared and no file remains wherever there is a path.
    const bool cleared = Keyring::clear(service(), account) == Keyring::Write::done;
    const QString path = file(account);
    if (!path.isEmpty())
        QFile::remove(path);
    return cleared && (path.isEmpty() || !QFile::exists(path));
}

CredentialStore::Lookup CredentialStore::lookup(const QString& account)
{
    const Keyring::Lookup item = Keyring::lookup(service(), account);
    switch (item.status) {
    case Keyring::Status::found:
        // A found item that fails to decode still counts as stored, with no credential, so the
        // caller sees a broken entry rather than none.
        return {State::stored, ClaudeCredential::fromJson(item.secret)};
    case Keyring::Status::locked:
        return {State::locked, std::nullopt};
    case Keyring::Status::unavailable:
        return {State::unavailable, std::nullopt};
    case Keyring::Status::notFound:
        break;
    }
    const QString path = file(account);
    if (path.isEmpty() || !QFile::exists(path))
        return {State::none, std::nullopt};
    QFile f(path);
    // A file that exists but cannot be opened counts as stored without a credential, not as none.
    if (!f.open(QIODevice::ReadOnly))
        return {State::stored, std::nullopt};
    const std::optional<ClaudeCredential> credential = ClaudeCredential::fromJson(f.readAll());
    f.close();
    // save() writes the item and deletes the file, but its answer is ignored here: if the keyring
    // refuses, the file stays and is read again on the next lookup.
    if (credential)
        save(*credential, account);
    return {State::stored, credential};
}

std::optional<ClaudeCredential> CredentialStore::load(const QString& account) { return lookup(account).credential; }

bool CredentialStore::exists(const QString& account) { return state(account) == State::stored; }

CredentialStore::State CredentialStore::state(const QString& account)
{
    switch (Keyring::contains(service(), account)) {
    case Keyring::Status::found:
        return State::stored;
    case Keyring::Status::locked:
        return State::locked;
    case Keyring::Status::unavailable:
        return State::unavailable;
    case Keyring::Status::notFound:
        break;
    }
    const QString path = file(account);
    // Checks only that something is there: neither the item nor the file is decoded, which matches
    // exists().
    return !path.isEmpty() && QFile::exists(path) ? State::stored : State::none;
}
