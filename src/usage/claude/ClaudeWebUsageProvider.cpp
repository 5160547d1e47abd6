/*
 * Fetches an account's usage. The credential is loaded off the main thread, the usage path is
 * built from its organization id, the document is requested through ClaudeWebAPI, and the static
 * helpers map it into AccountUsage. Every outcome of fetchUsage() reaches the completion through
 * deliver(), queued to the main thread, and 401 and 403 are reported apart from other failures as
 * an expired session. The mapping helpers take now as a parameter, so reset texts can be computed
 * for any fixed instant.
 */
#include "usage/claude/ClaudeWebUsageProvider.h"

#include "platform/KeyringThread.h"
#include "usage/claude/CredentialStore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Runs the completion on the main thread in a later turn of its event loop.
void deliver(const UsageProvider::Completion& completion, UsageResult result)
{
    // The queued lambda owns a copy of completion and the moved result, so the caller's arguments
    // may be gone before it runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [completion, result = std::move(result)] { completion(result); },
        Qt::QueuedConnection);
}

} // namespace

// The default loader reads from CredentialStore, which goes to the keyring and so is run on the
// KeyringThread, as fetch() does.
ClaudeWebUsageProvider::ClaudeWebUsageProvider()
    : loader_([](const QString& account) { return CredentialStore::load(account); })
{
}

ClaudeWebUsageProvider::ClaudeWebUsageProvider(ClaudeWebAPI api, CredentialLoader loader)
    : api_(std::move(api)), loader_(std::move(loader))
{
}

void ClaudeWebUsageProvider::fetch(const AnthropicAccount& account, Completion completion)
{
    // The request starts back on the main thread, whose network manager serves every call.
    KeyringThread::run<std::optional<ClaudeCredential>>(
        QCoreApplication::instance(), KeyringThread::deadline, [loader = loader_, id = account.id] { return loader(id); },
        std::nullopt,
        [api = api_, completion = std::move(completion)](std::optional<ClaudeCredential> credential,
                                                          KeyringThread::Answer answer) {
            if (answer == KeyringThread::Answer::late)
                return; // answered as a failure at the deadline
            // Having no credential is a plain failure, not authExpired.
            if (!credential) {
                completion(UsageResult::failure());
                return;
            }
            // api_ and loader_ were captured by value, so this work uses the lambdas' own copies
            // rather than the provider's members.
            fetchUsage(api, *credential, completion);
        });
}

void ClaudeWebUsageProvider::fetchWith(const ClaudeCredential& credential, Completion completion)
{
    // Skips the keyring step; fetchUsage() still queues every completion, so even an unusable
    // orgId is answered later and never inside the call.
    fetchUsage(api_, credential, std::move(completion));
}

std::optional<QString> ClaudeWebUsageProvider::usagePath(const QString& orgId)
{
    // Percent-encoding keeps "/", "?" and "#" inside the segment, but "." and
    // ".." stay as they are and would be read as the folder itself or its parent.
    if (orgId.isEmpty() || orgId == QLatin1String(".") || orgId == QLatin1String(".."))
        return std::nullopt;
    // For example "a/b" gives "/organizations/a%2Fb/usage". toPercentEncoding leaves letters,
    // digits and "-._~" as they are, which is why "." and ".." are checked above.
    return QStringLiteral("/organizations/") + QString::fromLatin1(QUrl::toPercentEncoding(orgId)) +
           QStringLiteral("/usage");
}

void ClaudeWebUsageProvider::fetchUsage(const ClaudeWebAPI& api, const ClaudeCredential& credential,
                                        Completion completion)
{
    const std::optional<QString> path = usagePath(credential.orgId);
    if (!path) {
        deliver(completion, UsageResult::failure());
        return;
    }
    api.getJSON(*path, credential.sessionKey, [completion = std::move(completion)](ClaudeWebAPI::JSONResult r) {
        if (r.error) {
            // Only an http error with status 401 or 403 means the session key was refused;
            // transport, json and request errors, and any other status, are plain failures.
            const bool refused = r.error->kind == ClaudeWebAPI::Error::Kind::http &&
                                 (r.error->api.status == 401 || r.error->api.status == 403);
            deliver(completion, refused ? UsageResult::authExpired() : UsageResult::failure());
            return;
        }
        // A well-formed array answer is still not a usage document.
        if (!r.value.isObject()) {
            deliver(completion, UsageResult::failure());
            return;
        }
        // now is read once, when the answer arrives, so every reset text is measured from the same
        // instant.
        deliver(completion, UsageResult::success(usage(r.value.toObject(), QDateTime::currentDateTimeUtc())));
    });
}

AccountUsage ClaudeWebUsageProvider::usage(const QJsonObject& document, const QDateTime& now)
{
    AccountUsage u;
    u.session = metric(document, QStringLiteral("five_hour"), now);
    u.weekly = weekly(document, now);
    u.credit = credit(document);
    // ok is set whatever fields were missing: an object with none of the expected keys maps to
    // zero shares and empty reset texts.
    u.ok = true;
    return u;
}

UsageMetric ClaudeWebUsageProvider::metric(const QJsonObject& document, const QString& field, const QDateTime& now)
{
    const QJsonValue window = document.value(field);
    return {fraction(window), std::nullopt, std::nullopt, resetText(window, now)};
}

UsageMetric ClaudeWebUsageProvider::weekly(const QJsonObject& document, const QDateTime& now)
{
    UsageMetric m = metric(document, QStringLiteral("seven_day"), now);
    const QJsonValue sonnet = document.value(QStringLiteral("seven_day_sonnet"));
    // A per-model share is filled only when its window is an object; otherwise it stays
    // std::nullopt, as metric() left it.
    if (sonnet.isObject())
        m.sonnetOnly = fraction(sonnet);
    const QJsonValue opus = document.value(QStringLiteral("seven_day_opus"));
    if (opus.isObject())
        m.opusOnly = fraction(opus);
    return m;
}

CreditUsage ClaudeWebUsageProvider::credit(const QJsonObject& document)
{
    const QJsonValue extra = document.value(QStringLiteral("extra_usage"));
    if (!extra.isObject())
        return {};
    const QJsonObject o = extra.toObject();
    const QJsonValue used = o.value(QStringLiteral("current_spending"));
    const QJsonValue total = o.value(QStringLiteral("budget_limit"));
    // Each missing or non-numeric amount counts as 0.
    return {used.isDouble() ? used.toDouble() : 0.0, total.isDouble() ? total.toDouble() : 0.0, 0.0};
}

double ClaudeWebUsageProvider::fraction(const QJsonValue& window)
{
    if (!window.isObject())
        return 0;
    const QJsonObject o = window.toObject();
    QJsonValue v;
    // utilization wins whenever the key exists at all, even when its value is unusable;
    // utilization_pct is read only when utilization is absent.
    if (o.contains(QStringLiteral("utilization")))
        v = o.value(QStringLiteral("utilization")); // null counts as present and gives 0
    else if (o.contains(QStringLiteral("utilization_pct")))
        v = o.value(QStringLiteral("utilization_pct"));
    if (!v.isDouble())
        return 0;
    const double x = v.toDouble();
    // Values above 1.5 are percentages: 42 gives 0.42 and 250 is capped at 1.0. Other values are
    // already shares, so 1.2 gives 1.0 and -0.3 gives 0.
    if (x > 1.5)
        return std::min(x / 100.0, 1.0);
    return std::clamp(x, 0.0, 1.0);
}

std::optional<QDateTime> ClaudeWebUsageProvider::parseInternetDate(const QString& text)
{
    // \A and \z anchor the whole string, so no leading or trailing text gets through; the regex
    // fixes the digit counts, and the ranges are checked below.
    static const QRegularExpression re(QStringLiteral(
        "\\A(\\d{4})-(\\d{2})-(\\d{2})[Tt](\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d+))?(?:([Zz])|([+-])(\\d{2}):(\\d{2}))\\z"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto num = [&m](int i) { return m.captured(i).toInt(); };
    const QDate date(num(1), num(2), num(3));
    const int hour = num(4), minute = num(5), second = num(6);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    int msec = 0;
    if (m.hasCaptured(7)) {
        // The fraction is padded and cut to milliseconds, with no rounding: ".5" gives 500 and
        // ".123456" gives 123.
        const QString digits = (m.captured(7) + QStringLiteral("00")).left(3);
        msec = digits.toInt();
    }
    int offsetSeconds = 0;
    // Without Z, groups 9 to 11 hold the sign and the offset, so "+02:00" gives 7200 seconds.
    if (!m.hasCaptured(8)) {
        const int oh = num(10), om = num(11);
        if (oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    // A leap second (":60") is the instant after ":59".
    QDateTime t(date, QTime(hour, minute, std::min(second, 59), msec), Qt::UTC);
    if (second == 60)
        t = t.addSecs(1);
    // The fields are local time at that offset, so UTC comes from subtracting it: 03:00:00+02:00
    // becomes 01:00:00Z.
    return t.addSecs(-offsetSeconds);
}

QString ClaudeWebUsageProvider::resetText(const QJsonValue& window, const QDateTime& now)
{
    if (!window.isObject())
        return {};
    const QJsonObject o = window.toObject();
    // resets_at is preferred; reset_at is tried only when resets_at is absent or not a string.
    QJsonValue value = o.value(QStringLiteral("resets_at"));
    if (!value.isString())
        value = o.value(QStringLiteral("reset_at"));
    if (!value.isString())
        return {};
    const std::optional<QDateTime> when = parseInternetDate(value.toString());
    if (!when)
        return {};
    const qint64 ms = now.msecsTo(*when);
    // A reset time at or before now shows as resetting, never as a negative duration.
    if (ms <= 0)
        return QStringLiteral("resetting\u2026");
    // Seconds are truncated: 7559 s ahead gives h = 2 and m = 5, "resets in 2h 5m"; anything under
    // a minute gives "resets in 0m".
    const qint64 s = ms / 1000, h = s / 3600, m = (s % 3600) / 60;
    if (s < 3600)
        return QStringLiteral("resets in %1m").arg(m);
    return QStringLiteral("resets in %1h %2m").arg(h).arg(m);
}
