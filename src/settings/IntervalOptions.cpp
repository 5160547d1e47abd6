#include "settings/IntervalOptions.h"

#include <cmath>
#include <limits>

QList<double> IntervalOptions::values()
{
    return {0.25, 0.5, 1.0, 2.0, 5.0};
}

namespace {

// Cut toward zero; values a 64-bit integer cannot hold are held at its
// limits and a value that is not a number counts as zero.
qint64 whole(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(v));
}

} // namespace

QString IntervalOptions::label(double seconds)
{
    if (seconds == 0.25)
        return QStringLiteral("\u00BCs");
    if (seconds == 0.5)
        return QStringLiteral("\u00BDs");
    if (seconds >= 60)
        return QString::number(whole(seconds / 60)) + QLatin1Char('m');
    return QString::number(whole(seconds)) + QLatin1Char('s');
}
