/*
 * Sums the token counts in Claude Code's JSON Lines logs under a configuration folder, counting
 * each request once across all files. parseFile turns one file into compact Events: a token sum, a
 * parsed timestamp and an optional key whose bytes sit in one string per file. The process-wide
 * cache holds these per file between reads and hands parsing to up to four workers. The merge step
 * in read() walks the events of every file, drops repeated keys through a KeySet, and feeds the
 * rest to a TokenTally anchored at the given time.
 */
#include "usage/claude/ClaudeCodeUsage.h"

#include "usage/LogFileCache.h"
#include "usage/LogJson.h"
#include "usage/LogScan.h"
#include "usage/TokenTally.h"

#include <QDir>

#include <simdjson.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Marks an event whose line had no timestamp or one that did not parse; read() sends such events
// to addUndated instead of add.
constexpr std::int64_t noTimestamp = INT64_MIN;

// One counted request. Keys live in the file's key store; an event without
// key (no requestId and no uuid in its line) is never merged with another.
struct Event {
    // Computed once at parse time, so the merge step never hashes key bytes again, even for files
    // served from the cache.
    std::uint64_t hash;
    // An offset and length rather than a view, because appending to FileEvents::keys during
    // parsing can move the bytes that earlier events point at.
    std::uint32_t keyOffset;
    std::uint32_t keyLength;
    std::int64_t ts; // ms since 1970, or noTimestamp
    // Sum of input, output and cache-creation tokens; always at least 1, since parseFile drops
    // lines below that.
    std::int64_t tokens;
    // When false, hash, offset and length stay zero from Event{} and the event is counted
    // unconditionally.
    bool hasKey;
};

// What one log file held when last parsed.
struct FileEvents {
    std::string keys;
    std::vector<Event> events;

    // The view stays valid only while keys is not modified, that is until this file is parsed
    // again.
    std::string_view key(const Event& e) const { return std::string_view(keys).substr(e.keyOffset, e.keyLength); }
};

// Lives at namespace scope, so every read in the process shares it, and so do parsedFileCount,
// clearCache and cachedFileCount.
LogFileCache<FileEvents> cache;

std::uint64_t hashKey(std::string_view key)
{
    return std::hash<std::string_view>{}(key);
}

// A set of keys for one read, open addressing over precomputed hashes.
class KeySet {
public:
    // Capacity is the smallest power of two of at least 16 and at least twice the expected count,
    // so hash & mask_ picks a slot. For example, expected 100 gives 256, because 128 is below 200.
    explicit KeySet(std::size_t expected)
    {
        std::size_t size = 16;
        while (size < expected * 2)
            size <<= 1;
        slots_.resize(size);
        mask_ = size - 1;
    }
    // False when the key was already present.
    bool insert(std::uint64_t hash, std::string_view key)
    {
        // Keeps the table at most half full. With 16 slots the ninth insert doubles it; a table
        // sized from the exact event count never reaches this.
        if ((count_ + 1) * 2 > slots_.size())
            rehash();
        // Linear probing from the hash's low bits, wrapping through the mask.
        std::size_t i = hash & mask_;
        for (;;) {
            Slot& slot = slots_[i];
            // A slot is empty while its view has a null data pointer.
            if (!slot.key.data()) {
                slot = Slot{hash, key};
                ++count_;
                return true;
            }
            // The stored hash is compared first, so key bytes are compared only on a full hash
            // match.
            if (slot.hash == hash && slot.key == key)
                return false;
            i = (i + 1) & mask_;
        }
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::string_view key;
    };
    // count_ is reset because insert counts each surviving key again.
    void rehash()
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        count_ = 0;
        for (const Slot& s : old)
            if (s.key.data())
                insert(s.hash, s.key);
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

// A count that must be a JSON integer; anything else counts 0.
std::int64_t integerOrZero(simdjson::dom::element value)
{
    std::int64_t n = 0;
    // get() returns a nonzero error for strings, floats, booleans or values outside int64, so each
    // of these counts 0.
    return value.get_int64().get(n) ? 0 : n;
}

struct LineResult {
    std::int64_t tokens = 0;
    bool hasUsage = false;
    std::optional<std::string_view> requestId, uuid, timestamp;
};

// Reads the fields that matter from one line; false when the line is not a
// JSON object. A key given twice counts with its last value. The views in out
// live until the parser's next parse.
bool parseLine(simdjson::dom::parser& parser, const LogScan::Line& line, LineResult& out)
{
    using namespace simdjson;
    dom::object object;
    if (!LogJson::parseObject(parser, line, object))
        return false;
    for (const dom::key_value_pair field : object) {
        // A later "message" key resets the result, so only the last one decides; each "usage"
        // inside a message resets it the same way.
        if (field.key == "message") {
            out.hasUsage = false;
            out.tokens = 0;
            dom::object message;
            if (field.value.get_object().get(message))
                continue;
            for (const dom::key_value_pair messageField : message) {
                if (messageField.key != "usage")
                    continue;
                out.hasUsage = false;
                out.tokens = 0;
                dom::object usage;
                if (messageField.value.get_object().get(usage))
                    continue;
                // Fields left out count 0; keys other than these three, such as
                // cache_read_input_tokens, are ignored. For example, input 10, output 5 and cache
                // creation 100 give 115.
                std::int64_t counts[3] = {0, 0, 0};
                for (const dom::key_value_pair usageField : usage) {
                    const std::string_view name = usageField.key;
                    const int slot = name == "input_tokens"                  ? 0
                                     : name == "output_tokens"               ? 1
                                     : name == "cache_creation_input_tokens" ? 2
                                                                             : -1;
                    if (slot >= 0)
                        counts[slot] = integerOrZero(usageField.value);
                }
                out.hasUsage = true;
                out.tokens = LogScan::saturatingAdd(LogScan::saturatingAdd(counts[0], counts[1]), counts[2]);
            }
        } else if (field.key == "requestId" || field.key == "uuid" || field.key == "timestamp") {
            std::optional<std::string_view>& slot =
                field.key == "requestId" ? out.requestId : field.key == "uuid" ? out.uuid : out.timestamp;
            std::string_view text;
            // A non-string value clears what an earlier key of the same name set, keeping the last
            // value rule.
            if (field.value.get_string().get(text))
                slot.reset();
            else
                slot = text;
        }
    }
    return true;
}

void parseFile(const std::string& path, FileEvents& entry, LogScan::LineScanner& scanner,
               simdjson::dom::parser& parser)
{
    // The entry may hold an earlier parse of the same file, so it is emptied before refilling.
    entry.keys.clear();
    entry.events.clear();
    // Within one file a repeated key can never be the occurrence counted, so
    // only its first line is kept.
    std::unordered_map<std::string, bool> fileKeys;
    // The scanner is given the text "usage" alongside the path; lines without usage are dropped
    // below in any case.
    const bool readable = scanner.scan(path, "\"usage\"", [&](const LogScan::Line& line) {
        LineResult result;
        if (!parseLine(parser, line, result))
            return;
        // Zero-token lines return before reserving their key, so a later line with the same key
        // and real tokens can still be counted.
        if (!result.hasUsage || result.tokens < 1)
            return;
        // The uuid is used only when the line has no requestId.
        const std::optional<std::string_view> key = result.requestId ? result.requestId : result.uuid;
        Event event{};
        event.tokens = result.tokens;
        event.ts = noTimestamp;
        if (result.timestamp)
            event.ts = LogScan::parseInternetDateTimeMs(*result.timestamp).value_or(noTimestamp);
        if (key) {
            // A repeated key drops the whole line, even when its token count differs from the
            // first one.
            if (!fileKeys.try_emplace(std::string(*key), true).second)
                return;
            event.hasKey = true;
            event.hash = hashKey(*key);
            event.keyOffset = static_cast<std::uint32_t>(entry.keys.size());
            event.keyLength = static_cast<std::uint32_t>(key->size());
            entry.keys.append(*key);
        }
        entry.events.push_back(event);
    });
    // An unreadable file contributes nothing, not even events parsed before the failure.
    if (!readable) {
        entry.keys.clear();
        entry.events.clear();
    }
    // Entries stay in the cache, so spare capacity is released.
    entry.keys.shrink_to_fit();
    entry.events.shrink_to_fit();
}

} // namespace

TokenUsage ClaudeCodeUsage::read(const std::optional<QString>& configDir)
{
    return read(configDir, QDir::homePath(), std::chrono::system_clock::now());
}

TokenUsage ClaudeCodeUsage::read(const std::optional<QString>& configDir, const QString& home,
                                 std::chrono::system_clock::time_point now)
{
    // When no log list can be built, the result is an empty TokenUsage.
    const auto files = findLogFiles(configDir, home, ".claude", "projects");
    if (!files)
        return {};
    TokenTally tally(now);
    // A first read of a large tree spreads its files over a few threads, each
    // with its own scanner and parser.
    auto makeParse = [] {
        // Each worker gets its own callable owning a scanner and a parser, because parsed views
        // stay valid only until that parser's next parse.
        return [scanner = std::make_unique<LogScan::LineScanner>(),
                parser = std::make_unique<simdjson::dom::parser>()](const std::string& path, FileEvents& entry) {
            parseFile(path, entry, *scanner, *parser);
        };
    };
    // hardware_concurrency may return 0; the clamp turns that into one worker and caps larger
    // machines at four.
    const int workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    return cache.readSpread(*files, makeParse, [&](const std::vector<const FileEvents*>& entries) {
        std::size_t eventCount = 0;
        for (const FileEvents* entry : entries)
            eventCount += entry->events.size();
        // Sized to the total event count, so the set never has to grow.
        KeySet seen(eventCount);
        for (const FileEvents* entry : entries) {
            for (const Event& event : entry->events) {
                // Across files, the first occurrence of a key in the order of entries is the one
                // counted; events without a key are always counted.
                if (event.hasKey && !seen.insert(event.hash, entry->key(event)))
                    continue;
                if (event.ts == noTimestamp)
                    tally.addUndated(event.tokens);
                else
                    tally.add(event.tokens, event.ts);
            }
        }
        return tally.totals();
    }, workers);
}

// Picks the largest unit the count reaches: 999 gives "999", 1,499 gives "1K", 2,340,000 gives
// "2.3M"; negative counts are printed in full.
QString ClaudeCodeUsage::format(qint64 count)
{
    const double n = static_cast<double>(count);
    if (count >= 1'000'000'000)
        return QString::asprintf("%.1fB", n / 1e9);
    if (count >= 1'000'000)
        return QString::asprintf("%.1fM", n / 1e6);
    if (count >= 1'000)
        return QString::asprintf("%.0fK", n / 1e3);
    return QString::number(count);
}

std::uint64_t ClaudeCodeUsage::parsedFileCount()
{
    return cache.parsedFileCount();
}

void ClaudeCodeUsage::clearCache()
{
    cache.clear();
}

std::size_t ClaudeCodeUsage::cachedFileCount()
{
    return cache.size();
}
