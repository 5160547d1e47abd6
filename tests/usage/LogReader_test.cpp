/*
 * Tests the two usage log readers, ClaudeCodeUsage and CodexReader, and the LogScan helpers they
 * share, against JSON-lines logs written into a temporary folder. Helpers at the top build log
 * lines in each format, write or grow files and move file times. The LogReaderTest fixture pins
 * the time zone to UTC, clears both readers' process-wide caches in SetUp and reads at the fixed
 * instant now, so day and seven-day windows fall on known boundaries. ClaudeCodeUsage tests cover
 * per-line counting, keys that count a request once, tree walking, caching by file change and
 * lines past LogScan::maxLineBytes. CodexReader tests cover running totals with restarts,
 * rate-limit snapshots and reset text. Table tests clear the cache and rewrite the folder for each
 * case, so each case parses fresh.
 */
#include "usage/LogScan.h"
#include "usage/claude/ClaudeCodeUsage.h"
#include "usage/codex/CodexReader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

namespace {

// 2026-03-10T15:30:00.000Z, a Tuesday.
constexpr std::int64_t nowMs = 1'773'156'600'000;
// The instant passed to the reads below, so the windows are fixed: today begins at todayStartMs
// and the seven-day window reaches back 604,800,000 ms from nowMs.
const Clock::time_point now{std::chrono::milliseconds(nowMs)};
// Midnight UTC of the same day; it is the local day start only while the zone is UTC, which the
// fixture pins for every LogReaderTest.
constexpr std::int64_t todayStartMs = 1'773'100'800'000; // 2026-03-10T00:00:00Z

// Formats a millisecond instant as a UTC stamp with 'T' and 'Z'; with fraction false the
// milliseconds are left out, which the readers take as no usable stamp (see the cases marked
// all-time only). Example: iso(todayStartMs) gives 2026-03-10T00:00:00.000Z.
std::string iso(std::int64_t ms, bool fraction = true)
{
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm {};
    // gmtime_r breaks the seconds down in UTC whatever TZ holds, so the text does not depend on
    // ScopedTimeZone.
    gmtime_r(&t, &tm);
    char buf[48];
    if (fraction)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Creates missing parent folders and truncates, so a test can replace a log whole; the temporary
// stream flushes and closes at the end of the statement.
void write(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Opens for appending and creates no folders, so the file's folder must already exist; used to
// grow a cached file as a writer would.
void append(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << content;
}

// Moves a file's modification time by whole seconds without changing it.
void touch(const fs::path& path, int secondsLater)
{
    struct stat st {};
    // A failed ASSERT here returns from this helper only, not from the calling test.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Access time keeps its whole seconds and the modification time gains secondsLater; both
    // sub-second parts become zero, so the result differs from the mtime the reader saw before
    // even when the content is rewritten within the same second.
    struct timeval times[2] = {{st.st_atim.tv_sec, 0}, {st.st_mtim.tv_sec + secondsLater, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// An assistant line as Claude Code writes it.
std::string claudeLine(const std::string& requestId, const std::string& uuid, std::int64_t in, std::int64_t out,
                       std::int64_t cacheCreation, const std::string& timestamp, std::int64_t cacheRead = 0)
{
    // Usage lists input, cache creation, cache read and output counts; the cases expect input,
    // output and cache creation to add up and cache reads to add nothing.
    std::string line = "{\"parentUuid\":null,\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\","
                       "\"text\":\"hi\"}],\"usage\":{\"input_tokens\":" + std::to_string(in) +
                       ",\"cache_creation_input_tokens\":" + std::to_string(cacheCreation) +
                       ",\"cache_read_input_tokens\":" + std::to_string(cacheRead) +
                       ",\"output_tokens\":" + std::to_string(out) + "}}";
    // An empty requestId, uuid or timestamp leaves that member out, which is how the cases build
    // lines without a key or without a time.
    if (!requestId.empty())
        line += ",\"requestId\":\"" + requestId + "\"";
    line += ",\"type\":\"assistant\"";
    if (!uuid.empty())
        line += ",\"uuid\":\"" + uuid + "\"";
    if (!timestamp.empty())
        line += ",\"timestamp\":\"" + timestamp + "\"";
    // Every line ends in a line feed; cases that need an unfinished last line cut it off with
    // substr.
    return line + "}\n";
}

// line with field (text such as "\"x\":1") added as its first member.
std::string withField(const std::string& line, const std::string& field)
{
    // Relies on line starting with '{'; the trailing line feed of line is kept, so the result is
    // still one full log line.
    return "{" + field + "," + line.substr(1);
}

// Pins the process's time zone for the lifetime of the object.
class ScopedTimeZone {
public:
    // Saves any existing TZ for the destructor; tzset makes the C library's local time functions
    // use the new zone at once.
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores the earlier TZ, or removes it if there was none, and calls tzset again so later
    // code sees the restored zone.
    ~ScopedTimeZone()
    {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Tells a saved empty value apart from TZ having been unset.
    bool had_ = false;
    std::string old_;
};

// Gives each test an empty temporary root, fresh caches and UTC; logs go to root/<sub>/projects
// for ClaudeCodeUsage and root/<sub>/sessions for CodexReader, and the reader is given root/<sub>
// as its config folder.
class LogReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops the test if the temporary folder could not be made.
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        // Both caches are static state that outlives a test, so they are cleared here; otherwise
        // entries from an earlier test would change the parse and cache counts checked below.
        ClaudeCodeUsage::clearCache();
        CodexReader::clearCache();
    }
    QString config(const std::string& sub = "claude") const { return QString::fromStdString(root_ + "/" + sub); }
    fs::path projects(const std::string& sub = "claude") const { return fs::path(root_) / sub / "projects"; }
    fs::path sessions(const std::string& sub = "codex") const { return fs::path(root_) / sub / "sessions"; }
    TokenUsage readClaude(const std::string& sub = "claude") const
    {
        // Passes an empty home folder, so the given config folder decides what is read;
        // ClaudeMissingFoldersAndDefaults covers the home fallback.
        return ClaudeCodeUsage::read(config(sub), QString(), now);
    }
    std::optional<CodexUsage> readCodex(const std::string& sub = "codex", Clock::time_point at = now) const
    {
        // Gives no value when nothing usable was found, as in "no total at all" and
        // readCodex("nowhere").
        return CodexReader::read(config(sub), QString(), at);
    }

    // Declared before dir_, so UTC is set before the folder is made and, as members are destroyed
    // in reverse order, restored only after the folder is gone.
    ScopedTimeZone utc_{"UTC"};
    QTemporaryDir dir_;
    std::string root_;
};

// ---------------------------------------------------------------- Claude Code

TEST_F(LogReaderTest, ClaudeCountsEachLineByItsRules)
{
    // One hour before now is 14:30 today, inside today, the week and all time, so a counted line
    // shows the same count three times.
    const std::string t = iso(nowMs - 3'600'000);
    struct Case {
        const char* name;
        std::string content;
        // The first count is today and the last all time, as the time stamp cases show; the middle
        // one covers the seven days before now, a stamp exactly 604,800 s old included.
        TokenUsage expected;
    };
    // Worked examples: 10+20+30 gives 60 and the 999 cache reads add nothing; a repeated requestId
    // keeps the first line's 10 and drops the 30-day-old 500; 5-10 gives -5, which counts as
    // nothing; 01:00:00.5+02:00 is 2026-03-09T23:00:00.5Z, before today's start yet within seven
    // days, hence {0,4,4}.
    const Case cases[] = {
        {"three counts added, cache reads not", claudeLine("r1", "u1", 10, 20, 30, t, 999), {60, 60, 60}},
        {"same requestId in one file: first line wins",
         claudeLine("r1", "u1", 10, 0, 0, t) + claudeLine("r1", "u2", 500, 0, 0, iso(nowMs - 30 * 86'400'000LL)),
         {10, 10, 10}},
        {"uuid is the key without requestId",
         claudeLine("", "u1", 5, 0, 0, t) + claudeLine("", "u1", 7, 0, 0, t), {5, 5, 5}},
        {"requestId wins over uuid", claudeLine("r1", "u1", 5, 0, 0, t) + claudeLine("r2", "u1", 7, 0, 0, t),
         {12, 12, 12}},
        {"no key: every line counts", claudeLine("", "", 5, 0, 0, t) + claudeLine("", "", 5, 0, 0, t),
         {10, 10, 10}},
        {"all three counts zero", claudeLine("r1", "u1", 0, 0, 0, t), {0, 0, 0}},
        {"negative sum below one", claudeLine("r1", "u1", 5, -10, 0, t), {0, 0, 0}},
        {"usage only inside message text",
         "{\"message\":{\"content\":\"the \\\"usage\\\" key\"},\"text\":\"\\\"usage\\\"\",\"requestId\":\"r\"}\n"
         "{\"message\":{\"content\":\"x\"},\"usage\":{\"input_tokens\":50},\"requestId\":\"q\"}\n",
         {0, 0, 0}},
        {"timestamp without fractional seconds: all-time only",
         claudeLine("r1", "u1", 8, 0, 0, iso(nowMs - 60'000, false)), {0, 0, 8}},
        {"no timestamp: all-time only", claudeLine("r1", "u1", 8, 0, 0, ""), {0, 0, 8}},
        {"exactly at the start of today", claudeLine("r1", "u1", 3, 0, 0, iso(todayStartMs)), {3, 3, 3}},
        {"a millisecond before today", claudeLine("r1", "u1", 3, 0, 0, iso(todayStartMs - 1)), {0, 3, 3}},
        {"exactly seven days old", claudeLine("r1", "u1", 4, 0, 0, iso(nowMs - 604'800'000LL)), {0, 4, 4}},
        {"604,801 s old: all-time only", claudeLine("r1", "u1", 4, 0, 0, iso(nowMs - 604'801'000LL)), {0, 0, 4}},
        {"offset time stamp", claudeLine("r1", "u1", 4, 0, 0, "2026-03-10T01:00:00.5+02:00"), {0, 4, 4}},
        {"malformed lines skipped",
         "not json \"usage\"\n"
         "[\"usage\"]\n"
         "{\"message\":{\"usage\":{\"input_tokens\":5}},\"requestId\":\"a\"} trailing\n"
         "{\"message\":{\"usage\":{\"input_tokens\":5}},\"requestId\":\"b\"\n"
         "{\"message\":\"text\",\"usage\":{\"input_tokens\":5}}\n"
         "{\"message\":{\"usage\":[1]}}\n"
         "{\"message\":{\"usage\":null}}\n" +
             claudeLine("ok", "u", 2, 0, 0, t),
         {2, 2, 2}},
        // A line is JSON as a whole or not at all: damage in a field the
        // reader never looks at still leaves the line without events.
        {"a broken literal in another field", withField(claudeLine("r1", "u1", 5, 0, 0, t), "\"x\":tru"), {0, 0, 0}},
        {"brackets that do not match in another field",
         withField(claudeLine("r1", "u1", 5, 0, 0, t), "\"x\":[1,2}}"), {0, 0, 0}},
        {"a number with a leading zero in another field", withField(claudeLine("r1", "u1", 5, 0, 0, t), "\"x\":01"),
         {0, 0, 0}},
        {"a bad escape in another field", withField(claudeLine("r1", "u1", 5, 0, 0, t), "\"x\":\"\\q\""),
         {0, 0, 0}},
        {"a bad escape inside the message", claudeLine("r1", "u1", 5, 0, 0, t).replace(
             claudeLine("r1", "u1", 5, 0, 0, t).find("hi"), 2, "\\x"), {0, 0, 0}},
        {"well-formed other fields", withField(claudeLine("r1", "u1", 5, 0, 0, t), "\"x\":[true,1e3,\"\\u00e9\"]"),
         {5, 5, 5}},
        {"counts that are not integers count 0",
         "{\"message\":{\"usage\":{\"input_tokens\":\"9\",\"output_tokens\":1.5,"
         "\"cache_creation_input_tokens\":4}},\"requestId\":\"x\",\"timestamp\":\"" + t + "\"}\n",
         {4, 4, 4}},
        {"empty lines and a final line without line feed",
         "\n\n" + claudeLine("r1", "u1", 1, 0, 0, t) + "\n" +
             claudeLine("r3", "u3", 4, 0, 0, t).substr(0, claudeLine("r3", "u3", 4, 0, 0, t).size() - 1),
         {5, 5, 5}},
        {"invalid UTF-8 in a middle line: nothing from the file",
         claudeLine("r1", "u1", 1, 0, 0, t) + "{\"x\":\"\xff\"}\n" + claudeLine("r2", "u2", 2, 0, 0, t),
         {0, 0, 0}},
        {"a character cut at the very end: the rest counts",
         claudeLine("r1", "u1", 1, 0, 0, t) + "{\"message\":{\"content\":\"caf\xc3", {1, 1, 1}},
        {"a cut four-byte character at the end",
         claudeLine("r1", "u1", 1, 0, 0, t) + "{\"message\":{\"content\":\"\xf0\x9f\x98", {1, 1, 1}},
        {"a stray continuation byte at the end is invalid",
         claudeLine("r1", "u1", 1, 0, 0, t) + "{\"x\":\"\x80", {0, 0, 0}},
        {"a bad lead byte at the end is invalid", claudeLine("r1", "u1", 1, 0, 0, t) + "{\"x\":\"\xf8", {0, 0, 0}},
    };
    // Each case clears the cache and removes the projects tree before writing s.jsonl, so no
    // earlier case's file or seen key leaks into this one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClaudeCodeUsage::clearCache();
        fs::remove_all(projects());
        write(projects() / "p" / "s.jsonl", c.content);
        EXPECT_EQ(readClaude(), c.expected);
    }
}

TEST_F(LogReaderTest, ClaudeWalksTheTree)
{
    const std::string t = iso(nowMs - 1000);
    write(projects() / "a" / "one.jsonl", claudeLine("r1", "", 1, 0, 0, t));
    write(projects() / "a" / "deep" / "er" / "two.jsonl", claudeLine("r2", "", 10, 0, 0, t));
    write(projects() / ".hidden" / "three.jsonl", claudeLine("r3", "", 100, 0, 0, t));
    write(projects() / "a" / "CAPS.JSONL", claudeLine("r4", "", 1000, 0, 0, t));
    write(projects() / "a" / "other.json", claudeLine("r5", "", 10000, 0, 0, t));
    write(projects() / "a" / ".jsonl", claudeLine("r6", "", 100000, 0, 0, t));
    // A linked folder is not followed, so the link loop adds nothing and ends.
    write(fs::path(root_) / "outside" / "four.jsonl", claudeLine("r7", "", 1000000, 0, 0, t));
    // A link to a folder outside projects whose file holds 1,000,000 tokens; any total including
    // them would show the link was followed.
    fs::create_directory_symlink(fs::path(root_) / "outside", projects() / "linked");
    // A link back to projects itself; following it would walk the tree without end.
    fs::create_directory_symlink(projects(), projects() / "a" / "loop");

    // 111 is 1 + 10 + 100: nested and hidden folders are walked, while CAPS.JSONL, other.json and
    // a file named only .jsonl are not read, and neither link adds anything.
    EXPECT_EQ(readClaude(), (TokenUsage{111, 111, 111}));
}

TEST_F(LogReaderTest, ClaudeCountsARequestInTwoFilesOnce)
{
    const std::string t = iso(nowMs - 1000);
    // The keyless line is counted wherever it is, so the total is 100+1 if one.jsonl is read
    // first, or 7+1 if two.jsonl is and the later "shared" in one.jsonl is dropped.
    write(projects() / "a" / "one.jsonl", claudeLine("shared", "", 100, 0, 0, t) + claudeLine("", "", 1, 0, 0, t));
    write(projects() / "b" / "two.jsonl", claudeLine("shared", "", 7, 0, 0, t));
    const TokenUsage first = readClaude();
    // Which occurrence comes first is the file system's order; never both.
    EXPECT_TRUE(first.allTime == 101 || first.allTime == 8) << first.allTime;
    // t is one second old, so today and all time must match.
    EXPECT_EQ(first.today, first.allTime);
    // Seen keys last one read: the next read gives the same, keyless line once.
    EXPECT_EQ(readClaude(), first);
    // Two folders holding the same request each count it.
    write(projects("other") / "x.jsonl", claudeLine("shared", "", 7, 0, 0, t));
    // The other config folder is read on its own, so its copy of "shared" counts there, 7.
    EXPECT_EQ(readClaude("other").allTime, 7);
}

TEST_F(LogReaderTest, ClaudeMissingFoldersAndDefaults)
{
    // A config folder without a projects folder gives all-zero counts rather than failing.
    EXPECT_EQ(readClaude("nowhere"), (TokenUsage{}));
    write(projects() / "p" / "s.jsonl", claudeLine("r", "", 5, 0, 0, iso(nowMs - 1000)));
    fs::create_directories(fs::path(root_) / "home");
    // Moves the tree to home/.claude, where the default lookup through the home argument finds it.
    fs::rename(fs::path(root_) / "claude", fs::path(root_) / "home" / ".claude");
    const QString home = QString::fromStdString(root_ + "/home");
    struct Case {
        const char* name;
        std::optional<QString> configDir;
        qint64 expected;
    };
    // With no config folder or an empty one the reader uses .claude under home, and a leading ~ is
    // expanded to home; home itself has no projects folder, so it counts 0.
    const Case cases[] = {
        {"absent: ~/.claude", std::nullopt, 5},
        {"empty: ~/.claude", QString(""), 5},
        {"tilde expanded", QString("~/.claude"), 5},
        {"other folder", QString::fromStdString(root_ + "/home"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaudeCodeUsage::read(c.configDir, home, now).allTime, c.expected);
    }
}

TEST_F(LogReaderTest, ClaudeCacheParsesOnlyChangedFiles)
{
    const std::string t = iso(nowMs - 1000);
    const fs::path a = projects() / "a.jsonl";
    const fs::path b = projects() / "b.jsonl";
    write(a, claudeLine("r1", "", 1, 0, 0, t));
    // b gets a full r2 line and only the first 30 bytes of the r3 line, without a line feed, like
    // a log still being written.
    write(b, claudeLine("r2", "", 2, 0, 0, t) + claudeLine("r3", "", 4, 0, 0, t).substr(0, 30));

    // Returns how many files the reader's parse counter went up by while f ran.
    auto parsesDuring = [](const std::function<void()>& f) {
        const auto before = ClaudeCodeUsage::parsedFileCount();
        f();
        return ClaudeCodeUsage::parsedFileCount() - before;
    };
    TokenUsage usage;
    // The first read parses both files: a's 1 plus b's finished 2 makes 3.
    EXPECT_EQ(parsesDuring([&] { usage = readClaude(); }), 2u);
    EXPECT_EQ(usage.allTime, 3); // the unfinished last line is skipped
    // No file changed, so cached results are used and nothing is parsed.
    EXPECT_EQ(parsesDuring([&] { usage = readClaude(); }), 0u);
    EXPECT_EQ(usage.allTime, 3);

    // The writer finishes the line: the grown file is parsed again and counts.
    append(b, claudeLine("r3", "", 4, 0, 0, t).substr(30));
    EXPECT_EQ(parsesDuring([&] { usage = readClaude(); }), 1u);
    EXPECT_EQ(usage.allTime, 7);

    // Only a's mtime moves, by five seconds; that alone makes a be parsed again, and the total
    // stays 7.
    touch(a, 5);
    EXPECT_EQ(parsesDuring([&] { usage = readClaude(); }), 1u);
    EXPECT_EQ(usage.allTime, 7);

    // Reading another folder drops these entries; coming back parses again.
    write(projects("other") / "c.jsonl", claudeLine("r9", "", 9, 0, 0, t));
    EXPECT_EQ(parsesDuring([&] { usage = readClaude("other"); }), 1u);
    // The cache now holds only the other folder's file, so the first folder's entries were
    // dropped.
    EXPECT_EQ(ClaudeCodeUsage::cachedFileCount(), 1u);
    // Back in the first folder both of its files are parsed again.
    EXPECT_EQ(parsesDuring([&] { usage = readClaude(); }), 2u);
    EXPECT_EQ(usage.allTime, 7);
    EXPECT_EQ(ClaudeCodeUsage::cachedFileCount(), 2u);

    // A deleted file leaves the cache with the next read.
    fs::remove(b);
    // Removing b costs no parse; its 2 and 4 leave the total, which keeps a's 1.
    EXPECT_EQ(parsesDuring([&] { usage = readClaude(); }), 0u);
    EXPECT_EQ(usage.allTime, 1);
    EXPECT_EQ(ClaudeCodeUsage::cachedFileCount(), 1u);

    // A missing folder leaves the cache untouched.
    readClaude("nowhere");
    EXPECT_EQ(ClaudeCodeUsage::cachedFileCount(), 1u);
}

// The file ends in an invalid byte pair, so even its valid r1 line yields nothing; the second read
// shows the failed file is remembered and not parsed again.
TEST_F(LogReaderTest, ClaudeInvalidFileIsRememberedUntilItChanges)
{
    const fs::path a = projects() / "a.jsonl";
    write(a, claudeLine("r1", "", 1, 0, 0, iso(nowMs)) + "\xc3\x28\n");
    EXPECT_EQ(readClaude().allTime, 0);
    const auto before = ClaudeCodeUsage::parsedFileCount();
    EXPECT_EQ(readClaude().allTime, 0);
    EXPECT_EQ(ClaudeCodeUsage::parsedFileCount(), before);
    // The new content is shorter and its mtime is moved by three seconds, so the file counts as
    // changed, is parsed again and r1 counts.
    write(a, claudeLine("r1", "", 1, 0, 0, iso(nowMs)));
    touch(a, 3);
    EXPECT_EQ(readClaude().allTime, 1);
}

TEST_F(LogReaderTest, ClaudeReadsLinesLongerThanTheBuffer)
{
    // A long tool result between two counted lines, and a counted line that
    // is itself longer than the scanner's first buffer.
    const std::string t = iso(nowMs - 1000);
    // A 3,000,000-byte user line without usage between counted lines; reading through it must not
    // lose or merge the lines around it.
    std::string big = "{\"type\":\"user\",\"message\":{\"content\":\"" + std::string(3'000'000, 'x') + "\"}}\n";
    std::string longUsage = claudeLine("r2", "", 2, 0, 0, t);
    // A 2,500,000-byte pad member inserted before the text item makes the r2 line long while its
    // usage stays intact.
    longUsage.insert(longUsage.find("\"type\":\"text\""), "\"pad\":\"" + std::string(2'500'000, 'y') + "\",");
    write(projects() / "a.jsonl", claudeLine("r1", "", 1, 0, 0, t) + big + longUsage + claudeLine("r3", "", 4, 0, 0, t));
    // r1, r2 and r3 give 1+2+4 = 7.
    EXPECT_EQ(readClaude(), (TokenUsage{7, 7, 7}));
}

// A line past the length cap (pasted images) counts as the same line would
// without its long strings: a string past keptStringBytes is checked as the
// JSON parser would check it, so a defect inside it rejects the line as the
// same defect in a short string does. The fill carries escapes throughout,
// so pieces of the line end inside escapes and surrogate pairs.
TEST_F(LogReaderTest, ClaudeLinesPastTheCapCountAsWithoutTheirLongStrings)
{
    const std::string t = iso(nowMs - 1000);
    // Repeated to fill a long string; as it holds escapes, a surrogate pair and a raw two-byte
    // character, a cut through a long string lands inside them at various points.
    const std::string fill = "iVBORw0KGgo+/AAAA\\n\\u00e9\\ud83d\\ude00\\\\\\\"é";
    // Builds an image content item whose data string is fill repeated to at least bytes, followed
    // by end; with bytes 0 only end is left in the string.
    auto image = [&](std::size_t bytes, const std::string& end) {
        std::string data;
        while (data.size() < bytes)
            data += fill;
        return R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":")" + data + end +
               R"("}})";
    };
    // A line with content items before its usage, its ids and time after it.
    auto line = [&](const std::string& id, std::int64_t tokens, const std::string& content) {
        // Input is tokens and output 1, so a counted line adds tokens + 1.
        std::string l = claudeLine(id, "u-" + id, tokens, 1, 0, t);
        const std::string text = R"({"type":"text","text":"hi"})";
        l.replace(l.find(text), text.size(), content);
        return l;
    };
    // One MiB past the cap, so a single string of this size makes the line pass
    // LogScan::maxLineBytes.
    const std::size_t big = LogScan::maxLineBytes + (1u << 20);
    struct Case {
        const char* name;
        std::string longContent;  // makes the line longer than the cap
        std::string shortContent; // the same line without the long strings
    };
    const Case cases[] = {
        {"one image", image(big, ""), image(0, "")},
        {"three images under the cap each", image(4u << 20, "") + "," + image(4u << 20, "") + "," + image(4u << 20, ""),
         image(0, "") + "," + image(0, "") + "," + image(0, "")},
        {"ending in a surrogate pair", image(big, "\\ud83d\\ude00"), image(0, "\\ud83d\\ude00")},
        {"a bad escape", image(big, "\\x"), image(0, "\\x")},
        {"a lone high surrogate", image(big, "\\ud800"), image(0, "\\ud800")},
        {"a high surrogate then a letter", image(big, "\\ud800x"), image(0, "\\ud800x")},
        {"a lone low surrogate", image(big, "\\udc00"), image(0, "\\udc00")},
        {"bad hex", image(big, "\\u12G4"), image(0, "\\u12G4")},
        {"a raw control byte", image(big, "\x01"), image(0, "\x01")},
        {"white space between two numbers", image(big, "") + ", 1 \t 2", image(0, "") + ", 1 \t 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request counted in another file too is counted once.
        write(projects() / "b.jsonl", claudeLine("r2", "", 1, 1, 0, t));
        write(projects() / "a.jsonl", claudeLine("r1", "", 1, 0, 0, t) + line("r2", 100, c.shortContent) +
                                          line("r3", 1000, c.shortContent) + claudeLine("r4", "", 4, 0, 0, t));
        ClaudeCodeUsage::clearCache();
        // The expected result comes from the same lines with short strings, read on an empty
        // cache; the long form must match it, whether the lines count or are rejected.
        const TokenUsage expected = readClaude();
        write(projects() / "a.jsonl", claudeLine("r1", "", 1, 0, 0, t) + line("r2", 100, c.longContent) +
                                          line("r3", 1000, c.longContent) + claudeLine("r4", "", 4, 0, 0, t));
        ClaudeCodeUsage::clearCache();
        EXPECT_EQ(readClaude(), expected);
    }
    // The valid cases count both long lines; the defective ones neither.
    write(projects() / "a.jsonl", line("r5", 100, image(big, "")) + line("r6", 1000, image(big, "\\x")));
    ClaudeCodeUsage::clearCache();
    // r5 is valid and adds 100 input + 1 output; r6 ends in a bad escape and adds nothing; b.jsonl
    // still holds r2 from the loop, adding 1+1, hence 101 + 2.
    EXPECT_EQ(readClaude().allTime, 101 + 2);
}

// A line that is still too long once its long strings are left out hands
// over nothing, and the lines after it still count; one just under the cap
// counts. A bad byte inside a long line still makes the file invalid.
TEST_F(LogReaderTest, ClaudeLinesTooLongEvenReducedAreSkipped)
{
    const std::string t = iso(nowMs - 1000);
    // Builds a line of exactly length bytes whose pad array holds one-letter strings and one final
    // number, so leaving out long strings cannot shorten it. Example: with 10 bytes to fill inside
    // the brackets, (10-1)/4 = 2 copies of "y", make 8 bytes, and the number 11 makes the other 2.
    auto padded = [&](const std::string& id, std::int64_t tokens, std::size_t length) {
        // "pad":["y","y",…,"y",1…1], with short strings only
        std::string line = claudeLine(id, "", tokens, 0, 0, t);
        const std::size_t elements = length - line.size() - std::string("\"pad\":[],").size();
        std::string pad = "\"pad\":[";
        for (std::size_t k = 0; k < (elements - 1) / 4; ++k)
            pad += "\"y\",";
        pad += std::string(elements - (elements - 1) / 4 * 4, '1') + "],";
        line.insert(1, pad);
        return line;
    };
    // Puts the whole length into one string, so the line is short again once its long strings are
    // left out.
    auto stringPadded = [&](const std::string& id, std::int64_t tokens, std::size_t length) {
        std::string line = claudeLine(id, "", tokens, 0, 0, t);
        const std::string pad = "\"pad\":\"\",";
        line.insert(1, "\"pad\":\"" + std::string(length - line.size() - pad.size(), 'y') + "\",");
        return line;
    };
    const std::string over = padded("big", 100, LogScan::maxLineBytes + 1);
    // over is one byte past the cap and must be skipped; under is 64 bytes short of it and counts
    // its 10.
    const std::string under = stringPadded("fits", 10, LogScan::maxLineBytes - 64);
    ASSERT_EQ(over.size(), LogScan::maxLineBytes + 1);
    write(projects() / "a.jsonl", claudeLine("r1", "", 1, 0, 0, t) + over + under + claudeLine("r2", "", 2, 0, 0, t));
    // 1+10+2 = 13; over's 100 is missing and the lines after it still count.
    EXPECT_EQ(readClaude(), (TokenUsage{13, 13, 13}));

    std::string invalid = stringPadded("big", 100, LogScan::maxLineBytes + 1);
    // A 0xff byte in the middle of the long pad string makes the whole file give zeros, as the
    // same byte does in short lines.
    invalid[invalid.size() / 2] = '\xff';
    write(projects() / "a.jsonl", claudeLine("r1", "", 1, 0, 0, t) + invalid + claudeLine("r2", "", 2, 0, 0, t));
    EXPECT_EQ(readClaude(), (TokenUsage{0, 0, 0}));

    // A long last line counts without its line feed, as a short one does,
    // unless its last character is still being written.
    std::string last = stringPadded("big", 100, LogScan::maxLineBytes + 1);
    // Dropping the line feed leaves a long last line that still counts: 1 + 100.
    last.pop_back();
    write(projects() / "a.jsonl", claudeLine("r1", "", 1, 0, 0, t) + last);
    EXPECT_EQ(readClaude(), (TokenUsage{101, 101, 101}));
    // A lone lead byte after it marks the last character as still being written, so the long line
    // is left out and only r1 counts.
    write(projects() / "a.jsonl", claudeLine("r1", "", 1, 0, 0, t) + last + "\xc3");
    EXPECT_EQ(readClaude(), (TokenUsage{1, 1, 1}));
}

TEST(ClaudeCodeUsageFormat, CompactCounts)
{
    // Counts below 1000 and the negative ones shown are printed whole; thousands round to whole K
    // (1499 gives 1K, 1500 gives 2K, 999,999 gives 1000K); millions and billions keep one decimal.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0"},          {999, "999"},          {-5, "-5"},           {-5000, "-5000"},
        {1000, "1K"},      {1499, "1K"},          {1500, "2K"},         {999'999, "1000K"},
        {1'000'000, "1.0M"}, {1'234'567, "1.2M"}, {999'999'999, "1000.0M"}, {2'500'000'000, "2.5B"},
        {INT64_MAX, "9223372036.9B"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(ClaudeCodeUsage::format(count), QString(text)) << count;
}

TEST(LogScanTime, InternetDateTimes)
{
    // Only full stamps with fractional seconds and a Z or a numeric offset parse; offsets are
    // applied (10:26+01:00 is 09:26Z), digits past milliseconds are dropped (.123456 gives 123),
    // .5 is 500 ms, and impossible dates, hour 24, a space for T or trailing text give no value.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"2025-03-14T09:26:53.589Z", 1'741'944'413'589},
        {"2025-03-14T09:26:53.5Z", 1'741'944'413'500},
        {"2025-03-14T09:26:53.123456Z", 1'741'944'413'123},
        {"2025-03-14T10:26:53.589+01:00", 1'741'944'413'589},
        {"2025-03-14T04:26:53.589-05:00", 1'741'944'413'589},
        {"2024-02-29T00:00:00.000Z", 1'709'164'800'000},
        {"2025-03-14T09:26:53Z", std::nullopt},
        {"2025-03-14T09:26:53.Z", std::nullopt},
        {"2025-03-14 09:26:53.589Z", std::nullopt},
        {"2025-03-14T09:26:53.589", std::nullopt},
        {"2025-02-29T00:00:00.000Z", std::nullopt},
        {"2025-13-01T00:00:00.000Z", std::nullopt},
        {"2025-03-14T24:00:00.000Z", std::nullopt},
        {"2025-03-14T09:26:53.589Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, ms] : cases)
        EXPECT_EQ(LogScan::parseInternetDateTimeMs(text), ms) << text;
}

TEST(LogScanTime, LocalMidnight)
{
    {
        // A POSIX TZ string for nine hours ahead of UTC; 1,772,330,400,000 − 1,772,290,800,000 =
        // 39,600,000 ms, the 11 hours since local midnight.
        ScopedTimeZone zone("JST-9");
        // 2026-03-01T02:00Z is 11:00 in Tokyo; its day began at 2026-02-28T15:00Z.
        EXPECT_EQ(LogScan::startOfLocalDayMs(1'772'330'400'000), 1'772'290'800'000);
    }
    {
        ScopedTimeZone zone("UTC");
        EXPECT_EQ(LogScan::startOfLocalDayMs(nowMs), todayStartMs);
    }
}

// ---------------------------------------------------------------- Codex

std::string codexLine(const std::string& timestamp, const std::string& info, const std::string& limits = "",
                      const std::string& type = "token_count")
{
    // Builds an event_msg line whose payload type defaults to token_count; an empty timestamp or
    // limits leaves that member out, and info goes in as raw JSON text, so "null" gives a null
    // info.
    std::string line = "{";
    if (!timestamp.empty())
        line += "\"timestamp\":\"" + timestamp + "\",";
    line += "\"type\":\"event_msg\",\"payload\":{\"type\":\"" + type + "\",\"info\":" + info;
    if (!limits.empty())
        line += ",\"rate_limits\":" + limits;
    return line + "}}\n";
}

std::string total(std::int64_t tokens)
{
    // Only total_token_usage.total_tokens counts: the input_tokens 1 and last_token_usage 3 in
    // every line never show in the expected sums.
    return "{\"total_token_usage\":{\"input_tokens\":1,\"total_tokens\":" + std::to_string(tokens) +
           "},\"last_token_usage\":{\"total_tokens\":3}}";
}

std::string limits(double primary, double secondary, const std::string& plan = "plus")
{
    // to_string prints each percentage with six decimals; resets fall 5,430 s (1 h 30 m 30 s) and
    // 93,630 s (1 d 2 h 30 s) after now, shown as "1h 30m" and "1d 2h".
    return "{\"primary\":{\"used_percent\":" + std::to_string(primary) +
           ",\"window_minutes\":300,\"resets_at\":" + std::to_string(nowMs / 1000 + 5430) +
           "},\"secondary\":{\"used_percent\":" + std::to_string(secondary) +
           ",\"resets_at\":" + std::to_string(nowMs / 1000 + 93630) + "},\"plan_type\":\"" + plan + "\"}";
}

TEST_F(LogReaderTest, CodexTotalsAreCumulativeWithRestarts)
{
    const std::string t = iso(nowMs - 1000);
    const std::string old = iso(nowMs - 10 * 86'400'000LL);
    struct Case {
        const char* name;
        std::string content;
        std::optional<TokenUsage> expected;
    };
    // Totals are running counters: 100, then 250 adds 150, the repeat adds 0 and 40 below 250 is a
    // restart adding 40, so 290. In the windows case the 10-day-old 100 counts for all time only,
    // 130 from yesterday adds 30 to the week, 135 adds 5 to today and the week, and the stamp
    // without fraction adds its 65 to all time only: {5, 35, 200}. The last case shows the sum
    // held at INT64_MAX.
    const Case cases[] = {
        {"100, 250, 250, 40",
         codexLine(t, total(100)) + codexLine(t, total(250)) + codexLine(t, total(250)) + codexLine(t, total(40)),
         TokenUsage{290, 290, 290}},
        {"null info adds nothing",
         codexLine(t, total(100)) + codexLine(t, "null") + codexLine(t, total(250)), TokenUsage{250, 250, 250}},
        {"windows by time stamp",
         codexLine(old, total(100)) + codexLine(iso(todayStartMs - 1), total(130)) + codexLine(t, total(135)) +
             codexLine(iso(nowMs, false), total(200)),
         TokenUsage{5, 35, 200}},
        {"no total at all", codexLine(t, "null") + codexLine(t, "{\"total_token_usage\":null}"), std::nullopt},
        {"other payload types ignored",
         "{\"timestamp\":\"" + t + "\",\"payload\":{\"type\":\"agent_message\",\"message\":\"token_count\","
         "\"info\":" + total(500) + "}}\n" + codexLine(t, total(7)),
         TokenUsage{7, 7, 7}},
        {"string total ignored", codexLine(t, "{\"total_token_usage\":{\"total_tokens\":\"9\"}}"), std::nullopt},
        {"malformed and unfinished lines skipped",
         codexLine(t, total(10)) + "token_count {\n" + codexLine(t, total(30)).substr(0, 40), TokenUsage{10, 10, 10}},
        {"damage in a field the reader does not read",
         codexLine(t, total(10)) + withField(codexLine(t, total(50)), "\"x\":tru") +
             withField(codexLine(t, total(60)), "\"x\":\"\\q\""),
         TokenUsage{10, 10, 10}},
        // A counter never goes below zero: a file that says so is not believed.
        {"a negative total", codexLine(t, total(100)) + codexLine(t, total(-5)) + codexLine(t, total(300)),
         std::nullopt},
        {"extremes that once overflowed",
         codexLine(t, total(INT64_MIN)) + codexLine(t, total(INT64_MAX)), std::nullopt},
        {"the largest total, a restart, the largest again",
         codexLine(t, total(INT64_MAX)) + codexLine(t, total(0)) + codexLine(t, total(INT64_MAX)),
         TokenUsage{INT64_MAX, INT64_MAX, INT64_MAX}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodexReader::clearCache();
        fs::remove_all(sessions());
        // A dated subfolder, so the walk must go down into nested folders of sessions.
        write(sessions() / "2026" / "03" / "10" / "rollout-1.jsonl", c.content);
        const auto usage = readCodex();
        // ASSERT first, so *c.expected is read only when both have a value.
        ASSERT_EQ(usage.has_value(), c.expected.has_value());
        if (usage) {
            EXPECT_EQ(usage->tokens, *c.expected);
        }
    }
}

// A token count line past the length cap counts as it would without its
// long strings.
TEST_F(LogReaderTest, CodexLinePastTheCapCounts)
{
    const std::string t = iso(nowMs - 1000);
    auto line = [&](std::int64_t tokens, const std::string& note) {
        // Every line carries limits 25, 50 and plan "pro", and a note string is inserted before
        // info.
        std::string l = codexLine(t, total(tokens), limits(25, 50, "pro"));
        l.insert(l.find("\"info\""), "\"note\":\"" + note + "\",");
        return l;
    };
    // A note of cap + 4096 bytes makes each line pass the cap on its own.
    const std::string image(LogScan::maxLineBytes + 4096, 'A');
    write(sessions() / "s.jsonl", line(100, "") + line(250, ""));
    const std::optional<CodexUsage> expected = readCodex();
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected->tokens.allTime, 250);
    write(sessions() / "s.jsonl", line(100, image) + line(250, image));
    CodexReader::clearCache();
    const std::optional<CodexUsage> got = readCodex();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->tokens, expected->tokens);
    EXPECT_EQ(got->planType, "pro");
    EXPECT_EQ(got->primaryPercent, expected->primaryPercent);
}

TEST_F(LogReaderTest, CodexAddsEveryFileWithoutDeduplication)
{
    const std::string t = iso(nowMs - 1000);
    write(sessions() / "a.jsonl", codexLine(t, total(100)));
    write(sessions() / "nested" / "b.jsonl", codexLine(t, total(100)));
    write(sessions() / "c.JSONL", codexLine(t, total(1000)));
    const auto usage = readCodex();
    ASSERT_TRUE(usage);
    // a.jsonl and nested/b.jsonl both count their 100, with no key to merge them, while c.JSONL is
    // not read: 200.
    EXPECT_EQ(usage->tokens, (TokenUsage{200, 200, 200}));
    // No line has rate_limits, so the snapshot fields keep their empty defaults.
    EXPECT_EQ(usage->primaryPercent, 0);
    EXPECT_EQ(usage->primaryResetText, "");
    EXPECT_EQ(usage->planType, "");
    EXPECT_FALSE(readCodex("nowhere"));
}

TEST_F(LogReaderTest, CodexTakesTheNewestSnapshot)
{
    const std::string ten = "2026-03-10T10:00:00.000Z";
    const std::string eleven = "2026-03-10T11:00:00.000Z";
    // Both file orders run, so the snapshot must come from the newest stamp, not from the file
    // read first.
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "newest in the first file" : "newest in the second file");
        CodexReader::clearCache();
        fs::remove_all(sessions());
        const std::string older = codexLine(ten, total(1), limits(10, 20, "old"));
        // The newest line of all lacks a time stamp, so it never supplies the snapshot.
        const std::string newer = codexLine(eleven, total(1), limits(42, 60, "pro")) +
                                  codexLine("", "null", limits(99, 99, "unstamped")) +
                                  codexLine("2026-03-10T12:00:00Z", "null", limits(98, 98, "no fraction"));
        write(sessions() / "a.jsonl", swap ? newer : older);
        write(sessions() / "b.jsonl", swap ? older : newer);
        const auto usage = readCodex();
        ASSERT_TRUE(usage);
        EXPECT_EQ(usage->planType, "pro");
        EXPECT_DOUBLE_EQ(usage->primaryPercent, 0.42);
        EXPECT_DOUBLE_EQ(usage->weeklyPercent, 0.60);
        EXPECT_EQ(usage->primaryResetText, "resets in 1h 30m");
        EXPECT_EQ(usage->weeklyResetText, "resets in 1d 2h");
        // Each file holds one total of 1, so 2.
        EXPECT_EQ(usage->tokens.allTime, 2);
    }
}

TEST_F(LogReaderTest, CodexSnapshotFields)
{
    const std::string t = iso(nowMs - 1000);
    struct Case {
        const char* name;
        std::string limits;
        double primary, weekly;
        const char* primaryText;
        const char* plan;
    };
    // Percentages are divided by 100 and held to 0..1 (130 gives 1, -5 gives 0, 1.5 gives 0.015);
    // string or non-object values are ignored; a reset at 1000 s is long past and reads
    // "resetting…".
    const Case cases[] = {
        {"over 100 held at 1", "{\"primary\":{\"used_percent\":130},\"secondary\":{\"used_percent\":-5}}", 1, 0, "", ""},
        {"text numbers ignored",
         "{\"primary\":{\"used_percent\":\"42\",\"resets_at\":\"99\"},\"secondary\":7,\"plan_type\":3}", 0, 0, "",
         ""},
        {"reset in the past", "{\"primary\":{\"used_percent\":1.5,\"resets_at\":1000},\"plan_type\":\"team\"}", 0.015,
         0, "resetting…", "team"},
        {"empty snapshot", "{}", 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodexReader::clearCache();
        fs::remove_all(sessions());
        // info is null, so the line carries only a snapshot and no tokens.
        write(sessions() / "a.jsonl", codexLine(t, "null", c.limits));
        const auto usage = readCodex();
        ASSERT_TRUE(usage); // a snapshot without tokens still gives a result
        EXPECT_DOUBLE_EQ(usage->primaryPercent, c.primary);
        EXPECT_DOUBLE_EQ(usage->weeklyPercent, c.weekly);
        EXPECT_EQ(usage->primaryResetText, QString::fromUtf8(c.primaryText));
        EXPECT_EQ(usage->planType, c.plan);
        EXPECT_EQ(usage->tokens, (TokenUsage{}));
    }
    // A non-object rate_limits later on keeps the earlier snapshot.
    CodexReader::clearCache();
    // The second line is newer and its rate_limits is null; the 30 percent from the first line
    // must remain.
    write(sessions() / "a.jsonl",
          codexLine(iso(nowMs - 2000), "null", limits(30, 40)) + codexLine(t, "null", "null"));
    ASSERT_TRUE(readCodex());
    EXPECT_DOUBLE_EQ(readCodex()->primaryPercent, 0.30);
}

TEST(CodexReaderResetText, Forms)
{
    const double nowSeconds = nowMs / 1000.0;
    // Reset text is floored to minutes: 59 s gives 0m, 3,599.9 s gives 59m; 86,399 s is still 23h
    // 59m and 86,400 s turns to days and hours; a reset at or before now reads "resetting…" and no
    // reset gives an empty text.
    const std::pair<std::optional<double>, const char*> cases[] = {
        {nowSeconds + 93'630, "resets in 1d 2h"}, {nowSeconds + 5'430, "resets in 1h 30m"},
        {nowSeconds + 59, "resets in 0m"},        {nowSeconds + 3'599.9, "resets in 59m"},
        {nowSeconds + 86'400, "resets in 1d 0h"}, {nowSeconds + 86'399, "resets in 23h 59m"},
        {nowSeconds, "resetting…"},               {nowSeconds - 10, "resetting…"},
        {std::nullopt, ""},                       {1e300, "resets in 104166666666666d 16h"},
    };
    for (const auto& [at, text] : cases)
        EXPECT_EQ(CodexReader::resetText(at, now), QString::fromUtf8(text)) << (at ? *at : -1);
}

TEST_F(LogReaderTest, CodexCacheAndGrowingFile)
{
    const std::string t = iso(nowMs - 1000);
    const fs::path a = sessions() / "a.jsonl";
    const std::string last = codexLine(t, total(250));
    // a holds a finished 100 line and the first 50 bytes of the 250 line, without a line feed.
    write(a, codexLine(t, total(100)) + last.substr(0, 50));
    // A second config folder, used to check that switching folders replaces the cache.
    write(sessions("codex2") / "b.jsonl", codexLine(t, total(5)));

    auto parsesDuring = [](const std::function<void()>& f) {
        const auto before = CodexReader::parsedFileCount();
        f();
        return CodexReader::parsedFileCount() - before;
    };
    std::optional<CodexUsage> usage;
    EXPECT_EQ(parsesDuring([&] { usage = readCodex(); }), 1u);
    EXPECT_EQ(usage->tokens.allTime, 100);
    EXPECT_EQ(parsesDuring([&] { usage = readCodex(); }), 0u);

    // The finished line is a running total, so the result becomes 250, not 350.
    append(a, last.substr(50));
    EXPECT_EQ(parsesDuring([&] { usage = readCodex(); }), 1u);
    EXPECT_EQ(usage->tokens.allTime, 250);

    // The Claude reader's cache is separate.
    EXPECT_EQ(ClaudeCodeUsage::cachedFileCount(), 0u);

    EXPECT_EQ(parsesDuring([&] { usage = readCodex("codex2"); }), 1u);
    EXPECT_EQ(CodexReader::cachedFileCount(), 1u);
    // The cache holds codex2's file only, so a is parsed again on return.
    EXPECT_EQ(parsesDuring([&] { usage = readCodex(); }), 1u);
    EXPECT_EQ(usage->tokens.allTime, 250);
}

// Log files that are no regular files: a FIFO would block the read (and every
// later read, which waits for the cache lock), a device such as /dev/zero
// would fill memory. Both readers pass them by and count the rest.
TEST_F(LogReaderTest, OnlyRegularFilesAreRead)
{
    const std::string t = iso(nowMs - 1000);
    write(projects() / "good.jsonl", claudeLine("r1", "", 3, 0, 0, t));
    write(sessions() / "good.jsonl", codexLine(t, total(4)));
    // Named pipes named like logs, with a three-second limit; made() must be true before the reads
    // rely on them.
    zvtest::FifoTrap claudeFifo(QString::fromStdString((projects() / "pipe.jsonl").string()), 3s);
    zvtest::FifoTrap codexFifo(QString::fromStdString((sessions() / "pipe.jsonl").string()), 3s);
    ASSERT_TRUE(claudeFifo.made());
    ASSERT_TRUE(codexFifo.made());
    // A link named like a log that points at a device; counting only good.jsonl shows it is passed
    // by.
    fs::create_symlink("/dev/zero", projects() / "zero.jsonl");
    fs::create_symlink("/dev/zero", sessions() / "zero.jsonl");
    EXPECT_EQ(readClaude(), (TokenUsage{3, 3, 3}));
    const auto codex = readCodex();
    ASSERT_TRUE(codex);
    EXPECT_EQ(codex->tokens, (TokenUsage{4, 4, 4}));
    // rescued() being true is reported as that reader having waited on its FIFO.
    EXPECT_FALSE(claudeFifo.rescued()) << "the Claude Code reader waited on a FIFO";
    EXPECT_FALSE(codexFifo.rescued()) << "the Codex reader waited on a FIFO";
}

} // namespace
