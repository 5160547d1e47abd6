#pragma once
// Byte counts and byte rates as short texts with 1024-based units: one
// decimal below 100, a thin space (U+2009) before the unit, "1.5 KB", "12 M/s".

#include <QString>

namespace RateFormatter {

QString bytes(double value); // B, KB, MB, GB, TB
QString rate(double value);  // B/s, K/s, M/s, G/s, T/s

} // namespace RateFormatter
