// The defaults write path and the colour-string reader.
#include "platform/UserDefaults.h"
#include "settings/ColorHex.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A domain the size of a configured installation.
void seed(UserDefaults& d)
{
    for (int i = 0; i < 150; ++i)
        d.set(QStringLiteral("module%1.key").arg(i), QStringLiteral("#00A4C89C"));
    d.set(QStringLiteral("accounts"), QByteArray(4096, 'a'));
    d.flush();
}

// One assignment written through to disk and waited for: set, then flush
// (temporary file, fsync, rename on the writer thread). This is what every
// changed turn cost the event loop while the write ran on the main thread, and
// what a flush before a relaunch or at quit still costs.
void BM_DefaultsSetAndFlush(benchmark::State& state)
{
    QTemporaryDir dir;
    UserDefaults d(dir.filePath(QStringLiteral("bench.plist")));
    seed(d);
    double v = 0;
    for (auto _ : state) {
        d.set(QStringLiteral("cpu.interval"), v += 0.25);
        benchmark::DoNotOptimize(d.flush());
    }
}
BENCHMARK(BM_DefaultsSetAndFlush)->Unit(benchmark::kMicrosecond);

// Main-thread cost of one changed event-loop turn: the sets only mark the
// domain dirty; when the turn ends it is serialised and handed to the writer
// thread, which writes the newest snapshot in the background. "writes" counts
// files actually written: far fewer than turns, since snapshots that arrive
// during a write replace each other.
void BM_DefaultsManySetsOneTurn(benchmark::State& state)
{
    QTemporaryDir dir;
    UserDefaults d(dir.filePath(QStringLiteral("bench.plist")));
    seed(d);
    const quint64 writesBefore = d.writeCount();
    const int keys = static_cast<int>(state.range(0));
    qint64 n = 0;
    for (auto _ : state) {
        for (int i = 0; i < keys; ++i)
            d.set(QStringLiteral("module%1.key").arg(i), ++n);
        QCoreApplication::processEvents();
    }
    d.flush(); // outside the timed loop
    state.counters["turns"] = static_cast<double>(state.iterations());
    state.counters["writes"] = static_cast<double>(d.writeCount() - writesBefore);
}
BENCHMARK(BM_DefaultsManySetsOneTurn)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

// The same turn when each one waits for its own write, as the main thread did
// before the writer thread took over the file: the before figure next to the
// one above.
void BM_DefaultsTurnWaitingForItsWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    UserDefaults d(dir.filePath(QStringLiteral("bench.plist")));
    seed(d);
    const int keys = static_cast<int>(state.range(0));
    qint64 n = 0;
    for (auto _ : state) {
        for (int i = 0; i < keys; ++i)
            d.set(QStringLiteral("module%1.key").arg(i), ++n);
        QCoreApplication::processEvents();
        d.flush();
    }
}
BENCHMARK(BM_DefaultsTurnWaitingForItsWrite)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_ColorHexParse(benchmark::State& state)
{
    const QString texts[] = {QStringLiteral("#00A4C89C"), QStringLiteral("  #abc\t"), QStringLiteral("00ff00"),
                             QStringLiteral("#GG0000")};
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ColorHex::parse(texts[i++ & 3]));
}
BENCHMARK(BM_ColorHexParse);

void BM_ColorHexWrite(benchmark::State& state)
{
    const QColor c(0, 164, 200, 156);
    for (auto _ : state)
        benchmark::DoNotOptimize(ColorHex::write(c));
}
BENCHMARK(BM_ColorHexWrite);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
