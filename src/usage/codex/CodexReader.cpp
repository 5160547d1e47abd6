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

struct Increment {
    std::optional<std::int64_t> ts; // ms since 1970
    std::int64_t inc;
};

struct Parsed {
    std::vector<Increment> events;
    std::optional<std::int64_t> latestTs;
    std::optional<RateLimits> latestLimits;
};

// Separate from the Claude Code reader's cache.
LogFileCache<Parsed> cache;

using simdjson::ondemand::json_type;

// A JSON number as a double; nothing for any other kind. False when malformed.
bool numberOf(simdjson::ondemand::value value, std::optional<double>& out)
{
    out.reset();
    json_type type;
    if (value.type().get(type))
        return false;
    if (type != json_type::number)
        return true;
    double d;
    if (value.get_double().get(d))
        return false;
    out = d;
    return true;
}

bool readWindow(simdjson::ondemand::value value, Window& out)
{
    out = {};
    json_type type;
    if (value.type().get(type))
        return false;
    if (type != json_type::object)
        return true;
    simdjson::ondemand::object object;
    if (value.get_object().get(object))
        return false;
    for (auto fieldResult : object) {
        simdjson::ondemand::field field;
        std::string_view name;
        if (std::move(fieldResult).get(field) || field.unescaped_key().get(name))
            return false;
        if (name == "used_percent") {
            if (!numberOf(field.value(), out.usedPercent))
                return false;
        } else if (name == "resets_at") {
            if (!numberOf(field.value(), out.resetsAt))
                return false;
        }
    }
    return true;
}

bool readRateLimits(simdjson::ondemand::object object, RateLimits& out)
{
    out = {};
    for (auto fieldResult : object) {
        simdjson::ondemand::field field;
        std::string_view name;
        if (std::move(fieldResult).get(field) || field.unescaped_key().get(name))
            return false;
        if (name == "primary") {
            if (!readWindow(field.value(), out.primary))
                return false;
        } else if (name == "secondary") {
            if (!readWindow(field.value(), out.secondary))
                return false;
        } else if (name == "plan_type") {
            simdjson::ondemand::value value = field.value();
            json_type type;
            if (value.type().get(type))
                return false;
            out.planType.clear();
            if (type == json_type::string) {
                std::string_view text;
                if (value.get_string().get(text))
                    return false;
                out.planType = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
            }
        }
    }
    return true;
}

// The total inside "info" → "total_token_usage" → "total_tokens", when each
// step is present and of the right kind.
bool readTotal(simdjson::ondemand::value info, std::optional<std::int64_t>& total)
{
    total.reset();
    json_type type;
    if (info.type().get(type))
        return false;
    if (type != json_type::object)
        return true;
    simdjson::ondemand::object object;
    if (info.get_object().get(object))
        return false;
    for (auto fieldResult : object) {
        simdjson::ondemand::field field;
        std::string_view name;
        if (std::move(fieldResult).get(field) || field.unescaped_key().get(name))
            return false;
        if (name != "total_token_usage")
            continue;
        total.reset();
        simdjson::ondemand::value usage = field.value();
        if (usage.type().get(type))
            return false;
        if (type != json_type::object)
            continue;
        simdjson::ondemand::object usageObject;
        if (usage.get_object().get(usageObject))
            return false;
        for (auto usageResult : usageObject) {
            simdjson::ondemand::field usageField;
            std::string_view usageName;
            if (std::move(usageResult).get(usageField) || usageField.unescaped_key().get(usageName))
                return false;
            if (usageName != "total_tokens")
                continue;
            total.reset();
            simdjson::ondemand::value value = usageField.value();
            if (value.type().get(type))
                return false;
            if (type != json_type::number)
                continue;
            simdjson::ondemand::number number;
            if (value.get_number().get(number))
                return false;
            if (number.is_int64())
                total = number.get_int64();
        }
    }
    return true;
}

struct LineResult {
    bool tokenCount = false;
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> ts;
    std::optional<RateLimits> limits;
};

bool parseLine(simdjson::ondemand::parser& parser, const LogScan::Line& line, LineResult& out)
{
    using namespace simdjson;
    ondemand::document doc;
    ondemand::object object;
    if (!LogJson::openObject(parser, line, doc, object))
        return false;
    bool hasPayload = false;
    for (auto fieldResult : object) {
        ondemand::field field;
        std::string_view name;
        if (std::move(fieldResult).get(field) || field.unescaped_key().get(name))
            return false;
        ondemand::value value = field.value();
        json_type type;
        if (value.type().get(type))
            return false;
        if (name == "timestamp") {
            out.ts.reset();
            if (type != json_type::string)
                continue;
            std::string_view text;
            if (value.get_string().get(text))
                return false;
            out.ts = LogScan::parseInternetDateTimeMs(text);
        } else if (name == "payload") {
            hasPayload = type == json_type::object;
            out.tokenCount = false;
            out.total.reset();
            out.limits.reset();
            if (!hasPayload)
                continue;
            ondemand::object payload;
            if (value.get_object().get(payload))
                return false;
            for (auto payloadResult : payload) {
                ondemand::field payloadField;
                std::string_view payloadName;
                if (std::move(payloadResult).get(payloadField) || payloadField.unescaped_key().get(payloadName))
                    return false;
                ondemand::value payloadValue = payloadField.value();
                json_type payloadType;
                if (payloadValue.type().get(payloadType))
                    return false;
                if (payloadName == "type") {
                    out.tokenCount = false;
                    if (payloadType != json_type::string)
                        continue;
                    std::string_view text;
                    if (payloadValue.get_string().get(text))
                        return false;
                    out.tokenCount = text == "token_count";
                } else if (payloadName == "info") {
                    if (!readTotal(payloadValue, out.total))
                        return false;
                } else if (payloadName == "rate_limits") {
                    out.limits.reset();
                    if (payloadType != json_type::object)
                        continue;
                    ondemand::object limits;
                    if (payloadValue.get_object().get(limits))
                        return false;
                    RateLimits parsed;
                    if (!readRateLimits(limits, parsed))
                        return false;
                    out.limits = std::move(parsed);
                }
            }
        }
    }
    return LogJson::atEnd(doc) && hasPayload && out.tokenCount;
}

void parseFile(const std::string& path, Parsed& parsed, LogScan::LineScanner& scanner,
               simdjson::ondemand::parser& parser)
{
    parsed = {};
    std::int64_t running = 0;
    const bool readable = scanner.scan(path, "token_count", [&](const LogScan::Line& line) {
        LineResult result;
        if (!parseLine(parser, line, result))
            return;
        std::int64_t inc = 0;
        if (result.total) {
            // A total below the running one means the session's counter started over.
            inc = *result.total >= running ? *result.total - running : *result.total;
            running = *result.total;
        }
        parsed.events.push_back({result.ts, inc});
        if (result.ts && (!parsed.latestTs || *result.ts > *parsed.latestTs) && result.limits) {
            parsed.latestTs = result.ts;
            parsed.latestLimits = std::move(result.limits);
        }
    });
    if (!readable)
        parsed = {};
    parsed.events.shrink_to_fit();
}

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
    return read(configDir, QDir::homePath(), std::chrono::system_clock::now());
}

std::optional<CodexUsage> CodexReader::read(const std::optional<QString>& configDir, const QString& home,
                                            std::chrono::system_clock::time_point now)
{
    const auto files = findLogFiles(configDir, home, ".codex", "sessions");
    if (!files)
        return std::nullopt;
    TokenTally tally(now);
    LogScan::LineScanner scanner;
    simdjson::ondemand::parser parser;
    auto parse = [&](const std::string& path, Parsed& parsed) { parseFile(path, parsed, scanner, parser); };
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
            if (parsed->latestTs && parsed->latestLimits && (!latestTs || *parsed->latestTs > *latestTs)) {
                latestTs = parsed->latestTs;
                latest = &*parsed->latestLimits;
            }
        }
        const TokenUsage& totals = tally.totals();
        if (!latest && totals.allTime <= 0)
            return std::nullopt;
        CodexUsage usage;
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
