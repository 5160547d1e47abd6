// The hum module on real audio through the test's sound server: mains hum
// with harmonics and noise on the microphone bus, and the tone and masking
// noise started from the popover, read back from the default sink's monitor.

#include "audio/MeasureTestSupport.h"
#include "app/ModuleRegistry.h"
#include "audio/AudioTap.h"
#include "audio/hum/HumModule.h"
#include "audio/hum/HumPopover.h"
#include "audio/hum/HumSettings.h"
#include "audio/hum/HumViewModel.h"
#include "combined/CombinedModule.h"
#include "framework/ModuleManager.h"
#include "platform/PulseContext.h"
#include "platform/UserDefaults.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

using namespace std::chrono_literals;

namespace {

const QString kMains = QStringLiteral("AC mains hum \u2014 likely a ground loop or power supply (%1 Hz and its harmonics)");

// Stereo mains hum: the fundamental, three harmonics and white noise, steady
// for `seconds`, then dying away as a switched-off device's does (falling by
// e each 0.15 s, to about 1e-5 of its level in 1.5 s). Cut off dead, the hum
// would leave analysis windows that hold only its first few hundredths of a
// second, at the window's tapered edge: on the otherwise silent bus such a
// stub still stands out hundreds of times over the band's mean, and reads
// anywhere from 0 to 100 Hz; which stub the last ticks see depends on their
// timing, so the last figure kept moved (56 Hz on a loaded machine). Dying
// away, every window the module accepts holds the hum throughout.
std::vector<float> mainsHum(double hz, double seconds, int rate)
{
    constexpr double decay = 0.15, fade = 1.5;
    const std::size_t frames = std::size_t((seconds + fade) * rate);
    std::vector<float> out(frames * 2);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double v = 0;
        for (auto [k, a] : {std::pair{1, 0.2}, {2, 0.1}, {3, 0.06}, {4, 0.04}})
            v += a * std::sin(2 * std::numbers::pi * k * hz * t);
        seed = seed * 1664525u + 1013904223u;
        v += 0.02 * (double(seed) / 4294967296.0 * 2 - 1);
        if (t > seconds)
            v *= std::exp(-(t - seconds) / decay);
        out[2 * i] = out[2 * i + 1] = float(v);
    }
    return out;
}

bool tonePlaying()
{
    return audiotest::pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}).contains(QLatin1String("ZorVat Tone"));
}

// The default sink's monitor, recorded while it lives.
struct Monitor {
    audiotest::Collector got;
    AudioTap tap;
    int rate = 0;
    bool start()
    {
        tap.onChannels = [this](AudioChannels chs) { got.add(chs, false); };
        const auto tapRate = tap.start();
        rate = int(tapRate.value_or(0));
        return tapRate.has_value();
    }
};

class HumAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZV_REQUIRE_SERVICE("pulse");
        settings = std::make_unique<HumSettings>(*env.defaults);
        micRate = audiotest::deviceRate(QStringLiteral("sinks"), measuretest::micSink());
        if (micRate <= 0)
            micRate = 48000;
    }
    std::unique_ptr<HumModule> start()
    {
        auto m = std::make_unique<HumModule>(HumModule::Dependencies{.settings = settings.get()});
        m->startEmbedded();
        return m;
    }
    // Waits until the module shows a hum at hz (whole hertz).
    static bool showsHum(HumModule& m, double hz)
    {
        return zvtest::waitUntil([&] { return m.hasHum() && std::lround(m.displayHz()) == std::lround(hz); }, 6s);
    }

    measuretest::Env env;
    std::unique_ptr<HumSettings> settings;
    int micRate = 48000;
};

TEST_F(HumAudioTest, MainsHumWithHarmonicsAndNoiseOnTheMicrophoneBus)
{
    auto m = start();
    for (int mains : {60, 50}) {
        SCOPED_TRACE(mains);
        measuretest::Player player(measuretest::micSink(), mainsHum(mains, 4, micRate), micRate, 2);
        ASSERT_TRUE(showsHum(*m, mains)) << m->displayHz();
        measuretest::spin(300ms);
        EXPECT_NEAR(m->displayHz(), mains, 0.5);
        m->detailPopoverWillShow();
        m->popoverView()->refresh(); // a closed popover redraws when it shows
        EXPECT_TRUE(m->model().hasHum());
        EXPECT_EQ(m->model().source(), kMains.arg(mains));
        EXPECT_EQ(m->popoverView()->frequencyLabel()->text(), QString::asprintf("%.1f Hz", m->model().hz()));
        EXPECT_NEAR(m->popoverView()->frequencyLabel()->text().section(QLatin1Char(' '), 0, 0).toDouble(), mains, 0.5);
        EXPECT_EQ(m->popoverView()->explanationLabel()->text(), kMains.arg(mains));

        // The hum dies away and the bus goes quiet: no hum, its frequency kept.
        ASSERT_TRUE(zvtest::waitUntil([&] { return !m->hasHum(); }, 12s));
        const double kept = m->displayHz();
        EXPECT_NEAR(kept, mains, 0.5);
        measuretest::spin(500ms);
        EXPECT_FALSE(m->hasHum());
        EXPECT_EQ(m->displayHz(), kept) << "kept while the bus stays quiet";
    }
    m->stop();
}

TEST_F(HumAudioTest, ToneFromThePopoverPlaysOnTheDefaultSinkAndFollowsTheHum)
{
    auto m = start();
    Monitor monitor;
    ASSERT_TRUE(monitor.start());
    audiotest::Collector& got = monitor.got;
    const int rate = monitor.rate;

    // The tone the monitor hears from now on, once `seconds` of it came
    // back: where this process was too slow to feed the stream the server
    // played gaps, which would read as a lower pitch and level, so the tone
    // is measured between them (runs of three cycles or more: nothing but
    // the tone plays on this sink). With it, the lowest and highest pitch
    // the generator was asked for meanwhile: the tone follows the module's
    // reading of the hum tick by tick, and on a busy machine that reading
    // moves a little.
    struct Heard {
        audiotest::Tone tone;
        double lowest = 0, highest = 0;
    };
    const auto hear = [&](double seconds) {
        const std::size_t mark = got.channel(0).size();
        Heard heard;
        heard.lowest = heard.highest = m->generator().freq.load();
        EXPECT_TRUE(zvtest::waitUntil(
            [&] {
                const double asked = m->generator().freq.load();
                heard.lowest = std::min(heard.lowest, asked);
                heard.highest = std::max(heard.highest, asked);
                const auto all = got.channel(0);
                const std::vector<float> since(all.begin() + std::ptrdiff_t(mark), all.end());
                heard.tone = audiotest::steadyTone(since, rate, 3);
                return heard.tone.seconds >= seconds;
            },
            30s));
        return heard;
    };
    // The tone's frequency moves with every tick's smoothing: wait until it holds.
    const auto settled = [&] {
        double last = m->generator().freq.load();
        return zvtest::waitUntil(
            [&] {
                measuretest::spin(250ms);
                const double now = m->generator().freq.load();
                return std::fabs(now - std::exchange(last, now)) < 0.02;
            },
            4s);
    };
    const auto check = [&](const Heard& heard) {
        ASSERT_GT(heard.tone.seconds, 0.5);
        EXPECT_GE(heard.tone.hz, heard.lowest - 0.5);
        EXPECT_LE(heard.tone.hz, heard.highest + 0.5);
        // The default level: 0.3 × 0.5 = 0.15 peak.
        EXPECT_NEAR(audiotest::dB(audiotest::rms(heard.tone.samples.data(), heard.tone.samples.size())),
                    audiotest::dB(0.15 / std::sqrt(2.0)), 0.2);
    };

    // Each hum lasts longer than everything waiting on it below may take, so
    // the tone never follows it dying away; the player stops it at the end
    // of its block.
    const double humSeconds = 50;
    {
        measuretest::Player player(measuretest::micSink(), mainsHum(60, humSeconds, micRate), micRate, 2);
        ASSERT_TRUE(showsHum(*m, 60));
        m->detailPopoverWillShow();
        m->popoverView()->refresh();
        ASSERT_TRUE(m->popoverView()->toneButton()->isEnabled());
        m->popoverView()->toneButton()->click();
        EXPECT_TRUE(m->model().playingTone());
        m->popoverView()->refresh();
        EXPECT_EQ(m->popoverView()->toneButton()->text(), QStringLiteral("Stop Tone"));
        ASSERT_TRUE(zvtest::waitUntil([&] { return m->generator().running(); }, 5s));
        EXPECT_TRUE(tonePlaying());
        ASSERT_TRUE(settled());
        EXPECT_NEAR(m->generator().freq.load(), 60, 0.5);
        check(hear(1.5));
    }
    // The hum moves to 50 Hz: the tone follows it.
    {
        measuretest::Player player(measuretest::micSink(), mainsHum(50, humSeconds, micRate), micRate, 2);
        ASSERT_TRUE(showsHum(*m, 50));
        ASSERT_TRUE(settled());
        EXPECT_NEAR(m->generator().freq.load(), 50, 0.5);
        check(hear(1.5));
    }

    // Stopped from the popover: the stream goes.
    m->popoverView()->toneButton()->click();
    EXPECT_FALSE(m->model().playingTone());
    EXPECT_TRUE(zvtest::waitUntil([] { return !tonePlaying(); }, 3s));
    m->stop();
}

TEST_F(HumAudioTest, MaskNoiseFallsThreeDecibelsPerOctaveAndStopsWithTheModule)
{
    auto m = start();
    Monitor monitor;
    ASSERT_TRUE(monitor.start());
    audiotest::Collector& got = monitor.got;

    m->detailPopoverWillShow();
    m->popoverView()->maskButton()->click();
    EXPECT_TRUE(m->model().playingMask());
    m->popoverView()->refresh();
    EXPECT_EQ(m->popoverView()->maskButton()->text(), QStringLiteral("Stop Mask"));
    EXPECT_FALSE(m->popoverView()->levelRow()->isHidden());
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->generator().running(); }, 5s));
    measuretest::spin(300ms);
    const std::size_t mark = got.channel(0).size();
    const std::size_t n = 8192, blocks = 24;
    ASSERT_TRUE(zvtest::waitUntil([&] { return got.channel(0).size() >= mark + n * blocks; }, 10s));
    const auto all = got.channel(0);

    // Stopping the module stops the noise: no stream is left playing.
    m->stop();
    EXPECT_EQ(m->generator().mode(), ToneGenerator::Mode::off);
    EXPECT_TRUE(zvtest::waitUntil([] { return !tonePlaying(); }, 3s));
    monitor.tap.stop();

    const auto levels = audiotest::octaveLevels(all.data() + mark, blocks, 13, monitor.rate, 100, 6400);
    EXPECT_NEAR(audiotest::slopePerStep(levels), -3.0, 0.5);
    for (std::size_t i = 1; i < levels.size(); ++i)
        EXPECT_NEAR(levels[i] - levels[i - 1], -3.0, 1.5) << "octave " << i;
}

// The sound server restarts under a playing masking noise: the noise comes
// back by itself once the server is there again, and the button that reads
// "Stop Mask" all along is right again; the tone, on the same generator,
// comes back the same way.
TEST_F(HumAudioTest, NoiseAndToneComeBackAfterTheSoundServerRestarts)
{
    measuretest::PrivateServer server;
    ASSERT_TRUE(server.start());
    const auto playingThere = [&] {
        return audiotest::pactl({QStringLiteral("--server=") + server.address(), QStringLiteral("list"),
                                 QStringLiteral("sink-inputs")})
            .contains(QLatin1String("ZorVat Tone"));
    };
    HumModule m({.settings = settings.get(), .pulse = std::make_shared<PulseContext>(server.address().toStdString())});
    m.startEmbedded();
    m.detailPopoverWillShow();

    struct Case {
        const char* what;
        QPushButton* (HumPopover::*button)() const;
        ToneGenerator::Mode mode;
    };
    const Case cases[] = {
        {"masking noise", &HumPopover::maskButton, ToneGenerator::Mode::pink},
        {"tone", &HumPopover::toneButton, ToneGenerator::Mode::tone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPushButton* button = (m.popoverView()->*c.button)();
        button->setEnabled(true); // the tone button waits for a hum, which this server never carries
        button->click();
        ASSERT_TRUE(zvtest::waitUntil([&] { return m.generator().running() && playingThere(); }, 10s));

        server.stop();
        EXPECT_TRUE(zvtest::waitUntil([&] { return !m.generator().running(); }, 10s));
        measuretest::spin(1500ms); // at least one attempt to play again finds no server
        EXPECT_FALSE(m.generator().running());
        ASSERT_TRUE(server.start());
        EXPECT_TRUE(zvtest::waitUntil([&] { return m.generator().running() && playingThere(); }, 15s));
        EXPECT_EQ(m.generator().mode(), c.mode);
        // What the buttons show ("Stop Mask" or "Stop Tone" all along), right again.
        EXPECT_EQ(m.model().playingMask(), c.mode == ToneGenerator::Mode::pink);
        EXPECT_EQ(m.model().playingTone(), c.mode == ToneGenerator::Mode::tone);

        button->click();
        EXPECT_EQ(m.generator().mode(), ToneGenerator::Mode::off);
        EXPECT_TRUE(zvtest::waitUntil([&] { return !playingThere(); }, 5s));
    }
    m.stop();
}

// Registered as "hum", off by default, in the strip and the combined item;
// quitting stops every module, and with it a playing noise.
TEST_F(HumAudioTest, RegisteredAndQuietAfterQuit)
{
    std::vector<ModuleManager::Registration> hum;
    for (const auto& r : ModuleRegistry::registrations())
        if (r.id == QLatin1String("hum"))
            hum.push_back(r);
    ASSERT_EQ(hum.size(), 1u);
    EXPECT_EQ(hum[0].title, QStringLiteral("Hum Hunter"));
    EXPECT_FALSE(hum[0].defaultEnabled);
    bool inCatalog = false;
    for (const auto& row : CombinedModule::catalog())
        if (row.id == QLatin1String("hum")) {
            ASSERT_TRUE(row.make);
            inCatalog = dynamic_cast<HumModule*>(row.make().get()) != nullptr;
        }
    EXPECT_TRUE(inCatalog);

    ModuleManager manager(hum, UserDefaults::standard());
    manager.setEnabled(true, QStringLiteral("hum"));
    auto* m = dynamic_cast<HumModule*>(manager.liveModule(QStringLiteral("hum")));
    ASSERT_NE(m, nullptr);
    m->toggleMask();
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->generator().running(); }, 5s));
    EXPECT_TRUE(tonePlaying());
    manager.stopAll(); // what quitting does
    EXPECT_TRUE(zvtest::waitUntil([] { return !tonePlaying(); }, 3s));
}

} // namespace
