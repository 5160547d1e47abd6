#pragma once
// Adds up the token counts of one log read into today / the last seven days /
// all time, with the window starts fixed once when the read begins.

#include "usage/LogScan.h"
#include "usage/UsageModel.h"

#include <chrono>
#include <cstdint>

class TokenTally {
public:
    explicit TokenTally(std::chrono::system_clock::time_point now)
    {
        const std::int64_t nowMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        todayStart_ = LogScan::startOfLocalDayMs(nowMs);
        weekStart_ = nowMs - weekMs; // a rolling seven days, not a calendar week
    }

    // Tokens without a readable time stamp: all time only.
    void addUndated(std::int64_t tokens) { totals_.allTime = LogScan::saturatingAdd(totals_.allTime, tokens); }

    void add(std::int64_t tokens, std::int64_t tsMs)
    {
        addUndated(tokens);
        if (tsMs >= weekStart_)
            totals_.week = LogScan::saturatingAdd(totals_.week, tokens);
        if (tsMs >= todayStart_)
            totals_.today = LogScan::saturatingAdd(totals_.today, tokens);
    }

    const TokenUsage& totals() const { return totals_; }

private:
    static constexpr std::int64_t weekMs = 604'800'000;

    std::int64_t todayStart_ = 0;
    std::int64_t weekStart_ = 0;
    TokenUsage totals_;
};
