#include "platform/Keyring.h"

// GLib's headers use "signals" as a field name, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

const SecretSchema* schema()
{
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

Keyring::Lookup Keyring::lookup(const QString& service, const QString& account)
{
    ErrorHolder err;
    SecretService* svc = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err.error);
    if (!svc)
        return {Status::error, {}};

    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GHashTable* attrs = secret_attributes_build(schema(), "service", s.constData(), "account", a.constData(), nullptr);
    // No SECRET_SEARCH_UNLOCK: unlocking would pop up a password prompt on every refresh.
    GList* items = secret_service_search_sync(svc, schema(), attrs,
                                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &err.error);
    g_hash_table_unref(attrs);
    g_object_unref(svc);
    if (err.error)
        return {Status::error, {}};
    if (!items)
        return {Status::notFound, {}};

    Lookup result{Status::error, {}};
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item))
            continue;
        SecretValue* value = secret_item_get_secret(item);
        if (!value)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        result = {Status::found, QByteArray(bytes, qsizetype(length))};
        secret_value_unref(value);
        break;
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

bool Keyring::store(const QString& service, const QString& account, const QString& label, const QByteArray& secret)
{
    ErrorHolder err;
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    const gboolean ok = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), value, nullptr, &err.error,
        "service", service.toUtf8().constData(), "account", account.toUtf8().constData(), nullptr);
    secret_value_unref(value);
    return ok && !err.error;
}

bool Keyring::clear(const QString& service, const QString& account)
{
    ErrorHolder err;
    secret_password_clear_sync(schema(), nullptr, &err.error, "service", service.toUtf8().constData(), "account",
                               account.toUtf8().constData(), nullptr);
    return !err.error;
}
