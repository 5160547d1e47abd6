#pragma once
// The standard refresh intervals offered in the settings panes and the short
// text of an interval ("¼s", "½s", "1s", "2s", "5s", "15m").

#include <QList>
#include <QString>

namespace IntervalOptions {

// 0.25, 0.5, 1, 2 and 5 seconds, in this order.
QList<double> values();
// The short text of a number of seconds.
QString label(double seconds);

} // namespace IntervalOptions
