/*
 * Makes up usage figures without any network. An account id hashes to a fraction s, fixed for the
 * run, and the current time gives t, a count of seconds that grows steadily. usage() derives every
 * figure from s and t. The completion is queued to the main thread, so it never runs inside
 * fetch().
 */
#include "usage/claude/MockUsageProvider.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

// Seeded once per run, so an id keeps its figures during a run and usually
// gets others in the next.
std::size_t runHashSeed()
{
    static const std::size_t seed = static_cast<std::size_t>(QRandomGenerator::system()->generate64());
    return seed;
}

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

QString decimal(double x)
{
    return QString::number(static_cast<long long>(x)); // drops the fraction towards zero
}

} // namespace

MockUsageProvider::MockUsageProvider() : hashSeed_(runHashSeed()) {}

MockUsageProvider::MockUsageProvider(std::size_t hashSeedForTesting) : hashSeed_(hashSeedForTesting) {}

double MockUsageProvider::seedFraction(const QString& id) const
{
    const auto h = static_cast<qint64>(qHash(id, hashSeed_));
    // The absolute value is taken in unsigned arithmetic, so even the most negative qint64 does
    // not overflow; modulo 997 then puts s between 0 and 996/997.
    const quint64 magnitude = h < 0 ? 0 - static_cast<quint64>(h) : static_cast<quint64>(h);
    return static_cast<double>(magnitude % 997) / 997.0;
}

double MockUsageProvider::referenceTime(const QDateTime& when)
{
    static const qint64 epoch2001 = 978'307'200'000; // 2001-01-01T00:00:00Z in ms since 1970
    return static_cast<double>(when.toMSecsSinceEpoch() - epoch2001) / 1000.0;
}

AccountUsage MockUsageProvider::usage(double s, double t)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu"};
    AccountUsage u;
    // The sine terms make the session and weekly shares drift over time: with s = 0.5 the session
    // share moves within 0.55 ± 0.06.
    u.session.allModels = clamp01(0.35 + 0.4 * s + 0.06 * std::sin(0.05 * t + 6 * s));
    // With s = 0.5, 3.5 truncates to 3 and 29.5 to 29, giving "resets in 3h 29m".
    u.session.resetText = QStringLiteral("resets in ") + decimal(3 * s + 2) + QStringLiteral("h ") +
                          decimal(59 * s) + QStringLiteral("m");
    const double w = clamp01(0.45 + 0.35 * s + 0.03 * std::sin(0.01 * t + 3 * s));
    u.weekly.allModels = w;
    u.weekly.sonnetOnly = 0.55 * w;
    u.weekly.opusOnly = 0.4 * w;
    // 3.99 * s stays below 4 because s is below 1, and the clamp bounds the index into days as
    // well; s = 0.5 gives 1, "Tue".
    const int day = std::clamp(static_cast<int>(3.99 * s), 0, 3);
    u.weekly.resetText = QStringLiteral("resets ") + QLatin1String(days[day]) + QStringLiteral(" 00:00");
    // The third figure is nonzero only for s above 0.7; at s = 0.5 the credit is 11, 20 and 0.
    u.credit = CreditUsage{12 * s + 5, 20, s > 0.7 ? 8 * s : 0};
    u.features = {ExtraFeature{QStringLiteral("Routines"), std::trunc(8 * s), 10},
                  ExtraFeature{QStringLiteral("Research"), std::trunc(4 * s), 5}};
    u.ok = true;
    return u;
}

void MockUsageProvider::fetch(const AnthropicAccount& account, Completion completion)
{
    const AccountUsage figures = usage(seedFraction(account.id), referenceTime(QDateTime::currentDateTimeUtc()));
    // Queued to the main thread even when called there: never from inside fetch().
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [completion = std::move(completion), figures] { completion(UsageResult::success(figures)); },
        Qt::QueuedConnection);
}
