#include "platform/ReadWholeFile.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Text longer than the first buffer, so growing is exercised.
QByteArray longText(const QByteArray& marker, int markerAt, int total)
{
    QByteArray text(total, 'x');
    for (int i = 99; i < total; i += 100)
        text[i] = '\n';
    if (!marker.isEmpty())
        text.replace(markerAt, marker.size(), marker);
    return text;
}

} // namespace

TEST(ReadWholeFile, ReadsEverythingOrStopsAfterTheMarker)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        int size;
        const char* stopAfter;
        int markerAt;  // where the marker is written, -1 for none
        int minBytes;  // the read holds at least this much
        int maxBytes;  // and at most this much
    } const cases[] = {
        {"empty file", 0, nullptr, -1, 0, 0},
        {"small file", 37, nullptr, -1, 37, 37},
        {"file larger than the first buffer", 50'000, nullptr, -1, 50'000, 50'000},
        {"marker never seen reads to the end", 50'000, "\nintr", -1, 50'000, 50'000},
        {"marker late in a large file", 50'000, "\nintr", 40'000, 40'005, 50'000},
        {"marker near the start stops early", 50'000, "\nintr", 10, 15, 49'999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray text = longText(c.markerAt >= 0 ? QByteArray(c.stopAfter) : QByteArray(), c.markerAt, c.size);
        const QByteArray path = (dir.path() + QStringLiteral("/f")).toLocal8Bit();
        zvtest::writeFile(QString::fromLocal8Bit(path), text);
        QByteArray buf("stale content from an earlier read");
        ASSERT_TRUE(readWholeFile(path.constData(), buf, c.stopAfter));
        ASSERT_GE(buf.size(), c.minBytes);
        EXPECT_LE(buf.size(), c.maxBytes);
        EXPECT_EQ(buf, text.left(buf.size())); // a prefix of the file, nothing stale
    }
}

TEST(ReadWholeFile, FailsOnMissingFileOrFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray buf;
    EXPECT_FALSE(readWholeFile((dir.path() + QStringLiteral("/missing")).toLocal8Bit().constData(), buf));
    // Opening a folder succeeds but reading it does not.
    EXPECT_FALSE(readWholeFile(dir.path().toLocal8Bit().constData(), buf));
}
