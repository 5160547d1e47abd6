#include "framework/RateFormatter.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

const char* const kUnits[] = {"B", "K", "M", "G", "T"};

struct Scaled {
    QString number;
    int unit = 0;
};

Scaled scale(double value)
{
    // Negative and not-a-number values read as zero.
    if (!(value > 0))
        value = 0;
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value *= 1.0 / 1024;
        ++unit;
    }
    // printf's exact rounding ("%.1f" of 3.25 is 3.2) with a full stop
    // whatever the user's locale. Room for every digit of the largest double.
    char buf[std::numeric_limits<double>::max_exponent10 + 8];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, value < 100 ? 1 : 0);
    if (res.ec != std::errc())
        return {QStringLiteral("0.0"), 0};
    return {QString::fromLatin1(buf, res.ptr - buf), unit};
}

const QChar kThinSpace(0x2009);

} // namespace

QString RateFormatter::bytes(double value)
{
    const Scaled s = scale(value);
    const QString unit = s.unit == 0 ? QStringLiteral("B") : QLatin1String(kUnits[s.unit]) + QLatin1Char('B');
    return s.number + kThinSpace + unit;
}

QString RateFormatter::rate(double value)
{
    const Scaled s = scale(value);
    return s.number + kThinSpace + QLatin1String(kUnits[s.unit]) + QStringLiteral("/s");
}
