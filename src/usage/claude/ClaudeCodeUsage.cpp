#include "usage/claude/ClaudeCodeUsage.h"

#include "usage/LogScan.h"

#include <QDir>

#include <simdjson.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::int64_t noTimestamp = INT64_MIN;
constexpr std::int64_t weekMs = 604'800'000;

// One counted request. Keys live in the file's key store; an event without
// key (no requestId and no uuid in its line) is never merged with another.
struct Event {
    std::uint64_t hash;
    std::uint32_t keyOffset;
    std::uint32_t keyLength;
    std::int64_t ts; // ms since 1970, or noTimestamp
    std::int64_t tokens;
    bool hasKey;
};

struct FileCache {
    std::int64_t mtimeNs = 0;
    std::int64_t size = 0;
    std::uint64_t lastRead = 0; // the read that last met the file, for pruning
    std::string keys;
    std::vector<Event> events;

    std::string_view key(const Event& e) const { return std::string_view(keys).substr(e.keyOffset, e.keyLength); }
};

std::mutex cacheLock;
std::unordered_map<std::string, FileCache> cache;
std::uint64_t readGeneration = 0;
std::atomic<std::uint64_t> parses{0};

std::uint64_t hashKey(std::string_view key)
{
    return std::hash<std::string_view>{}(key);
}

// A set of keys for one read, open addressing over precomputed hashes.
class KeySet {
public:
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
        if ((count_ + 1) * 2 > slots_.size())
            rehash();
        std::size_t i = hash & mask_;
        for (;;) {
            Slot& slot = slots_[i];
            if (!slot.key.data()) {
                slot = Slot{hash, key};
                ++count_;
                return true;
            }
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

// True when nothing but white space follows the value just read.
bool atEnd(simdjson::ondemand::document& doc)
{
    return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

// A count that must be a JSON integer; anything else counts 0. Nothing when
// the value is malformed (the line is then not JSON at all).
std::optional<std::int64_t> integerOrZero(simdjson::ondemand::value value)
{
    simdjson::ondemand::json_type type;
    if (value.type().get(type))
        return std::nullopt;
    if (type != simdjson::ondemand::json_type::number)
        return 0;
    simdjson::ondemand::number number;
    if (value.get_number().get(number))
        return std::nullopt;
    return number.is_int64() ? number.get_int64() : 0;
}

struct LineResult {
    std::int64_t tokens = 0;
    bool hasUsage = false;
    std::optional<std::string_view> requestId, uuid, timestamp;
};

// Reads the fields that matter from one line; false when the line is not a
// JSON object.
bool parseLine(simdjson::ondemand::parser& parser, const LogScan::Line& line, LineResult& out,
               std::string& requestId, std::string& uuid, std::string& timestamp)
{
    using namespace simdjson;
    ondemand::document doc;
    if (parser.iterate(padded_string_view(line.data, line.size, line.capacity)).get(doc))
        return false;
    ondemand::object object;
    if (doc.get_object().get(object))
        return false;
    for (auto fieldResult : object) {
        ondemand::field field;
        if (std::move(fieldResult).get(field))
            return false;
        std::string_view name;
        if (field.unescaped_key().get(name))
            return false;
        ondemand::value value = field.value();
        ondemand::json_type type;
        if (value.type().get(type))
            return false;
        if (name == "message") {
            out.hasUsage = false;
            out.tokens = 0;
            if (type != ondemand::json_type::object)
                continue;
            ondemand::object message;
            if (value.get_object().get(message))
                return false;
            for (auto messageField : message) {
                ondemand::field mf;
                std::string_view mname;
                if (std::move(messageField).get(mf) || mf.unescaped_key().get(mname))
                    return false;
                if (mname != "usage")
                    continue;
                ondemand::value usageValue = mf.value();
                ondemand::json_type usageType;
                if (usageValue.type().get(usageType))
                    return false;
                out.hasUsage = false;
                out.tokens = 0;
                if (usageType != ondemand::json_type::object)
                    continue;
                ondemand::object usage;
                if (usageValue.get_object().get(usage))
                    return false;
                std::int64_t counts[3] = {0, 0, 0};
                for (auto usageField : usage) {
                    ondemand::field uf;
                    std::string_view uname;
                    if (std::move(usageField).get(uf) || uf.unescaped_key().get(uname))
                        return false;
                    int slot = uname == "input_tokens"                  ? 0
                               : uname == "output_tokens"               ? 1
                               : uname == "cache_creation_input_tokens" ? 2
                                                                        : -1;
                    if (slot < 0)
                        continue;
                    auto n = integerOrZero(uf.value());
                    if (!n)
                        return false;
                    counts[slot] = *n;
                }
                out.hasUsage = true;
                out.tokens = LogScan::saturatingAdd(LogScan::saturatingAdd(counts[0], counts[1]), counts[2]);
            }
        } else if (name == "requestId" || name == "uuid" || name == "timestamp") {
            std::optional<std::string_view>& slot =
                name == "requestId" ? out.requestId : name == "uuid" ? out.uuid : out.timestamp;
            std::string& storage = name == "requestId" ? requestId : name == "uuid" ? uuid : timestamp;
            slot.reset();
            if (type != ondemand::json_type::string)
                continue;
            std::string_view text;
            if (value.get_string().get(text))
                return false;
            storage.assign(text);
            slot = storage;
        }
    }
    // Trailing bytes after the object make the line something other than JSON.
    return atEnd(doc);
}

void parseFile(const std::string& path, FileCache& entry, LogScan::LineScanner& scanner,
               simdjson::ondemand::parser& parser)
{
    entry.keys.clear();
    entry.events.clear();
    std::string requestId, uuid, timestamp;
    // Within one file a repeated key can never be the occurrence counted, so
    // only its first line is kept.
    std::unordered_map<std::string, bool> fileKeys;
    const bool readable = scanner.scan(path, "\"usage\"", [&](const LogScan::Line& line) {
        LineResult result;
        if (!parseLine(parser, line, result, requestId, uuid, timestamp))
            return;
        if (!result.hasUsage || result.tokens < 1)
            return;
        const std::optional<std::string_view> key = result.requestId ? result.requestId : result.uuid;
        Event event{};
        event.tokens = result.tokens;
        event.ts = noTimestamp;
        if (result.timestamp)
            event.ts = LogScan::parseInternetDateTimeMs(*result.timestamp).value_or(noTimestamp);
        if (key) {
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
    if (!readable) {
        entry.keys.clear();
        entry.events.clear();
    }
    entry.keys.shrink_to_fit();
    entry.events.shrink_to_fit();
    ++parses;
}

} // namespace

TokenUsage ClaudeCodeUsage::read(const std::optional<QString>& configDir)
{
    return read(configDir, QDir::homePath(), std::chrono::system_clock::now());
}

TokenUsage ClaudeCodeUsage::read(const std::optional<QString>& configDir, const QString& home,
                                 std::chrono::system_clock::time_point now)
{
    std::optional<std::string> dir;
    if (configDir)
        dir = configDir->toStdString();
    const std::string folder = LogScan::scannedFolder(dir, home.toStdString(), ".claude", "projects");
    const auto files = LogScan::findJsonlFiles(folder);
    if (!files)
        return {};

    const std::int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::int64_t todayStart = LogScan::startOfLocalDayMs(nowMs);
    const std::int64_t weekStart = nowMs - weekMs;

    std::lock_guard lock(cacheLock);
    const std::uint64_t generation = ++readGeneration;
    LogScan::LineScanner scanner;
    simdjson::ondemand::parser parser;

    std::vector<FileCache*> entries;
    entries.reserve(files->size());
    std::size_t eventCount = 0;
    for (const LogScan::LogFile& file : *files) {
        auto [it, inserted] = cache.try_emplace(file.path);
        FileCache& entry = it->second;
        if (inserted || entry.mtimeNs != file.mtimeNs || entry.size != file.size) {
            parseFile(file.path, entry, scanner, parser);
            entry.mtimeNs = file.mtimeNs;
            entry.size = file.size;
        }
        entry.lastRead = generation;
        entries.push_back(&entry);
        eventCount += entry.events.size();
    }

    TokenUsage totals;
    KeySet seen(eventCount);
    for (const FileCache* entry : entries) {
        for (const Event& event : entry->events) {
            if (event.hasKey && !seen.insert(event.hash, entry->key(event)))
                continue;
            totals.allTime = LogScan::saturatingAdd(totals.allTime, event.tokens);
            if (event.ts == noTimestamp)
                continue;
            if (event.ts >= weekStart)
                totals.week = LogScan::saturatingAdd(totals.week, event.tokens);
            if (event.ts >= todayStart)
                totals.today = LogScan::saturatingAdd(totals.today, event.tokens);
        }
    }

    std::erase_if(cache, [generation](const auto& item) { return item.second.lastRead != generation; });
    return totals;
}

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
    return parses.load();
}

void ClaudeCodeUsage::clearCache()
{
    std::lock_guard lock(cacheLock);
    cache.clear();
}

std::size_t ClaudeCodeUsage::cachedFileCount()
{
    std::lock_guard lock(cacheLock);
    return cache.size();
}
