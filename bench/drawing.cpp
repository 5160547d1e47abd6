// Status images and meter graphs: what every module pays per tick.
#include "audio/levels/LevelsModule.h"
#include "audio/levels/LevelsSettings.h"
#include "framework/MenuBarImage.h"
#include "framework/MeterGraph.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Fixed colours for every image: a green foreground, a faint translucent black background and the
// system label colour for text. mono sets only the monochrome flag.
EffAppearance appearance(bool mono)
{
    EffAppearance a;
    a.foreground = QColor(0x34, 0xC7, 0x59);
    a.background = QColor(0, 0, 0, 0x1A);
    a.text = DynamicColor::system(SystemColorName::Label);
    a.monochrome = mono;
    return a;
}

// Values stay within 0.05 to 0.95. A new phase on each iteration gives fresh data every time.
std::vector<double> wave(size_t n, double phase)
{
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0.5 + 0.45 * std::sin(double(i) * 0.37 + phase);
    return v;
}

// A labelled 84-point image of per-core bars, as the processor module draws it.
void BM_LabeledPerCoreBars(benchmark::State& state)
{
    // range(0) is the device pixel ratio and range(1) the core count, both taken from the Args
    // pairs below.
    const qreal ratio = qreal(state.range(0));
    const size_t cores = size_t(state.range(1));
    const EffAppearance a = appearance(false);
    double phase = 0;
    for (auto _ : state) {
        const std::vector<double> load = wave(cores, phase += 0.1);
        const StatusImage img = MenuBarImage::makeLabeled(
            84, QStringLiteral("CPU"), 7, a, Appearance::Light,
            [&](QPainter& p, const QRectF& r, const QColor& fg, const QColor&, const QColor& track) {
                MeterGraph::drawBars(p, r, load, fg, track, 1);
            },
            ratio);
        // Passing the pixel pointer to DoNotOptimize keeps the rendering from being optimised
        // away.
        benchmark::DoNotOptimize(img.image.constBits());
    }
    state.SetLabel("ratio " + std::to_string(int(ratio)) + ", " + std::to_string(cores) + " cores");
}
BENCHMARK(BM_LabeledPerCoreBars)->Args({1, 16})->Args({2, 16})->Args({1, 64})->Unit(benchmark::kMicrosecond);

// A 60-point smoothed history graph in a status image.
void BM_SmoothGraph60StatusImage(benchmark::State& state)
{
    const qreal ratio = qreal(state.range(0));
    const EffAppearance a = appearance(false);
    double phase = 0;
    for (auto _ : state) {
        const std::vector<double> history = wave(60, phase += 0.1);
        const StatusImage img = MenuBarImage::makeLabeled(
            84, QString(), 7, a, Appearance::Light,
            [&](QPainter& p, const QRectF& r, const QColor& fg, const QColor&, const QColor&) {
                MeterGraph::drawLineGraph(p, r, history, fg, 1.0, true);
            },
            ratio);
        benchmark::DoNotOptimize(img.image.constBits());
    }
}
BENCHMARK(BM_SmoothGraph60StatusImage)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The same graph at popover size (300 × 80), as LineGraphNSView paints it.
void BM_SmoothGraph60Popover(benchmark::State& state)
{
    QImage image(300, 80, QImage::Format_ARGB32_Premultiplied);
    double phase = 0;
    for (auto _ : state) {
        const std::vector<double> history = wave(60, phase += 0.1);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Translating by the height and then scaling y by -1 puts the origin at the bottom left,
        // so larger values draw higher.
        p.translate(0, 80);
        p.scale(1, -1);
        MeterGraph::drawLineGraph(p, QRectF(0, 0, 300, 80), history, QColor(255, 149, 0), 1.5, true);
        // Painting must end before the pixels are read.
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_SmoothGraph60Popover)->Unit(benchmark::kMicrosecond);

// The levels module's status image, its number and pill, as each of its
// ticks draws it (with the reading unchanged, as most ticks find it).
void BM_LevelsImage(benchmark::State& state)
{
    const qreal ratio = qreal(state.range(0));
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/bench.plist"));
    LevelsSettings settings(defaults);
    // now always returns 0, so the reading stays the same from tick to tick.
    LevelsModule module({.settings = &settings, .now = [] { return 0.0; }});
    for (auto _ : state) {
        const StatusImage img = module.image(Appearance::Dark, ratio);
        benchmark::DoNotOptimize(img.image.constBits());
    }
    state.SetLabel("ratio " + std::to_string(int(ratio)));
}
BENCHMARK(BM_LevelsImage)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // These variables must be set before QApplication is built. The offscreen platform needs no
    // display, and a fixed 96 DPI keeps text sizes the same from machine to machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    QTemporaryDir config;
    // Points XDG_CONFIG_HOME at a temporary directory that is removed when main returns.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv); // the modules make widgets
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
