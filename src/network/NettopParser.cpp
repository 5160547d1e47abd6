/*
 * Turns streamed reader output into per-process rates. ingest buffers bytes into whole lines and
 * passes each one to handleLine, which gathers rows of cumulative byte counts, keyed by pid, into
 * the current block. A header line hands that block to finishBlock, which diffs it against the
 * previous block by pid, divides by the elapsed time, keeps the busiest, and makes it the new
 * baseline. The rates of a block therefore appear only when the next header arrives.
 */
#include "network/NettopParser.h"

#include <QList>

#include <algorithm>

namespace {

// Splits on runs of spaces and tabs, so no empty field is produced; the loop runs one index past
// the end so that the last field is closed.
QList<QStringView> fields(QStringView line)
{
    QList<QStringView> out;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const bool sep = i == line.size() || line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t');
        if (sep) {
            if (start >= 0)
                out.append(line.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return out;
}

// Text that is not a plain decimal count, including a value too large for 64 bits, counts as zero
// bytes.
std::uint64_t byteCount(QStringView text)
{
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 10);
    return ok ? std::uint64_t(v) : 0;
}

} // namespace

// Example: an interval of 0.2 is stored as 0.5.
NettopParser::NettopParser(double interval)
    : interval_(std::max(interval, 0.5))
{
}

std::vector<NettopParser::Block> NettopParser::ingest(const QByteArray& data)
{
    std::vector<Block> out;
    if (data.isEmpty())
        return out;
    // Bytes after the last line feed stay in the buffer and are joined to the next call's data.
    lineBuffer_.append(data);
    qsizetype from = 0;
    for (;;) {
        const qsizetype lf = lineBuffer_.indexOf('\n', from);
        if (lf < 0)
            break;
        // Whole lines only: a multi-byte character split across reads is
        // already joined here.
        handleLine(QString::fromUtf8(lineBuffer_.constData() + from, lf - from), out);
        from = lf + 1;
    }
    lineBuffer_.remove(0, from);
    return out;
}

void NettopParser::reset()
{
    lineBuffer_.clear();
    currentBlock_.clear();
    currentTimestamp_.reset();
    lastBlock_.clear();
    lastTimestamp_.reset();
}

void NettopParser::handleLine(const QString& line, std::vector<Block>& out)
{
    const QList<QStringView> f = fields(line);
    const qsizetype n = f.size();
    if (n == 0)
        return;
    // A header line closes the block gathered since the previous header. Rows seen before the
    // first header still gather and become the first block.
    if (f[0] == QLatin1String("time")) {
        if (auto block = finishBlock())
            out.push_back(std::move(*block));
        return;
    }
    // A row needs a time, a name and two counts, so it must have at least four fields.
    if (n < 4)
        return;
    const std::optional<double> timestamp = parseTimestamp(f[0]);
    if (!timestamp)
        return;
    // The counts are read from the end, so that a name split into several fields by its spaces
    // lies between the time and the counts.
    const std::uint64_t bytesOut = byteCount(f[n - 1]);
    const std::uint64_t bytesIn = byteCount(f[n - 2]);

    // The middle fields are rejoined with single spaces, so a run of whitespace inside a name
    // collapses to one space.
    QString process = f[1].toString();
    for (qsizetype i = 2; i < n - 2; ++i) {
        process += QLatin1Char(' ');
        process += f[i];
    }
    // The pid follows the last dot: "Safari.1234" gives the name "Safari" and pid 1234. A row
    // without a dot, or with a non-numeric tail, is dropped.
    const qsizetype dot = process.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return;
    bool ok = false;
    const qlonglong pid = QStringView(process).mid(dot + 1).toLongLong(&ok, 10);
    if (!ok)
        return;

    // A later row for the same pid within one block replaces the earlier one. The block's time is
    // the time of its last accepted row.
    currentTimestamp_ = timestamp;
    currentBlock_[pid] = Row{bytesIn, bytesOut, process.left(dot)};
}

std::optional<NettopParser::Block> NettopParser::finishBlock()
{
    // A header with no rows before it closes nothing and leaves the baseline as it is.
    if (currentBlock_.empty())
        return std::nullopt;
    if (lastBlock_.empty()) {
        lastBlock_ = std::move(currentBlock_);
        lastTimestamp_ = currentTimestamp_;
        currentBlock_.clear();
        return std::nullopt;
    }

    // The time step is the difference between the two blocks' times when that difference is
    // positive. Otherwise, for example when the times go backwards past midnight, it is the
    // configured interval, with a floor of 0.25 s.
    double dt = interval_;
    if (currentTimestamp_ && lastTimestamp_ && *currentTimestamp_ > *lastTimestamp_)
        dt = *currentTimestamp_ - *lastTimestamp_;
    dt = std::max(dt, 0.25);

    Block block;
    for (const auto& [pid, row] : currentBlock_) {
        const auto prev = lastBlock_.find(pid);
        // A process that is new in this block has no baseline, so it yields no rate until the
        // following block.
        if (prev == lastBlock_.end())
            continue;
        // A count that went down gives zero instead of a huge unsigned difference. Example: 1000
        // more bytes in over a dt of 2 gives 500 B/s.
        const std::uint64_t dIn = row.bytesIn >= prev->second.bytesIn ? row.bytesIn - prev->second.bytesIn : 0;
        const std::uint64_t dOut = row.bytesOut >= prev->second.bytesOut ? row.bytesOut - prev->second.bytesOut : 0;
        if (dIn == 0 && dOut == 0)
            continue;
        block.push_back(Rate{pid, row.rawName, double(dIn) / dt, double(dOut) / dt});
    }
    // A stable sort keeps pid order among processes with equal totals, because the map is iterated
    // in pid order.
    std::stable_sort(block.begin(), block.end(),
                     [](const Rate& a, const Rate& b) { return a.down + a.up > b.down + b.up; });
    if (block.size() > maxResults)
        block.resize(maxResults);

    // The whole current block, including the pids skipped above, becomes the next baseline.
    lastBlock_ = std::move(currentBlock_);
    lastTimestamp_ = currentTimestamp_;
    currentBlock_.clear();
    return block;
}

std::optional<double> NettopParser::parseTimestamp(QStringView text)
{
    // Empty parts are skipped, so "10::05" has only two parts and fails. Example: "12:30:05.5"
    // gives 45005.5.
    const QList<QStringView> parts = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    double v[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        v[i] = parts[i].toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    return v[0] * 3600.0 + v[1] * 60.0 + v[2];
}
