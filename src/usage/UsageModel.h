#pragma once
// Plain value records shared by the coding-assistant usage modules, their
// providers and their log readers.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One Claude account. Stored as an element of the JSON array under
// "anthropic.accounts" (see encodeList / decodeList).
struct AnthropicAccount {
    QString id;
    QString label;
    QString colorHex;
    QString token;
    std::optional<QString> configDir; // absent: the log reader's default folder

    bool operator==(const AnthropicAccount&) const = default;

    QJsonObject toJson() const;
    // Nothing when a required key is missing or not a string.
    static std::optional<AnthropicAccount> fromJson(const QJsonValue& value);

    // Compact JSON with every "/" written as "\/".
    static QByteArray encodeList(const QList<AnthropicAccount>& accounts);
    // Nothing when the bytes are not a JSON array or any element is unreadable.
    static std::optional<QList<AnthropicAccount>> decodeList(const QByteArray& bytes);
};

struct UsageMetric {
    double allModels = 0;
    std::optional<double> sonnetOnly;
    std::optional<double> opusOnly;
    QString resetText;

    bool operator==(const UsageMetric&) const = default;
};

struct CreditUsage {
    double includedUsed = 0;
    double includedTotal = 0;
    double extraUsed = 0;

    bool operator==(const CreditUsage&) const = default;
};

struct ExtraFeature {
    QString name;
    double used = 0;
    double limit = 0;

    bool operator==(const ExtraFeature&) const = default;
};

struct AccountUsage {
    UsageMetric session;
    UsageMetric weekly;
    CreditUsage credit;
    QList<ExtraFeature> features;
    bool ok = false;

    bool operator==(const AccountUsage&) const = default;
};

// The outcome of one usage request: success (with usage), authExpired or failure.
struct UsageResult {
    enum class Kind { success, authExpired, failure };

    Kind kind = Kind::failure;
    AccountUsage usage; // meaningful only for success

    static UsageResult success(AccountUsage usage) { return {Kind::success, std::move(usage)}; }
    static UsageResult authExpired() { return {Kind::authExpired, {}}; }
    static UsageResult failure() { return {Kind::failure, {}}; }

    bool isSuccess() const { return kind == Kind::success; }
    bool operator==(const UsageResult& other) const
    {
        return kind == other.kind && (kind != Kind::success || usage == other.usage);
    }
};

// Token totals read from a coding assistant's local logs.
struct TokenUsage {
    qint64 today = 0;  // since the start of the current local day
    qint64 week = 0;   // the seven days before the read
    qint64 allTime = 0;

    bool operator==(const TokenUsage&) const = default;
};

// Helpers for the stored account lists (Claude and Codex use the same form).
namespace AccountListJson {
// Compact JSON of the array, with a backslash before every slash.
QByteArray write(const QJsonArray& array);
// The array, or nothing when the bytes do not hold a JSON array.
std::optional<QJsonArray> readArray(const QByteArray& bytes);
// A required string member; nothing when missing or not a string.
std::optional<QString> requiredString(const QJsonObject& object, const QString& key);
// An optional string member: absent for a missing key or null; an error
// (ok = false) for any other non-string value.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key, bool& ok);

// The stored list of an account type with toJson() and a static fromJson().
template <class Account>
QByteArray encodeList(const QList<Account>& accounts)
{
    QJsonArray array;
    for (const Account& account : accounts)
        array.append(account.toJson());
    return write(array);
}

// Nothing when the bytes are not a JSON array or any element is unreadable.
template <class Account>
std::optional<QList<Account>> decodeList(const QByteArray& bytes)
{
    const auto array = readArray(bytes);
    if (!array)
        return std::nullopt;
    QList<Account> accounts;
    accounts.reserve(array->size());
    for (const QJsonValue& element : *array) {
        auto account = Account::fromJson(element);
        if (!account)
            return std::nullopt;
        accounts.append(std::move(*account));
    }
    return accounts;
}
} // namespace AccountListJson
