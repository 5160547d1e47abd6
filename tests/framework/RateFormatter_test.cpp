/*
 * Checks RateFormatter::bytes and rate against a table. Values step by 1024 through B, K, M, G and
 * T, with one decimal below 100 and whole numbers from 100 up, and a thin space before the unit.
 * Negative, NaN and negative infinite inputs give 0.0. Further tests check that very large values
 * keep every digit and that a decimal-comma locale still gets a full stop.
 */
#include "framework/RateFormatter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace {

struct RateCase {
    double value;
    const char* bytes; // "_" stands for the thin space
    const char* rate;
};

QString withThinSpace(const char* s)
{
    // Replaces every underscore with U+2009, so the table can be written in plain ASCII.
    return QString::fromUtf8(s).replace(QLatin1Char('_'), QChar(0x2009));
}

TEST(RateFormatterTest, ScalesBy1024WithOneDecimalBelowAHundred)
{
    const double K = 1024, M = K * K, G = M * K, T = G * K;
    // For example, 1536 / 1024 = 1.5 is below 100 and gets one decimal, "1.5 KB"; 100 * 1024
    // reaches 100 K and is printed without a decimal.
    const RateCase cases[] = {
        {0, "0.0_B", "0.0_B/s"},
        {1, "1.0_B", "1.0_B/s"},
        {99.96, "100.0_B", "100.0_B/s"}, // below 100, so one decimal even when it rounds up
        {100, "100_B", "100_B/s"},
        {1024 - 0.1, "1024_B", "1024_B/s"}, // below 1024: no step
        {1024, "1.0_KB", "1.0_K/s"},
        {1536, "1.5_KB", "1.5_K/s"},
        {100 * K, "100_KB", "100_K/s"},
        {12 * M, "12.0_MB", "12.0_M/s"},
        {3.25 * G, "3.2_GB", "3.2_G/s"},
        {T, "1.0_TB", "1.0_T/s"},
        {5 * T * K, "5120_TB", "5120_T/s"}, // no unit beyond T
        {-5, "0.0_B", "0.0_B/s"},
        {std::nan(""), "0.0_B", "0.0_B/s"},
        {-std::numeric_limits<double>::infinity(), "0.0_B", "0.0_B/s"},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(RateFormatter::bytes(c.value), withThinSpace(c.bytes));
        EXPECT_EQ(RateFormatter::rate(c.value), withThinSpace(c.rate));
    }
}

// Past about 1e76 T the number no longer fitted the formatting buffer, and the
// text came from uninitialised memory.
TEST(RateFormatterTest, HugeValuesKeepEveryDigit)
{
    const double T = 1024.0 * 1024 * 1024 * 1024;
    for (double value : {1e80, 1e200, std::numeric_limits<double>::max()}) {
        SCOPED_TRACE(value);
        // The expected digits come from printf's %.0f of value / 2^40, so for the largest double
        // the comparison covers a number of nearly 300 digits.
        const QString digits = QString::asprintf("%.0f", value / T);
        EXPECT_EQ(RateFormatter::bytes(value), digits + QChar(0x2009) + "TB");
        EXPECT_EQ(RateFormatter::rate(value), digits + QChar(0x2009) + "T/s");
    }
}

TEST(RateFormatterTest, UsesAFullStopWhateverTheLocale)
{
    zvtest::ScopedCommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma is available";
    // 1536 gives 1.5 K, so the text has a decimal separator a comma locale would change.
    const QString text = RateFormatter::bytes(1536);
    EXPECT_EQ(text, withThinSpace("1.5_KB"));
}

} // namespace
