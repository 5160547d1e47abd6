// The spectrum's drawing routines on a 24-band frame, into one panel of the
// status image (24 points high, as wide as the style's panel) at pixel ratio 1
// and 2: what one row of the spectrum image costs per redraw.
#include "audio/spectrum/SpectrumGraph.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

std::vector<double> wave(size_t n, double phase)
{
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0.5 + 0.45 * std::sin(double(i) * 0.37 + phase);
    return v;
}

// Draws one frame per iteration into a cleared image in unflipped coordinates.
template <class Draw>
void run(benchmark::State& state, double width, Draw draw)
{
    const qreal ratio = qreal(state.range(0));
    const QRectF panel(0, 0, width, 24);
    QImage image(int(panel.width() * ratio), int(panel.height() * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    double phase = 0;
    for (auto _ : state) {
        const std::vector<double> bands = wave(24, phase += 0.1);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(0, panel.height());
        p.scale(1, -1);
        draw(p, panel, bands);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel("ratio " + std::to_string(int(ratio)));
}

const QColor green(0x34, 0xC7, 0x59), track(0, 0, 0, 0x1A), white(Qt::white);

void BM_LEDs(benchmark::State& state)
{
    const bool glow = state.range(1) != 0;
    run(state, 5 * 24, [&](QPainter& p, const QRectF& r, const std::vector<double>& bands) {
        SpectrumGraph::drawLEDs(p, r, bands, SpectrumGraph::Levels(bands), ColorTheme::eighties, green, std::nullopt,
                                12, glow, track);
    });
}
BENCHMARK(BM_LEDs)->Args({1, 0})->Args({2, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

void BM_Bars(benchmark::State& state)
{
    run(state, 4 * 24, [](QPainter& p, const QRectF& r, const std::vector<double>& bands) {
        SpectrumGraph::drawBars(p, r, bands, SpectrumGraph::Levels(bands), ColorTheme::eighties, green, white, track);
    });
}
BENCHMARK(BM_Bars)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_Graph(benchmark::State& state)
{
    run(state, 4 * 24, [&](QPainter& p, const QRectF& r, const std::vector<double>& bands) {
        SpectrumGraph::drawGraph(p, r, bands, ColorTheme::technics, green, state.range(1) != 0);
    });
}
BENCHMARK(BM_Graph)->Args({1, 0})->Args({2, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

void BM_Needle(benchmark::State& state)
{
    run(state, 24 * 1.7, [](QPainter& p, const QRectF& r, const std::vector<double>& bands) {
        SpectrumGraph::drawNeedle(p, r, bands[3], bands[5], true,
                                  ColorTheme::eighties, green, white);
    });
}
BENCHMARK(BM_Needle)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// 220 frames of 24 bands: the newest 64, one per point.
void BM_Waterfall(benchmark::State& state)
{
    std::vector<std::vector<double>> frames;
    for (int f = 0; f < 220; ++f)
        frames.push_back(wave(24, f * 0.2));
    run(state, 64, [&](QPainter& p, const QRectF& r, const std::vector<double>&) {
        SpectrumGraph::drawWaterfall(p, r, frames, ColorTheme::amber, green, track);
    });
}
BENCHMARK(BM_Waterfall)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Fonts and colours need an application; the offscreen platform has no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
