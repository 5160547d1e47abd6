/*
 * Converts one account to and from a JSON object. The list forms hand each element to
 * AccountListJson, which calls toJson and fromJson per element.
 */
#include "usage/codex/CodexAccount.h"

#include "usage/UsageModel.h"

#include <QJsonArray>

QJsonObject CodexAccount::toJson() const
{
    QJsonObject object{{"id", id}, {"label", label}, {"colorHex", colorHex}};
    // An absent directory writes no key, so fromJson reads the missing key back as absent.
    if (configDir)
        object.insert("configDir", *configDir);
    return object;
}

std::optional<CodexAccount> CodexAccount::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = AccountListJson::requiredString(object, "id");
    const auto label = AccountListJson::requiredString(object, "label");
    const auto colorHex = AccountListJson::requiredString(object, "colorHex");
    // Missing any of the three required strings rejects the whole element.
    if (!id || !label || !colorHex)
        return std::nullopt;
    bool ok = true;
    auto configDir = AccountListJson::optionalString(object, "configDir", ok);
    // When optionalString reports a problem, the element is rejected rather than read without its
    // directory.
    if (!ok)
        return std::nullopt;
    return CodexAccount{*id, *label, *colorHex, std::move(configDir)};
}

QByteArray CodexAccount::encodeList(const QList<CodexAccount>& accounts)
{
    return AccountListJson::encodeList(accounts);
}

std::optional<QList<CodexAccount>> CodexAccount::decodeList(const QByteArray& bytes)
{
    return AccountListJson::decodeList<CodexAccount>(bytes);
}
