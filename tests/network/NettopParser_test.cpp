/*
 * Checks that `NettopParser` turns text arriving in arbitrary pieces into blocks of per-process
 * rows, each with pid, raw name and down and up values. Fixture folders pair an `output.txt` with
 * an `expected.txt`. `readExpected` parses the expected file, `feed` pushes the output through
 * `ingest` in cycled piece sizes, and `describe` renders both sides as the same text so a mismatch
 * prints readably. The other tests pin the interval floor, time-of-day parsing, buffering of
 * incomplete lines, `reset`, and the replacement of invalid UTF-8.
 */
#include "network/NettopParser.h"

#include "TestSupport.h"

#include <QDir>
#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct Expected {
    double interval = 1;
    std::vector<NettopParser::Block> blocks;
};

// expected.txt: "# comment", "interval <s>", then "block" lines each followed
// by "pid|name|down|up" rows.
Expected readExpected(const QString& path)
{
    Expected e;
    // A trailing newline leaves an empty last element, which the loop skips.
    const QStringList lines = QString::fromUtf8(zvtest::readFile(path)).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("interval ")))
            e.interval = line.mid(9).toDouble();
        else if (line == QLatin1String("block"))
            e.blocks.emplace_back();
        else {
            const QStringList f = line.split(QLatin1Char('|'));
            // This is `EXPECT`, not `ASSERT`, so a short row still yields a row. `value` fills
            // missing fields with empty strings, which convert to 0.
            EXPECT_EQ(f.size(), 4) << line.toStdString();
            e.blocks.back().push_back({f.value(0).toLongLong(), f.value(1), f.value(2).toDouble(), f.value(3).toDouble()});
        }
    }
    return e;
}

// `std::to_string` prints doubles with six decimals, for example 100 as "100.000000", so blocks
// compare to that precision.
std::string describe(const std::vector<NettopParser::Block>& blocks)
{
    std::string out;
    for (const auto& b : blocks) {
        out += "block\n";
        for (const auto& r : b)
            out += std::to_string(r.pid) + "|" + r.rawName.toStdString() + "|" + std::to_string(r.down) + "|"
                + std::to_string(r.up) + "\n";
    }
    return out;
}

// Feeds data in pieces of the given sizes (cycled), collecting every block.
std::vector<NettopParser::Block> feed(NettopParser& parser, const QByteArray& data, const std::vector<int>& sizes)
{
    std::vector<NettopParser::Block> out;
    qsizetype pos = 0;
    std::size_t k = 0;
    while (pos < data.size()) {
        // An empty `sizes` sends the whole output as one piece. Otherwise the sizes repeat. `mid`
        // shortens the last piece at the end of the data, and `pos` may pass `size`, which ends
        // the loop.
        const int n = sizes.empty() ? int(data.size()) : sizes[k++ % sizes.size()];
        for (auto& b : parser.ingest(data.mid(pos, n)))
            out.push_back(std::move(b));
        pos += n;
    }
    return out;
}

const char* const kFixtures[] = {"nettop-two-blocks", "nettop-midnight", "nettop-floor",
                                 "nettop-names",      "nettop-top-ten",  "nettop-odd-lines"};

TEST(NettopParser, FixturesGiveTheExpectedRatesHoweverTheOutputIsSplit)
{
    // A fixed seed keeps the random pieces the same on every run. `bounded(40)` gives 0 to 39, so
    // the sizes run from 1 to 40.
    QRandomGenerator rng(7);
    std::vector<int> randomSizes;
    for (int i = 0; i < 64; ++i)
        randomSizes.push_back(1 + int(rng.bounded(40)));
    // Whole, byte by byte (splits every line and every multi-byte character),
    // pieces of 2 and 3 bytes, and random pieces.
    const std::vector<std::vector<int>> splits = {{}, {1}, {2, 3}, randomSizes};

    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        const QString dir = QStringLiteral(ZV_FIXTURES "/") + QLatin1String(name);
        const QByteArray output = zvtest::readFile(dir + "/output.txt");
        ASSERT_FALSE(output.isEmpty());
        const Expected expected = readExpected(dir + "/expected.txt");
        for (const auto& sizes : splits) {
            // A new parser for each split, so no buffered text or baseline carries over between
            // splits.
            NettopParser parser(expected.interval);
            const auto blocks = feed(parser, output, sizes);
            ASSERT_EQ(describe(blocks), describe(expected.blocks)) << "piece sizes " << sizes.size();
        }
    }
}

TEST(NettopParser, IntervalIsAtLeastHalfASecond)
{
    // 0.2 is below the floor and is raised to 0.5. 1.5 is kept.
    EXPECT_EQ(NettopParser(0.2).interval(), 0.5);
    EXPECT_EQ(NettopParser(1.5).interval(), 1.5);
}

TEST(NettopParser, ParsesTimesOfDay)
{
    struct Case {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"14:03:27.513288", 14 * 3600 + 3 * 60 + 27.513288},
        {"00:00:00", 0.0},
        {"23:59:59.5", 86399.5},
        {"::1:2:3", 3723.0}, // empty parts are dropped
        {"10:00", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"a:b:c", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The text must have exactly three non-empty parts once empty ones are dropped. "10:00"
        // has two parts and "1:2:3:4" has four, so both are rejected.
        const auto got = NettopParser::parseTimestamp(QString::fromLatin1(c.text));
        ASSERT_EQ(got.has_value(), c.seconds.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.seconds, 1e-9);
        }
    }
}

TEST(NettopParser, AnIncompleteLineWaitsAndResetStartsANewBaseline)
{
    NettopParser parser(1);
    // The first block is the baseline. The second is not emitted until a following "time" line is
    // complete, so nothing comes out yet.
    EXPECT_TRUE(parser.ingest("time\n10:00:00.0 a.1 0 0\ntime\n10:00:01.0 a.1 100 0\n").empty());
    // The header is not complete yet: nothing closes.
    EXPECT_TRUE(parser.ingest("tim").empty());
    // Completing "time" closes the second block. Its down value is 100, the rise from 0 to 100
    // over the 1 s interval.
    auto blocks = parser.ingest("e\n");
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].size(), 1u);
    EXPECT_EQ(blocks[0][0].down, 100);

    // After a reset the half-read line and both blocks are gone: the next
    // complete block is a baseline again, whatever the counts.
    parser.ingest("10:00:02.0 a.1 999");
    // `reset` drops the half-read "10:00:02.0" line along with both earlier blocks. The " 0" that
    // follows yields no row, the 5000 block becomes the new baseline, and the 5100 block gives
    // 100.
    parser.reset();
    EXPECT_TRUE(parser.ingest(" 0\ntime\n10:00:03.0 a.1 5000 0\ntime\n").empty());
    blocks = parser.ingest("10:00:04.0 a.1 5100 0\ntime\n");
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].size(), 1u);
    EXPECT_EQ(blocks[0][0].down, 100);
}

TEST(NettopParser, BadUtf8CostsOneCharacterNotTheLine)
{
    NettopParser parser(1);
    // The invalid byte becomes one replacement character, the row is kept, and the pid is still
    // read after the last dot.
    parser.ingest("time\n10:00:00.0 bad\xff name.9 0 0\ntime\n10:00:01.0 bad\xff name.9 10 0\n");
    const auto blocks = parser.ingest("time\n");
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].size(), 1u);
    EXPECT_EQ(blocks[0][0].pid, 9);
    EXPECT_EQ(blocks[0][0].rawName, QString::fromUtf8("bad\xef\xbf\xbd name"));
}

} // namespace
