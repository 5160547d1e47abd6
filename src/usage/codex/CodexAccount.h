#pragma once
// One Codex account: a name, a bar colour and the Codex home whose session
// logs belong to it. Stored as an element of the JSON array under "codex.accounts".

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct CodexAccount {
    QString id;
    QString label;
    QString colorHex;
    std::optional<QString> configDir; // absent: ~/.codex

    bool operator==(const CodexAccount&) const = default;

    QJsonObject toJson() const;
    static std::optional<CodexAccount> fromJson(const QJsonValue& value);

    // Compact JSON with every "/" written as "\/".
    static QByteArray encodeList(const QList<CodexAccount>& accounts);
    // Nothing when the bytes are not a JSON array or any element is unreadable.
    static std::optional<QList<CodexAccount>> decodeList(const QByteArray& bytes);
};
