/*
 * Turns a credential into compact JSON with its three fields and reads it back. fromJson refuses
 * malformed JSON, non-objects and any missing or non-string field.
 */
#include "usage/claude/ClaudeCredential.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray ClaudeCredential::toJson() const
{
    QJsonObject o;
    o.insert("sessionKey", sessionKey);
    o.insert("orgId", orgId);
    o.insert("orgName", orgName);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<ClaudeCredential> ClaudeCredential::fromJson(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue key = o.value("sessionKey"), id = o.value("orgId"), name = o.value("orgName");
    // A missing key yields an undefined value, which is not a string, so it is refused just like a
    // wrong type.
    if (!key.isString() || !id.isString() || !name.isString())
        return std::nullopt;
    return ClaudeCredential{key.toString(), id.toString(), name.toString()};
}
