/*
 * Checks the fixed list of standard refresh intervals and the label function. Fractions below one
 * second get their own labels, other seconds are cut toward zero, and from sixty seconds on the
 * label is in whole minutes.
 */
#include "settings/IntervalOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(IntervalOptionsTest, StandardIntervalsInOrder)
{
    EXPECT_EQ(IntervalOptions::values(), (QList<double>{0.25, 0.5, 1, 2, 5}));
    QStringList labels;
    for (double v : IntervalOptions::values())
        labels << IntervalOptions::label(v);
    EXPECT_EQ(labels, (QStringList{QStringLiteral("\u00BCs"), QStringLiteral("\u00BDs"), "1s", "2s", "5s"}));
}

TEST(IntervalOptionsTest, LabelCutsTowardZeroAndSwitchesToMinutesAtSixty)
{
    // 0.75 s cuts to "0s", 119 s is "1m", and NaN gives "0s".
    const struct {
        double seconds;
        const char* label;
    } cases[] = {
        {0.25, "\u00BCs"}, {0.5, "\u00BDs"}, {0.75, "0s"}, {1.5, "1s"},   {59.9, "59s"},
        {60, "1m"},        {119, "1m"},      {900, "15m"}, {3600, "60m"}, {0, "0s"},
        {std::nan(""), "0s"},
        {std::numeric_limits<double>::infinity(), "9223372036854775807m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntervalOptions::label(c.seconds), QString::fromUtf8(c.label)) << c.seconds;
}

} // namespace
