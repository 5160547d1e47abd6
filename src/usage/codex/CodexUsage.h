#pragma once
// The figures of one Codex account: the latest rate-limit snapshot and the
// token totals of its session logs.

#include "usage/UsageModel.h"

#include <QString>

struct CodexUsage {
    double primaryPercent = 0; // used share of the five-hour window, 0…1
    QString primaryResetText;
    double weeklyPercent = 0;  // used share of the weekly window, 0…1
    QString weeklyResetText;
    QString planType;
    TokenUsage tokens;

    bool operator==(const CodexUsage&) const = default;
};
