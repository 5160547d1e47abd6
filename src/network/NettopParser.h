#pragma once
// Turns the per-application traffic reader's output into rates: blocks of
// cumulative per-process byte counts, each opened by a header line whose first
// field is "time", become the rates between two consecutive blocks.
// Not thread-safe: one thread feeds it.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class NettopParser {
public:
    struct Rate {
        std::int64_t pid = 0;
        QString rawName; // the process name as printed, without the pid
        double down = 0; // bytes per second received
        double up = 0;   // bytes per second sent
    };
    using Block = std::vector<Rate>; // busiest first, at most ten

    // interval: the reader's sampling delay, raised to at least 0.5 s; the time
    // step when the printed times cannot give one.
    explicit NettopParser(double interval);

    double interval() const { return interval_; }

    // Feeds a piece of output. Bytes are kept until a line feed, so a line (or
    // a character) split across reads is decoded whole. Returns the rate list
    // of every block that closed in it, in order (the first complete block
    // only sets the baseline and returns nothing).
    std::vector<Block> ingest(const QByteArray& data);

    // Forgets everything: the next complete block is a new baseline.
    void reset();

    // "hh:mm:ss[.frac]" as seconds since midnight; nothing for any other shape.
    static std::optional<double> parseTimestamp(QStringView text);

    static constexpr std::size_t maxResults = 10;

private:
    struct Row {
        std::uint64_t bytesIn = 0;
        std::uint64_t bytesOut = 0;
        QString rawName;
    };

    void handleLine(const QString& line, std::vector<Block>& out);
    std::optional<Block> finishBlock();

    double interval_;
    QByteArray lineBuffer_;
    std::map<std::int64_t, Row> currentBlock_;
    std::optional<double> currentTimestamp_;
    std::map<std::int64_t, Row> lastBlock_;
    std::optional<double> lastTimestamp_;
};
