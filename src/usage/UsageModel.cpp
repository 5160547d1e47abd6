/*
 * Turns Claude accounts into the stored JSON list and back. `AnthropicAccount` writes or reads one
 * object, and the `AccountListJson` helpers handle the array-level parse, the compact write, and
 * the member checks. Decoding is all-or-nothing: one unreadable element rejects the whole list.
 */
#include "usage/UsageModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace AccountListJson {

QByteArray write(const QJsonArray& array)
{
    QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Compact);
    // In compact output a slash can only occur inside a string, and Qt never
    // escapes it, so every slash becomes "\/" without touching other escapes.
    json.replace("/", "\\/");
    return json;
}

std::optional<QJsonArray> readArray(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // A parse error and a valid non-array document, such as an object, are both rejected.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return doc.array();
}

std::optional<QString> requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key, bool& ok)
{
    const QJsonValue value = object.value(key);
    // A missing key and an explicit null both mean the default folder. `ok` is only ever set to
    // false here, so the caller must start it at true.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        ok = false;
        return std::nullopt;
    }
    return value.toString();
}

} // namespace AccountListJson

QJsonObject AnthropicAccount::toJson() const
{
    QJsonObject object{
        {"id", id},
        {"label", label},
        {"colorHex", colorHex},
        {"token", token},
    };
    // The folder is written only when set, so `fromJson` reads an unset one back as absent and a
    // round trip compares equal.
    if (configDir)
        object.insert("configDir", *configDir);
    return object;
}

std::optional<AnthropicAccount> AnthropicAccount::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = AccountListJson::requiredString(object, "id");
    const auto label = AccountListJson::requiredString(object, "label");
    const auto colorHex = AccountListJson::requiredString(object, "colorHex");
    const auto token = AccountListJson::requiredString(object, "token");
    // All four strings are required. For example, a numeric token rejects the account.
    if (!id || !label || !colorHex || !token)
        return std::nullopt;
    bool ok = true;
    auto configDir = AccountListJson::optionalString(object, "configDir", ok);
    // A folder of the wrong type rejects the account rather than falling back to the default.
    if (!ok)
        return std::nullopt;
    return AnthropicAccount{*id, *label, *colorHex, *token, std::move(configDir)};
}

QByteArray AnthropicAccount::encodeList(const QList<AnthropicAccount>& accounts)
{
    return AccountListJson::encodeList(accounts);
}

std::optional<QList<AnthropicAccount>> AnthropicAccount::decodeList(const QByteArray& bytes)
{
    return AccountListJson::decodeList<AnthropicAccount>(bytes);
}
