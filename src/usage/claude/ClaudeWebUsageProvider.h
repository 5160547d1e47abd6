#pragma once
// Live usage of a Claude account: its stored web credential, the service's
// usage document of the credential's organization, mapped to AccountUsage.

#include "usage/UsageProvider.h"
#include "usage/claude/ClaudeCredential.h"
#include "usage/claude/ClaudeWebAPI.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

#include <functional>
#include <optional>

class ClaudeWebUsageProvider : public UsageProvider {
public:
    using CredentialLoader = std::function<std::optional<ClaudeCredential>(const QString& account)>;

    // The real service and the credential store.
    ClaudeWebUsageProvider();
    // Tests only: a local server and, optionally, credentials without a keyring.
    ClaudeWebUsageProvider(ClaudeWebAPI api, CredentialLoader loader);

    // Call on the main thread; the completion runs there later, exactly once.
    // The credential is loaded on the KeyringThread; a keyring that does not
    // answer within its deadline is a failure.
    void fetch(const AnthropicAccount& account, Completion completion) override;
    // The same with the account's credential in hand (the module looked it up).
    virtual void fetchWith(const ClaudeCredential& credential, Completion completion);

    // "/organizations/<id>/usage" with the id as one percent-encoded segment;
    // nothing for "", "." and "..", which would name another path.
    static std::optional<QString> usagePath(const QString& orgId);

    // The mapping of one usage document, with reset texts measured from now.
    static AccountUsage usage(const QJsonObject& document, const QDateTime& now);
    // "resets in 2h 5m", "resets in 0m", "resetting…", or "" without a usable date.
    static QString resetText(const QJsonValue& window, const QDateTime& now);
    // A window's used share in 0…1: numbers above 1.5 are percentages.
    static double fraction(const QJsonValue& window);
    // RFC 3339 date-time ("2026-01-02T03:04:05Z", optional fraction, Z or ±hh:mm), strictly.
    static std::optional<QDateTime> parseInternetDate(const QString& text);

private:
    static void fetchUsage(const ClaudeWebAPI& api, const ClaudeCredential& credential, Completion completion);
    static UsageMetric metric(const QJsonObject& document, const QString& field, const QDateTime& now);
    static UsageMetric weekly(const QJsonObject& document, const QDateTime& now);
    static CreditUsage credit(const QJsonObject& document);

    ClaudeWebAPI api_;
    CredentialLoader loader_;
};
