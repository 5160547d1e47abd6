/*
 * Wraps libsecret's synchronous calls around one static schema with string attributes "service"
 * and "account". lookup and contains share search, which asks the service for matching D-Bus
 * object paths split into unlocked and locked, so locked items are reported without unlocking
 * anything. store checks the default collection's lock state before writing, and clear removes the
 * matching items. The Paths and ErrorHolder destructors release GLib objects and errors, so early
 * returns need no cleanup.
 */
#include "platform/Keyring.h"

// GLib's headers use "signals" as a field name, which Qt defines as a macro.
// The object-path calls are part of libsecret's "unstable" API, unchanged since 0.18.
#define SECRET_API_SUBJECT_TO_CHANGE
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

const SecretSchema* schema()
{
    // The entry with a null name ends the attribute list; the trailing zeros and nulls fill the
    // remaining schema fields.
    static const SecretSchema s = {
        "org.zorvat.ZorVat.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// Frees the GError left by a failed call when the holder goes out of scope, on every return path.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
};

} // namespace

const char* Keyring::schemaName() { return schema()->name; }

namespace {

// The object paths of the matching items, unlocked and locked: one call to
// the service, no item objects (each of those asks for its properties).
struct Paths {
    SecretService* service = nullptr;
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    bool ok = false;
    ~Paths()
    {
        g_strfreev(unlocked);
        g_strfreev(locked);
        if (service)
            g_object_unref(service);
    }
};

void search(Paths& paths, const QString& service, const QString& account)
{
    ErrorHolder err;
    // Opening a session here lets the secret reads in lookup go through the same service object.
    paths.service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err.error);
    // Without a service, ok stays false, which callers report as unavailable.
    if (!paths.service)
        return;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GHashTable* attrs = secret_attributes_build(schema(), "service", s.constData(), "account", a.constData(), nullptr);
    // Success needs both a true return and no error set.
    paths.ok = secret_service_search_for_dbus_paths_sync(paths.service, schema(), attrs, nullptr, &paths.unlocked,
                                                         &paths.locked, &err.error) &&
               !err.error;
    g_hash_table_unref(attrs);
}

// A null list and an empty list both mean no match.
bool any(gchar** list) { return list && list[0]; }

Keyring::Write writeFailure(const GError* error)
{
    // Only a locked error maps to locked; any other error, or no error at all, maps to
    // unavailable.
    return error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED ? Keyring::Write::locked
                                                                                             : Keyring::Write::unavailable;
}

} // namespace

// No unlocking anywhere: unlocking would pop up a password prompt on every refresh.
Keyring::Lookup Keyring::lookup(const QString& service, const QString& account)
{
    Paths paths;
    search(paths, service, account);
    if (!paths.ok)
        return {Status::unavailable, {}};
    // Locked matches count only when there is no unlocked one; with one locked and one unlocked
    // match, the unlocked one is read.
    if (!any(paths.unlocked))
        return {any(paths.locked) ? Status::locked : Status::notFound, {}};
    // Tries each unlocked path in turn and skips those whose secret cannot be fetched; the first
    // readable one wins.
    for (gchar** path = paths.unlocked; *path; ++path) {
        ErrorHolder err;
        SecretValue* value = secret_service_get_secret_for_dbus_path_sync(paths.service, *path, nullptr, &err.error);
        if (!value)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // The bytes are copied into the QByteArray before secret_value_unref releases the value's
        // storage.
        Lookup result{Status::found, QByteArray(bytes, qsizetype(length))};
        secret_value_unref(value);
        return result;
    }
    // Reached only when no unlocked item gave up its secret.
    return {Status::unavailable, {}};
}

Keyring::Status Keyring::contains(const QString& service, const QString& account)
{
    Paths paths;
    search(paths, service, account);
    if (!paths.ok)
        return Status::unavailable;
    if (any(paths.unlocked))
        return Status::found;
    return any(paths.locked) ? Status::locked : Status::notFound;
}

Keyring::Write Keyring::store(const QString& service, const QString& account, const QString& label,
                              const QByteArray& secret)
{
    ErrorHolder err;
    // Writing into a locked collection would ask for its password.
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err.error);
    if (!secrets)
        return Write::unavailable;
    SecretCollection* collection =
        secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err.error);
    g_object_unref(secrets);
    // An error while resolving is unavailable; a null collection with no error means there is no
    // default collection yet, and the store goes ahead.
    if (err.error)
        return Write::unavailable;
    if (collection) {
        const bool locked = secret_collection_get_locked(collection);
        g_object_unref(collection);
        if (locked)
            return Write::locked;
    }
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    // The toUtf8 temporaries live until the call returns, so their constData pointers stay valid
    // through it.
    const gboolean ok = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), value, nullptr, &err.error,
        "service", service.toUtf8().constData(), "account", account.toUtf8().constData(), nullptr);
    secret_value_unref(value);
    return ok && !err.error ? Write::done : writeFailure(err.error);
}

Keyring::Write Keyring::clear(const QString& service, const QString& account)
{
    ErrorHolder err;
    // The return value is ignored and only an error decides the outcome, so clearing an item that
    // does not exist counts as done.
    secret_password_clear_sync(schema(), nullptr, &err.error, "service", service.toUtf8().constData(), "account",
                               account.toUtf8().constData(), nullptr);
    return err.error ? writeFailure(err.error) : Write::done;
}
