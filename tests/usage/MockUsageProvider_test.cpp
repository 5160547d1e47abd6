/*
 * Tests a mock usage source whose figures are computed from a seed fraction and a clock value.
 * Fixed seeds are checked against expected reset texts, credit and feature counts, and the session
 * and weekly percentages against their sine formulas; moving the clock changes only those two
 * percentages. Seed fractions are derived from an account id and the provider's own seed, sit on a
 * grid of 997 steps and repeat for an equal seed. fetch must call its completion exactly once,
 * only after fetch has returned, on the application's main thread.
 */
#include "usage/claude/MockUsageProvider.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MockUsageProvider, FiguresForFixedSeeds)
{
    // One clock value for every case, so the expected texts, credits and features depend on the
    // seed alone, while the percentages are compared with their formulas at this t.
    const double t = 800'000'000.0;
    struct Case {
        double s;
        const char* session;
        const char* weekly;
        double included, extra, routines, research;
    };
    // The seeds include both ends of the grid seedFraction produces (0 and 996/997) and 0.5, which
    // is off that grid since 997 is odd; usage accepts any fraction.
    const Case cases[] = {
        {0.0, "resets in 2h 0m", "resets Mon 00:00", 5.0, 0.0, 0, 0},
        {797.0 / 997.0, "resets in 4h 47m", "resets Thu 00:00", 14.593, 6.395, 6, 3},
        {996.0 / 997.0, "resets in 4h 58m", "resets Thu 00:00", 16.988, 7.992, 7, 3},
        {0.5, "resets in 3h 29m", "resets Tue 00:00", 11.0, 0.0, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        const AccountUsage u = MockUsageProvider::usage(c.s, t);
        EXPECT_TRUE(u.ok);
        EXPECT_EQ(u.session.resetText, c.session);
        EXPECT_EQ(u.weekly.resetText, c.weekly);
        // For s in 0…1 the unclamped session value stays within 0.29…0.81, so the clamp leaves
        // these cases unchanged.
        EXPECT_NEAR(u.session.allModels, std::clamp(0.35 + 0.4 * c.s + 0.06 * std::sin(0.05 * t + 6 * c.s), 0.0, 1.0),
                    1e-12);
        const double w = 0.45 + 0.35 * c.s + 0.03 * std::sin(0.01 * t + 3 * c.s);
        EXPECT_NEAR(u.weekly.allModels, w, 1e-12);
        ASSERT_TRUE(u.weekly.sonnetOnly && u.weekly.opusOnly);
        // The per-model weekly figures are fixed shares of the weekly total, 55 % and 40 %, and
        // the session carries none.
        EXPECT_NEAR(*u.weekly.sonnetOnly, 0.55 * w, 1e-12);
        EXPECT_NEAR(*u.weekly.opusOnly, 0.4 * w, 1e-12);
        EXPECT_FALSE(u.session.sonnetOnly);
        EXPECT_FALSE(u.session.opusOnly);
        // Tolerance 1e-3 because the expected credits are written to three decimals; the included
        // total is fixed at 20.
        EXPECT_NEAR(u.credit.includedUsed, c.included, 1e-3);
        EXPECT_EQ(u.credit.includedTotal, 20.0);
        EXPECT_NEAR(u.credit.extraUsed, c.extra, 1e-3);
        ASSERT_EQ(u.features.size(), 2);
        EXPECT_EQ(u.features[0], (ExtraFeature{"Routines", c.routines, 10}));
        EXPECT_EQ(u.features[1], (ExtraFeature{"Research", c.research, 5}));
    }
}

// Two reads 30 seconds apart with the same seed: only the sine terms differ.
TEST(MockUsageProvider, DriftsWithTheClockOnly)
{
    const double s = 0.3;
    const AccountUsage a = MockUsageProvider::usage(s, 1000.0);
    const AccountUsage b = MockUsageProvider::usage(s, 1030.0);
    EXPECT_NE(a.session.allModels, b.session.allModels);
    EXPECT_NE(a.weekly.allModels, b.weekly.allModels);
    // Bounds follow from the amplitudes: two session values can differ by at most 2 × 0.06 = 0.12,
    // weekly ones by 2 × 0.03 = 0.06.
    EXPECT_LE(std::abs(a.session.allModels - b.session.allModels), 0.12);
    EXPECT_LE(std::abs(a.weekly.allModels - b.weekly.allModels), 0.06);
    EXPECT_EQ(a.session.resetText, b.session.resetText);
    EXPECT_EQ(a.weekly.resetText, b.weekly.resetText);
    EXPECT_EQ(a.credit, b.credit);
    EXPECT_EQ(a.features, b.features);
    // The session figure comes back after its period of 2π / 0.05 seconds.
    EXPECT_NEAR(MockUsageProvider::usage(s, 1000.0 + 2 * M_PI / 0.05).session.allModels, a.session.allModels, 1e-9);
}

// Equal seeds give equal fractions for the same id; a different seed must give different ones for
// at least 15 of the 20 ids.
TEST(MockUsageProvider, SeedFractionPerHashSeed)
{
    const MockUsageProvider one(1), oneAgain(1), two(2);
    int differ = 0;
    for (int i = 0; i < 20; ++i) {
        const QString id = QString("0F3C8C3E-2B7A-4E59-9A53-%1").arg(i, 12, 10, QChar('0'));
        const double s = one.seedFraction(id);
        EXPECT_GE(s, 0.0);
        EXPECT_LE(s, 996.0 / 997.0);
        // Passes only if s is an exact multiple of 1/997.
        EXPECT_DOUBLE_EQ(std::round(s * 997) / 997, s);
        EXPECT_EQ(s, oneAgain.seedFraction(id));
        differ += s != two.seedFraction(id);
    }
    EXPECT_GE(differ, 15); // another seed (another run) usually gives other figures
    // referenceTime counts seconds from a fixed instant, so 42 seconds after it reads as 42.
    EXPECT_EQ(MockUsageProvider::referenceTime(QDateTime::fromSecsSinceEpoch(978'307'200 + 42, Qt::UTC)), 42.0);
}

TEST(MockUsageProvider, CompletesOnceLaterOnTheMainThread)
{
    MockUsageProvider provider(7);
    const AnthropicAccount account{"ABC", "Work", "#D97757", "", std::nullopt};
    int calls = 0;
    bool returned = false;
    bool calledBeforeReturn = false;
    UsageResult result;
    QThread* thread = nullptr;
    provider.fetch(account, [&](UsageResult r) {
        ++calls;
        calledBeforeReturn = !returned;
        result = r;
        thread = QThread::currentThread();
    });
    // Set right after fetch returns, so a completion run inside fetch would record
    // calledBeforeReturn as true.
    returned = true;
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(zvtest::waitUntil([&] { return calls > 0; }, std::chrono::seconds(5)));
    // Any second, queued completion would be delivered here and raise calls above 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(calledBeforeReturn);
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    ASSERT_TRUE(result.isSuccess());
    // Clock 0 is enough because only fields that the previous test shows are independent of the
    // clock are compared.
    const AccountUsage expected = MockUsageProvider::usage(provider.seedFraction("ABC"), 0);
    EXPECT_EQ(result.usage.session.resetText, expected.session.resetText);
    EXPECT_EQ(result.usage.weekly.resetText, expected.weekly.resetText);
    EXPECT_EQ(result.usage.features, expected.features);
    EXPECT_EQ(result.usage.credit, expected.credit);
}

} // namespace
