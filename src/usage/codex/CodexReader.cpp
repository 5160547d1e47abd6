/*
 * Reads session log files into per-file parses held in a cache. Each file becomes token
 * increments, derived from the running cumulative total of its "token_count" lines, plus its
 * newest timestamped rate-limit snapshot. read then merges every file's parse: increments go into
 * a TokenTally by timestamp, and the newest snapshot across files becomes bar fractions, reset
 * texts and the plan.
 */
#include "usage/codex/CodexReader.h"

#include "usage/LogFileCache.h"
#include "usage/LogJson.h"
#include "usage/LogScan.h"
#include "usage/TokenTally.h"

#include <QDir>

#include <simdjson.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Either field is absent when its key is missing or not a number.
struct Window {
    std::optional<double> usedPercent;
    std::optional<double> resetsAt;
};

// The parts of a "rate_limits" object the result is built from.
struct RateLimits {
    Window primary;
    Window secondary;
    QString planType;
};

// inc is the growth of the file's running total since its previous token_count line; lines without
// a total add 0.
struct Increment {
    std::optional<std::int64_t> ts; // ms since 1970
    std::int64_t inc;
};

// Events are kept in file order. latestLimits comes from the line with the greatest timestamp that
// carried rate_limits.
struct Parsed {
    std::vector<Increment> events;
    std::optional<std::int64_t> latestTs;
    std::optional<RateLimits> latestLimits;
};

// Separate from the Claude Code reader's cache.
LogFileCache<Parsed> cache;

using simdjson::dom::element;
using simdjson::dom::key_value_pair;
using simdjson::dom::object;

// A JSON number as a double; nothing for any other kind.
std::optional<double> numberOf(element value)
{
    double d;
    if (!value.is_number() || value.get_double().get(d))
        return std::nullopt;
    return d;
}

// A non-object leaves both fields absent. A repeated key overwrites the earlier one, and a
// non-number clears it.
Window readWindow(element value)
{
    Window out;
    object window;
    if (value.get_object().get(window))
        return out;
    for (const key_value_pair field : window) {
        if (field.key == "used_percent")
            out.usedPercent = numberOf(field.value);
        else if (field.key == "resets_at")
            out.resetsAt = numberOf(field.value);
    }
    return out;
}

RateLimits readRateLimits(object limits)
{
    RateLimits out;
    for (const key_value_pair field : limits) {
        if (field.key == "primary") {
            out.primary = readWindow(field.value);
        } else if (field.key == "secondary") {
            out.secondary = readWindow(field.value);
        } else if (field.key == "plan_type") {
            std::string_view text;
            out.planType = field.value.get_string().get(text)
                ? QString()
                : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        }
    }
    return out;
}

// The total inside "info" → "total_token_usage" → "total_tokens", when each
// step is present and of the right kind. A key given twice counts with its
// last value.
std::optional<std::int64_t> readTotal(element info)
{
    std::optional<std::int64_t> total;
    object infoObject;
    if (info.get_object().get(infoObject))
        return total;
    for (const key_value_pair field : infoObject) {
        if (field.key != "total_token_usage")
            continue;
        // Clearing at each occurrence makes the last one decide, even when it is invalid. For
        // example, a total of 5 followed by a repeated key holding "x" gives nothing.
        total.reset();
        object usage;
        if (field.value.get_object().get(usage))
            continue;
        for (const key_value_pair usageField : usage) {
            if (usageField.key != "total_tokens")
                continue;
            total.reset();
            std::int64_t n;
            // get_int64 fails for fractions and out-of-range values, leaving the total absent.
            if (!usageField.value.get_int64().get(n))
                total = n;
        }
    }
    return total;
}

struct LineResult {
    bool tokenCount = false;
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> ts;
    std::optional<RateLimits> limits;
};

// Accepts only lines whose last "payload" key holds an object with type "token_count". A repeated
// "payload" clears the fields read from the earlier one, while "timestamp" keeps its last value
// independently.
bool parseLine(simdjson::dom::parser& parser, const LogScan::Line& line, LineResult& out)
{
    object top;
    if (!LogJson::parseObject(parser, line, top))
        return false;
    bool hasPayload = false;
    for (const key_value_pair field : top) {
        if (field.key == "timestamp") {
            std::string_view text;
            if (field.value.get_string().get(text))
                out.ts.reset();
            else
                out.ts = LogScan::parseInternetDateTimeMs(text);
        } else if (field.key == "payload") {
            out.tokenCount = false;
            out.total.reset();
            out.limits.reset();
            object payload;
            hasPayload = !field.value.get_object().get(payload);
            if (!hasPayload)
                continue;
            for (const key_value_pair payloadField : payload) {
                if (payloadField.key == "type") {
                    std::string_view text;
                    out.tokenCount = !payloadField.value.get_string().get(text) && text == "token_count";
                } else if (payloadField.key == "info") {
                    out.total = readTotal(payloadField.value);
                } else if (payloadField.key == "rate_limits") {
                    object limits;
                    if (payloadField.value.get_object().get(limits))
                        out.limits.reset();
                    else
                        out.limits = readRateLimits(limits);
                }
            }
        }
    }
    return hasPayload && out.tokenCount;
}

void parseFile(const std::string& path, Parsed& parsed, LogScan::LineScanner& scanner,
               simdjson::dom::parser& parser)
{
    // Starting from an empty parse keeps nothing from the cache entry's earlier contents.
    parsed = {};
    std::int64_t running = 0;
    bool negative = false;
    const bool readable = scanner.scan(path, "token_count", [&](const LogScan::Line& line) {
        LineResult result;
        // Once a negative total is seen, the rest of the file is skipped.
        if (negative || !parseLine(parser, line, result))
            return;
        std::int64_t inc = 0;
        if (result.total) {
            // A session's counter never goes below zero: a file that says so
            // is not believed at all.
            if (*result.total < 0) {
                negative = true;
                return;
            }
            // Both are at least zero, so the difference cannot overflow. A
            // total below the running one means the counter started over.
            inc = *result.total >= running ? *result.total - running : *result.total;
            running = *result.total;
        }
        parsed.events.push_back({result.ts, inc});
        // A snapshot needs a timestamp. A later line with an equal timestamp does not replace it,
        // since the comparison is strict.
        if (result.ts && (!parsed.latestTs || *result.ts > *parsed.latestTs) && result.limits) {
            parsed.latestTs = result.ts;
            parsed.latestLimits = std::move(result.limits);
        }
    });
    // An unreadable file, or one with a negative total, contributes neither tokens nor a snapshot.
    if (!readable || negative)
        parsed = {};
    // The parse stays in the cache, so spare capacity is released.
    parsed.events.shrink_to_fit();
}

// Turns a percentage into a bar fraction clamped to 0…1. For example, 42.5 gives 0.425, 150 gives
// 1, and -5, NaN or a missing value give 0.
double share(const std::optional<double>& percent)
{
    if (!percent || std::isnan(*percent))
        return 0;
    const double fraction = *percent / 100.0;
    return fraction < 0 ? 0 : fraction >= 1 ? 1 : fraction;
}

} // namespace

std::optional<CodexUsage> CodexReader::read(const std::optional<QString>& configDir)
{
    // Uses the real home folder and clock.
    return read(configDir, QDir::homePath(), std::chrono::system_clock::now());
}

std::optional<CodexUsage> CodexReader::read(const std::optional<QString>& configDir, const QString& home,
                                            std::chrono::system_clock::time_point now)
{
    const auto files = findLogFiles(configDir, home, ".codex", "sessions");
    // Without a file list there is no usage at all.
    if (!files)
        return std::nullopt;
    TokenTally tally(now);
    LogScan::LineScanner scanner;
    simdjson::dom::parser parser;
    auto parse = [&](const std::string& path, Parsed& parsed) { parseFile(path, parsed, scanner, parser); };
    // The combining step sees every file's cached parse; one tally gathers them all against now.
    return cache.read(*files, parse, [&](const std::vector<const Parsed*>& contents) -> std::optional<CodexUsage> {
        std::optional<std::int64_t> latestTs;
        const RateLimits* latest = nullptr;
        for (const Parsed* parsed : contents) {
            for (const Increment& event : parsed->events) {
                if (event.ts)
                    tally.add(event.inc, *event.ts);
                else
                    tally.addUndated(event.inc);
            }
            // Across files a strictly newer snapshot wins, so on equal timestamps the earlier file
            // in the list keeps it.
            if (parsed->latestTs && parsed->latestLimits && (!latestTs || *parsed->latestTs > *latestTs)) {
                latestTs = parsed->latestTs;
                latest = &*parsed->latestLimits;
            }
        }
        const TokenUsage& totals = tally.totals();
        // A snapshot alone, or a positive all-time total alone, is enough for a result.
        if (!latest && totals.allTime <= 0)
            return std::nullopt;
        CodexUsage usage;
        // Without a snapshot only the token totals are filled from the logs.
        if (latest) {
            usage.primaryPercent = share(latest->primary.usedPercent);
            usage.primaryResetText = resetText(latest->primary.resetsAt, now);
            usage.weeklyPercent = share(latest->secondary.usedPercent);
            usage.weeklyResetText = resetText(latest->secondary.resetsAt, now);
            usage.planType = latest->planType;
        }
        usage.tokens = totals;
        return usage;
    });
}

// For example, a reset 5400 s ahead gives s=5400, h=1, m=30, so "resets in 1h 30m". 90000 s gives
// h=25, so "resets in 1d 1h". 59 s gives "resets in 0m".
QString CodexReader::resetText(std::optional<double> resetsAtSeconds, std::chrono::system_clock::time_point now)
{
    if (!resetsAtSeconds || std::isnan(*resetsAtSeconds))
        return QString();
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    const double d = *resetsAtSeconds - nowSeconds;
    if (d <= 0)
        return QStringLiteral("resetting…");
    // Far-off instants are held at a representable count of seconds.
    const std::int64_t s = d >= 9.0e18 ? INT64_C(9000000000000000000) : static_cast<std::int64_t>(d);
    const std::int64_t h = s / 3600;
    const std::int64_t m = (s % 3600) / 60;
    if (s >= 86400)
        return QStringLiteral("resets in %1d %2h").arg(h / 24).arg(h % 24);
    if (s < 3600)
        return QStringLiteral("resets in %1m").arg(m);
    return QStringLiteral("resets in %1h %2m").arg(h).arg(m);
}

// These three expose the shared cache's counters and let it be emptied.
std::uint64_t CodexReader::parsedFileCount()
{
    return cache.parsedFileCount();
}

void CodexReader::clearCache()
{
    cache.clear();
}

std::size_t CodexReader::cachedFileCount()
{
    return cache.size();
}
