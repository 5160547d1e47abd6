// The spectrum's drawing routines on a 24-band frame, into one panel of the
// status image (24 points high, as wide as the style's panel) at pixel ratio 1
// and 2: what one row of the spectrum image costs per redraw. Then the
// module's whole status image per tick, with a few bands or all of them moving.
#include "audio/spectrum/AudioSpectrumModule.h"
#include "audio/spectrum/AudioSpectrumSettings.h"
#include "audio/spectrum/SpectrumGraph.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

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

// The analyses hand out the bench's levels; nothing listens to a sound server.
struct SetLevels : SpectrumAnalysis {
    const std::vector<double>* values = nullptr;
    void configure(std::int64_t) override {}
    void append(const std::vector<float>&) override {}
    void reset() override {}
    void setSampleRate(double) override {}
    bool hasReceivedAudio() const override { return true; }
    double level(double) override { return (*values)[0]; }
    void bands(int count, double, std::vector<double>& out) override
    {
        out.assign(size_t(count), 0.0);
        for (size_t i = 0; i < out.size() && i < values->size(); ++i)
            out[i] = (*values)[i];
    }
};
struct NoApps : PlayingApps {
    void poll(double) override {}
};

// One tick and its status image: 24 bands in stereo, `moving` of them new each
// tick, in the style given, at ratio 1.
void BM_StatusImageTick(benchmark::State& state)
{
    const auto style = SpectrumStyle(state.range(0));
    const size_t moving = size_t(state.range(1));
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/bench.plist"));
    AudioSpectrumSettings settings(defaults);
    settings.setStyle(style);
    settings.setBandCount(24);
    settings.setChannelMode(ChannelMode::stereo);
    settings.setAutoGain(false);
    settings.setPeakHold(false);
    std::vector<double> values = wave(24, 0);
    double t = 0;
    AudioSpectrumModule module({.settings = &settings,
                                .now = [&] { return t; },
                                .makeAnalysis =
                                    [&] {
                                        auto a = std::make_unique<SetLevels>();
                                        a->values = &values;
                                        return std::unique_ptr<SpectrumAnalysis>(std::move(a));
                                    },
                                .makePlayingApps = [] { return std::unique_ptr<PlayingApps>(new NoApps); },
                                .audioDebug = false});
    double phase = 0;
    size_t next = 0;
    for (auto _ : state) {
        phase += 0.1;
        for (size_t k = 0; k < moving; ++k, ++next)
            values[next % 24] = 0.5 + 0.45 * std::sin(double(next % 24) * 0.37 + phase);
        module.tick();
        const StatusImage img = module.image(Appearance::Dark, 1);
        benchmark::DoNotOptimize(img.image.constBits());
    }
    state.SetLabel(SpectrumOptions::rawValue(style).toStdString() + ", " + std::to_string(moving) + " of 24 moving");
}
BENCHMARK(BM_StatusImageTick)
    ->Args({int(SpectrumStyle::bars), 2})
    ->Args({int(SpectrumStyle::bars), 24})
    ->Args({int(SpectrumStyle::leds), 2})
    ->Args({int(SpectrumStyle::leds), 24})
    ->Args({int(SpectrumStyle::graph), 2})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Fonts and colours need an application; the offscreen platform has no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv); // the modules make widgets
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
