// Drawing the strip's images starts none of Qt's worker threads: the raster
// engine hands fills of many spans to its thread pool, which wakes threads that
// then linger, so the strip's bars and graphs must be copies and small fills.

#include "framework/MenuBarImage.h"
#include "framework/MeterGraph.h"
#include "network/NetworkGraph.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Threads of this process that Qt's pool started ("Thread (pooled)").
int pooledThreads()
{
    // Counts threads by listing /proc/self/task, which holds one directory per thread of this
    // process.
    int n = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/comm"));
        // Matches the thread name by prefix; a comm file that cannot be opened, such as a thread
        // that ended after the listing, counts as not pooled.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Thread (pooled"))
            ++n;
    }
    return n;
}

} // namespace

// Runs only as the child of the test below: a process whose pool has never run.
TEST(StripThreadsHost, DISABLED_Draw)
{
    // Skips unless the parent test set the variable, so a normal run that includes disabled tests
    // does not draw and print here.
    if (!qEnvironmentVariableIsSet("ZV_STRIP_THREADS_CHILD"))
        GTEST_SKIP() << "started by StripThreads.DrawingTheStripStartsNoWorkerThread only";
    EffAppearance a;
    a.foreground = QColor(0, 164, 200, 156);
    a.background = QColor(255, 255, 255, 24);
    a.text = QColor(Qt::white);
    GraphConfig graph;
    graph.mode = DisplayMode::opposing;
    graph.style = DisplayStyle::bars;
    graph.lineWidth = 1;
    // Forty rounds at pixel ratios 1 and 2; each round shifts the sine phase by round, so every
    // round draws different bars, lines and graphs.
    for (int round = 0; round < 40; ++round) {
        std::vector<double> cores(28);
        std::vector<NetSample> samples(60);
        for (size_t i = 0; i < cores.size(); ++i)
            cores[i] = 0.5 + 0.5 * std::sin(double(i + round));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = {65536 * (1 + std::sin(double(i * 3 + round))), 65536 * (1 + std::cos(double(i + round)))};
        for (qreal ratio : {1.0, 2.0}) {
            MenuBarImage::makeLabeled(
                84, QStringLiteral("CPU"), 5, a, Appearance::Dark,
                [&](QPainter& p, const QRectF& r, const QColor& fg, const QColor&, const QColor& track) {
                    MeterGraph::drawStripBars(p, r, cores, fg, track, 1);
                },
                ratio);
            MenuBarImage::makeLabeled(
                36, QString(), 5, a, Appearance::Dark,
                [&](QPainter& p, const QRectF& r, const QColor& fg, const QColor&, const QColor& track) {
                    // As the processor's graph: a rounded track that also clips the line.
                    std::vector<double> history(60);
                    for (size_t i = 0; i < history.size(); ++i)
                        history[i] = 0.5 + 0.5 * std::sin(double(i) * 0.7 + round);
                    QPainterPath clip;
                    clip.addRoundedRect(r, 2.5, 2.5);
                    p.fillPath(clip, track);
                    p.setClipPath(clip);
                    MeterGraph::drawStripLineGraph(p, r, history, fg, 1.0, true);
                },
                ratio);
            for (DisplayStyle style : {DisplayStyle::bars, DisplayStyle::line}) {
                MenuBarImage::makeLabeled(
                    38, QString(), 5, a, Appearance::Dark,
                    [&](QPainter& p, const QRectF& r, const QColor& fg, const QColor&, const QColor& track) {
                        graph.style = style;
                        graph.downColor = fg;
                        graph.upColor = QColor(194, 80, 35);
                        graph.backgroundColor = DynamicColor(track);
                        NetworkGraph::drawStrip(p, r, samples, graph);
                    },
                    ratio);
            }
        }
    }
    // The pool count after all the strip drawing; the parent reads the line that starts with
    // "strip ".
    std::printf("strip %d\n", pooledThreads());
    // The detector sees the pool: the bars as one antialiased path, as the
    // popover draws them, at the strip's size.
    graph.style = DisplayStyle::bars;
    // The NetworkGraph::draw bars, drawn with antialiasing as one path, do use the pool. A nonzero
    // count here shows the detector can see pooled threads, which gives meaning to the zero
    // expected from the strip.
    for (int round = 0; round < 5; ++round) {
        QImage image(38, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        std::vector<NetSample> samples(60);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = {65536 * (1 + std::sin(double(i * 3 + round))), 65536 * (1 + std::cos(double(i + round)))};
        NetworkGraph::draw(p, QRectF(0, 0, 38, 24), samples, graph);
    }
    std::printf("paths %d\n", pooledThreads());
    // Flushes so both lines reach the parent's pipe before the child exits.
    std::fflush(stdout);
}

TEST(StripThreads, DrawingTheStripStartsNoWorkerThread)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZV_STRIP_THREADS_CHILD"), QStringLiteral("1"));
    // The offscreen platform lets the child draw without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // Runs this same test binary again, filtered to the disabled test. The child is a fresh
    // process in which no other test has started Qt's pool.
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_filter=StripThreadsHost.DISABLED_Draw"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // Both counts start at -1, so if a line is missing its expectation fails.
    int strip = -1, paths = -1;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("strip ")))
            strip = line.mid(6).toInt();
        if (line.startsWith(QLatin1String("paths ")))
            paths = line.mid(6).toInt();
    }
    EXPECT_EQ(strip, 0) << out.toStdString();
    // Checks the detector: if the antialiased paths started no pooled thread either, a zero for
    // the strip would prove nothing.
    EXPECT_GT(paths, 0) << out.toStdString();
}
