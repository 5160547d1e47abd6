#pragma once
// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret,
// synchronous. Items follow one schema, org.zorvat.ZorVat.Credential, keyed by
// the attributes "service" and "account". Secrets are never logged.

#include <QByteArray>
#include <QString>

class Keyring {
public:
    // locked: only items of a locked collection match; unavailable: the
    // service did not answer or refused (none running, an error).
    enum class Status { found, notFound, locked, unavailable };
    enum class Write { done, locked, unavailable };

    struct Lookup {
        Status status = Status::notFound;
        QByteArray secret; // set only when found
    };

    // Reads the item's secret without unlocking anything, so no prompt ever
    // appears: an item in a locked collection reads as locked.
    static Lookup lookup(const QString& service, const QString& account);
    // Whether the item is there, without reading its secret (one call to the
    // service).
    static Status contains(const QString& service, const QString& account);

    // Adds the item to the default collection or replaces it. The label is
    // shown by keyring managers, so it must never hold the secret. A locked
    // default collection is reported, not unlocked (no prompt).
    static Write store(const QString& service, const QString& account, const QString& label,
                      const QByteArray& secret);

    // Removes the item; done when it is gone afterwards (also when there was none).
    static Write clear(const QString& service, const QString& account);

    static const char* schemaName();
};
