// The spectrum module over scripted analyses and the test's clock: the FFT
// size, automatic gain, peak hold, the redraw threshold, the waterfall, the
// microphone row's processing, the capture state, the debug line and the
// width of the status image in every style.

#include "SpectrumTestSupport.h"
#include "audio/FakeMicAccess.h"
#include "audio/spectrum/AudioSpectrumViewModel.h"
#include "audio/spectrum/SpectrumFrame.h"
#include "platform/PulseContext.h"
#include "platform/StatusBar.h"
#include "platform/StatusItem.h"
#include "platform/SystemLog.h"

#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using spectrumtest::ScriptedModule;

namespace {

class SpectrumModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<AudioSpectrumSettings>(*env.defaults);
        settings->setForegroundHexOverride(QStringLiteral("#FF0000FF"));
        settings->setMonochromeOverride(false);
    }
    // One tick a 24th of a second after the last.
    static void tick(ScriptedModule& m, measuretest::Clock& clock)
    {
        clock.now += 1.0 / 24;
        m->tick();
    }

    measuretest::Env env;
    std::unique_ptr<AudioSpectrumSettings> settings;
    FakeMicAccess access;
    ScopedMicAccess scopedAccess{&access};
};

TEST_F(SpectrumModuleTest, FftSizeFollowsTheBandCount)
{
    ScriptedModule m(*settings, env.clock);
    const std::tuple<SpectrumStyle, int, std::int64_t> cases[] = {
        {SpectrumStyle::bars, 1, 4096},      {SpectrumStyle::bars, 12, 4096},  {SpectrumStyle::leds, 16, 8192},
        {SpectrumStyle::bars, 24, 8192},     {SpectrumStyle::graph, 32, 16384}, {SpectrumStyle::bars, 48, 16384},
        {SpectrumStyle::needle, 48, 16384},  {SpectrumStyle::waterfall, 48, 8192},
    };
    for (const auto& [style, bands, fft] : cases) {
        settings->setStyle(style);
        settings->setBandCount(bands);
        m->tick();
        EXPECT_EQ(m.left().fftSize, fft) << bands;
        EXPECT_EQ(m.right().fftSize, fft) << bands;
        EXPECT_EQ(m.mic().fftSize, 0) << bands; // only with the microphone row
        if (style == SpectrumStyle::needle) {
            EXPECT_EQ(m->bands(), (AudioSpectrumModule::Rows{{0}, {0}})); // one level per row
        } else if (style != SpectrumStyle::waterfall) {
            EXPECT_EQ(m->bands().front().size(), size_t(bands));
        }
    }
}

TEST_F(SpectrumModuleTest, AutomaticGainStepsAndLimits)
{
    ScriptedModule m(*settings, env.clock);
    settings->setStyle(SpectrumStyle::bars);
    settings->setInputEnabled(true);
    m.mic().values = {1.0}; // the microphone row never counts

    struct Step {
        double peak;
        double change;
    } steps[] = {{0.02, 0}, {1.0, -1.296}, {0.5, +0.6804}, {0.92, 0}};
    for (const Step& s : steps) {
        m.left().values = {s.peak};
        const double before = m->autoGainDb();
        tick(m, env.clock);
        EXPECT_NEAR(m->autoGainDb() - before, s.change, 1e-9) << s.peak;
    }
    // The gain of a tick is the one the tick before computed.
    const double g = m->autoGainDb();
    tick(m, env.clock);
    EXPECT_DOUBLE_EQ(m.left().gains.back(), g);
    EXPECT_DOUBLE_EQ(m.mic().gains.back(), 0); // the user's gain only

    // Limits.
    m.left().values = {1.0};
    for (int i = 0; i < 100; ++i)
        tick(m, env.clock);
    EXPECT_EQ(m->autoGainDb(), -24);
    m.left().values = {0.3};
    for (int i = 0; i < 400; ++i)
        tick(m, env.clock);
    EXPECT_EQ(m->autoGainDb(), 48);

    // Off: back to 0 at once, and the user's gain alone reaches the analysis.
    settings->setAutoGain(false);
    settings->setGainDb(6);
    tick(m, env.clock);
    EXPECT_EQ(m->autoGainDb(), 0);
    tick(m, env.clock);
    EXPECT_DOUBLE_EQ(m.left().gains.back(), 6);
}

TEST_F(SpectrumModuleTest, PeaksHoldThenFallByATenthPerTick)
{
    ScriptedModule m(*settings, env.clock);
    settings->setChannelMode(ChannelMode::mono);
    settings->setAutoGain(false);
    settings->setPeakHoldMs(400);
    m.left().values = {1.0};
    m->tick();
    const double jump = env.clock.now;
    m.left().values = {0.0};
    while (env.clock.now + 1.0 / 24 < jump + 0.4) {
        tick(m, env.clock);
        ASSERT_EQ(m->peaks()[0][0], 1.0) << env.clock.now - jump;
    }
    tick(m, env.clock); // the hold has ended
    EXPECT_NEAR(m->peaks()[0][0], 0.9, 1e-12);
    tick(m, env.clock);
    EXPECT_NEAR(m->peaks()[0][0], 0.81, 1e-12);
    // A band that catches up holds again.
    m.left().values = {0.85};
    tick(m, env.clock);
    EXPECT_EQ(m->peaks()[0][0], 0.85);

    // A new band count rebuilds the peaks from the frame; peak hold off empties them.
    settings->setBandCount(16);
    tick(m, env.clock);
    EXPECT_EQ(m->peaks()[0].size(), 16u);
    EXPECT_EQ(m->peaks()[0][0], 0.85);
    settings->setPeakHold(false);
    tick(m, env.clock);
    EXPECT_TRUE(m->peaks().empty());
}

TEST_F(SpectrumModuleTest, RedrawsOnlyWhenSomethingMovedMoreThanTheStep)
{
    ScriptedModule m(*settings, env.clock);
    settings->setAutoGain(false);
    settings->setPeakHold(false);
    m.left().values = {0.5};
    tick(m, env.clock); // the first frame is always drawn
    const int drawn = m->redraws();
    ASSERT_GE(drawn, 1);
    m.left().values = {0.508};
    tick(m, env.clock);
    EXPECT_EQ(m->redraws(), drawn); // 0.008: unchanged
    m.left().values = {0.509};
    tick(m, env.clock);
    EXPECT_EQ(m->redraws(), drawn + 1); // 0.009 from the drawn 0.5
    tick(m, env.clock);
    EXPECT_EQ(m->redraws(), drawn + 1);

    EXPECT_TRUE(SpectrumFrame::unchanged({}, {}));
    EXPECT_FALSE(SpectrumFrame::unchanged({{0.1}}, {{0.1}, {0.1}}));
    EXPECT_FALSE(SpectrumFrame::unchanged({{0.1}}, {{0.1, 0.1}}));
}

TEST_F(SpectrumModuleTest, WaterfallScrollsThenPausesAfter220QuietTicks)
{
    ScriptedModule m(*settings, env.clock);
    settings->setStyle(SpectrumStyle::waterfall);
    settings->setBandCount(48); // no effect: 28 bands
    settings->setAutoGain(false);

    // The first tick starts scrolling, even in silence.
    tick(m, env.clock);
    ASSERT_EQ(m->spectro().size(), 2u);
    EXPECT_EQ(m->spectro()[0].size(), 1u);
    EXPECT_EQ(m->spectro()[0][0].size(), 28u);
    EXPECT_EQ(m.left().fftSize, 8192);
    for (int i = 1; i < 220; ++i)
        tick(m, env.clock);
    EXPECT_EQ(m->waterfallActive(), 0);
    EXPECT_EQ(m->spectro()[0].size(), 220u);
    const int drawn = m->redraws();
    tick(m, env.clock);
    EXPECT_EQ(m->redraws(), drawn); // paused: nothing appended or drawn

    // One loud frame (0.06) resumes it, and is the first appended.
    m.left().values = {0, 0, 0.06};
    tick(m, env.clock);
    EXPECT_EQ(m->waterfallActive(), 219);
    EXPECT_EQ(m->spectro()[0].back()[2], 0.06);
    EXPECT_EQ(m->redraws(), drawn + 1);

    // After many more ticks each history holds the newest 220.
    m.left().values = {0.5};
    for (int i = 0; i < 300; ++i)
        tick(m, env.clock);
    EXPECT_EQ(m->spectro()[0].size(), 220u);
    EXPECT_EQ(m->spectro()[0].front()[0], 0.5);

    // The microphone row changes the row count: new, empty histories.
    settings->setInputEnabled(true);
    tick(m, env.clock);
    ASSERT_EQ(m->spectro().size(), 3u);
    EXPECT_EQ(m->spectro()[0].size(), 1u);
    EXPECT_EQ(m.mic().fftSize, 8192);
}

TEST_F(SpectrumModuleTest, MicrophoneRowIsSmoothedFloorFreeAndScaled)
{
    SpectrumFrame::InputRow input;
    SpectrumFrame::Row row{0.2, 0.2};
    input.process(row); // the first row sets smoothing and floor
    EXPECT_EQ(row, (SpectrumFrame::Row{0, 0}));
    // A steady row within 0.05 of its floor stays at zero while the gain relaxes to 1.
    for (int i = 0; i < 50; ++i) {
        row = {0.22, 0.2};
        input.process(row);
        EXPECT_EQ(row, (SpectrumFrame::Row{0, 0}));
    }
    EXPECT_DOUBLE_EQ(input.gain(), 1.0);
    // A loud band rises above the floor; its peak is pulled towards 0.9, slowly upwards.
    SpectrumFrame::InputRow fresh;
    row = {0.0, 0.0};
    fresh.process(row);
    row = {1.0, 0.0};
    fresh.process(row);
    const double o = 0.35 - 0.35 * 0.012 - 0.05; // smoothed, floor taken off
    const double gain = 1 + (0.9 / o - 1) * 0.03;
    EXPECT_NEAR(fresh.gain(), gain, 1e-12);
    EXPECT_NEAR(row[0], o * gain, 1e-12);
    EXPECT_EQ(row[1], 0);
    // Too loud for the gain: it comes down by 0.3 of the way at once, never below 0.5.
    for (int i = 0; i < 3; ++i) {
        row = {1.0, 0.0};
        fresh.process(row);
    }
    const double before = fresh.gain();
    row = {30.0, 0.0}; // an out-of-range level from a huge user gain
    fresh.process(row);
    EXPECT_LT(fresh.gain(), before);
    EXPECT_GE(fresh.gain(), 0.5);
    EXPECT_LE(row[0], 1.0);
    // Switching the row off clears it.
    ScriptedModule m(*settings, env.clock);
    settings->setInputEnabled(true);
    m.mic().values = {0.3};
    tick(m, env.clock);
    EXPECT_FALSE(m->inputRow().smooth().empty());
    settings->setInputEnabled(false);
    m->startEmbedded();
    measuretest::spin(50ms); // the settings notice
    EXPECT_TRUE(m->inputRow().smooth().empty());
    m->stop();
}

TEST_F(SpectrumModuleTest, NoAudioSentenceAfterThreeSecondsWithoutSamples)
{
    ZV_REQUIRE_SERVICE("pulse");
    ScriptedModule m(*settings, env.clock); // the analyses hear nothing the capture delivers
    m->startEmbedded();
    ASSERT_FALSE(m->hardUnavailable());
    env.clock.now += 3.0;
    m->tick();
    EXPECT_FALSE(m->model().unavailableReason()); // not after exactly 3 s
    env.clock.now += 0.1;
    m->tick();
    EXPECT_EQ(m->model().unavailableReason(), AudioSpectrumModule::noAudioSentence());
    EXPECT_FALSE(m->model().hardUnavailable());
    m.left().heard = true; // the first samples clear it on the next tick
    m->tick();
    EXPECT_FALSE(m->model().unavailableReason());
    m->stop();
}

TEST_F(SpectrumModuleTest, MonoMixesIntoTheFirstAnalysisAndStereoFollowsWithoutARestart)
{
    ZV_REQUIRE_SERVICE("pulse");
    settings->setChannelMode(ChannelMode::mono);
    ScriptedModule m(*settings, env.clock); // the sound server's monitor delivers, silent or not
    m->startEmbedded();
    ASSERT_FALSE(m->hardUnavailable());
    ASSERT_TRUE(zvtest::waitUntil([&] { return m.left().appended >= 5; }, 5s));
    EXPECT_EQ(m.right().appended, 0);
    EXPECT_FALSE(m->stereoCapture());

    const std::uint64_t delivered = m->capture().deliveries();
    settings->setChannelMode(ChannelMode::stereo);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m.right().appended > 0; }, 5s));
    EXPECT_TRUE(m->stereoCapture());
    // The same capture: a new one would have counted its deliveries from 0.
    EXPECT_GE(m->capture().deliveries(), delivered);
    m->stop();
}

TEST_F(SpectrumModuleTest, NoSoundServerShowsTheCrossedOutSpeaker)
{
    auto unreachable = std::make_shared<PulseContext>(audiotest::unreachableServer());
    ScriptedModule m(*settings, env.clock, false, unreachable);
    settings->setLabel(QStringLiteral("a long label"));
    settings->setStyle(SpectrumStyle::leds);
    m->startEmbedded();
    ASSERT_TRUE(m->hardUnavailable());
    EXPECT_TRUE(m->model().hardUnavailable());
    EXPECT_EQ(m->model().unavailableReason(), AudioModule::outputSentence());
    const StatusImage img = m->image(Appearance::Dark, 1);
    EXPECT_EQ(img.size(), QSizeF(24, StatusBar::thickness()));
    EXPECT_TRUE(img.isTemplate);
    int opaque = 0;
    for (int y = 0; y < img.image.height(); ++y)
        for (int x = 0; x < img.image.width(); ++x)
            opaque += img.image.pixelColor(x, y).alpha() > 128;
    EXPECT_GT(opaque, 20); // the symbol draws something
    m->stop();
}

TEST_F(SpectrumModuleTest, ImageWidthOfEveryStyle)
{
    ScriptedModule m(*settings, env.clock);
    const double H = StatusBar::thickness();
    struct Case {
        SpectrumStyle style;
        int bands;
        ChannelMode mode;
        bool input;
        double labelSize; // 0: no label
        double width;
    } cases[] = {
        {SpectrumStyle::bars, 8, ChannelMode::stereo, false, 0, 70},
        {SpectrumStyle::bars, 8, ChannelMode::stereo, true, 0, 108},
        {SpectrumStyle::leds, 48, ChannelMode::mono, false, 0, 240},
        {SpectrumStyle::leds, 48, ChannelMode::stereo, true, 0, 732},
        {SpectrumStyle::graph, 1, ChannelMode::mono, false, 0, 4},
        {SpectrumStyle::bars, 0, ChannelMode::mono, false, 0, 4},
        {SpectrumStyle::needle, 8, ChannelMode::mono, false, 9, 26},
        {SpectrumStyle::needle, 8, ChannelMode::mono, false, 0, H * 1.7},
        {SpectrumStyle::waterfall, 8, ChannelMode::stereo, false, 0, 134},
    };
    for (const Case& c : cases) {
        settings->setStyle(c.style);
        settings->setBandCount(c.bands);
        settings->setChannelMode(c.mode);
        settings->setInputEnabled(c.input);
        settings->setLabel(c.labelSize > 0 ? QStringLiteral("x") : QString());
        GlobalSettings::shared().setLabelSize(c.labelSize > 0 ? c.labelSize : 7);
        EXPECT_DOUBLE_EQ(m->contentWidth(), c.width) << SpectrumOptions::rawValue(c.style).toStdString() << c.bands;
        const StatusImage img = m->image(Appearance::Dark, 1);
        EXPECT_EQ(img.image.width(), int(std::ceil(c.width - 1e-6))) << c.width;
        EXPECT_EQ(img.image.height(), int(H));
    }
    // Monochrome: a template drawn in the single theme.
    settings->setMonochromeOverride(true);
    EXPECT_TRUE(m->image(Appearance::Dark, 1).isTemplate);
}

TEST_F(SpectrumModuleTest, StatusImageDrawsThePanelsOfTheFrame)
{
    ScriptedModule m(*settings, env.clock);
    settings->setStyle(SpectrumStyle::bars);
    settings->setBandCount(4);
    settings->setColorTheme(ColorTheme::single); // the red foreground
    settings->setPeakHold(false);
    settings->setAutoGain(false);
    m.left().values = {1.0, 0, 0, 0};
    m.right().values = {0, 0, 0, 1.0};
    tick(m, env.clock);
    const QImage img = m->image(Appearance::Dark, 1).image;
    ASSERT_EQ(img.width(), 16 * 2 + 6);
    const auto red = [&](int x) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() > 200 && c.green() < 60 && c.alpha() > 200;
        }
        return n;
    };
    EXPECT_GE(red(1), img.height() - 1); // left panel, first bar full
    EXPECT_EQ(red(13), 0);
    EXPECT_EQ(red(22 + 1), 0);           // right panel, first bar empty
    EXPECT_GE(red(22 + 13), img.height() - 1);
}

// A render whose picture would come out the same hands back the last image;
// whatever it hands back must be the picture a module that went through the
// same ticks draws afresh.
TEST_F(SpectrumModuleTest, KeptImageIsTheFreshPicture)
{
    settings->setAutoGain(false);
    settings->setBandCount(4);
    settings->setLedSteps(12);
    // Left band 0 over a few ticks: within one LED, one LED up, down, a held peak that falls.
    const std::vector<double> steps = {0.50, 0.52, 0.60, 0.60, 0.30, 0.30, 0.30, 0.30,
                                       0.30, 0.30, 0.30, 0.30, 0.30, 0.30, 0.0};
    const auto feed = [&](ScriptedModule& m, measuretest::Clock& clock, size_t i) {
        m.left().values = {steps[i], 0.2, 0.9, 0};
        m.right().values = {0, 0.4, 0, 1};
        tick(m, clock);
    };
    for (const SpectrumStyle style :
         {SpectrumStyle::leds, SpectrumStyle::bars, SpectrumStyle::graph, SpectrumStyle::needle}) {
        SCOPED_TRACE(SpectrumOptions::rawValue(style).toStdString());
        settings->setStyle(style);
        measuretest::Clock clock;
        ScriptedModule kept(*settings, clock);
        for (size_t i = 0; i < steps.size(); ++i) {
            feed(kept, clock, i);
            const QImage shown = kept->image(Appearance::Dark, 1).image;
            measuretest::Clock freshClock;
            ScriptedModule fresh(*settings, freshClock);
            for (size_t j = 0; j <= i; ++j)
                feed(fresh, freshClock, j);
            EXPECT_TRUE(shown == fresh->image(Appearance::Dark, 1).image) << "tick " << i;
        }
        // A colour change is a new picture.
        const qint64 before = kept->image(Appearance::Dark, 1).image.cacheKey();
        settings->setForegroundHexOverride(QStringLiteral("#00FF00FF"));
        EXPECT_NE(kept->image(Appearance::Dark, 1).image.cacheKey(), before);
        settings->setForegroundHexOverride(QStringLiteral("#FF0000FF"));
    }
}

// A new picture is the last one drawn again where bands changed. It must be
// the picture drawn afresh, in every style, with and without label, glow and
// peaks, at whole and doubled pixels; and whatever differs from the last
// picture must lie in the part it names as changed, which the strip repaints.
TEST_F(SpectrumModuleTest, PictureDrawnAgainInPartIsTheFreshPicture)
{
    struct Case {
        SpectrumStyle style;
        bool glow;
        const char* label;
        qreal ratio;
        ChannelMode channels;
        bool peaks;
    };
    const Case cases[] = {
        {SpectrumStyle::bars, false, "", 1, ChannelMode::mono, true},
        {SpectrumStyle::bars, true, "FFT", 2, ChannelMode::stereo, true},
        {SpectrumStyle::leds, true, "", 1, ChannelMode::stereo, true},
        {SpectrumStyle::leds, false, "SPEC", 2, ChannelMode::mono, false},
        {SpectrumStyle::graph, true, "", 1, ChannelMode::mono, false},
        {SpectrumStyle::graph, false, "FFT", 2, ChannelMode::stereo, true},
        {SpectrumStyle::needle, true, "FFT", 1, ChannelMode::stereo, true},
        {SpectrumStyle::needle, false, "", 2, ChannelMode::mono, false},
        {SpectrumStyle::waterfall, false, "FFT", 1, ChannelMode::stereo, false},
    };
    // Levels of eight bands over the ticks: each tick moves a few bands, some
    // none. The waterfall runs until its history fills the panel and scrolls on.
    const size_t ticks = 72;
    std::vector<std::vector<double>> left(ticks), right(ticks);
    std::uint32_t seed = 12345;
    const auto random = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    std::vector<double> l(8, 0.3), r(8, 0.6);
    for (size_t t = 0; t < ticks; ++t) {
        const int moves = t % 5 == 4 ? 0 : 1 + int(random() * 3);
        for (int k = 0; k < moves; ++k) {
            l[size_t(random() * 8)] = random() * 1.1; // now and then past full
            if (k == 0 && t % 2)
                r[size_t(random() * 8)] = random();
        }
        left[t] = l;
        right[t] = r;
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(SpectrumOptions::rawValue(c.style).toStdString() + (c.glow ? " glow" : "") + " label '" +
                     c.label + "' @" + std::to_string(c.ratio));
        settings->setStyle(c.style);
        settings->setGlow(c.glow);
        settings->setLabel(QString::fromLatin1(c.label));
        settings->setChannelMode(c.channels);
        settings->setPeakHold(c.peaks);
        settings->setAutoGain(false);
        settings->setBandCount(8);
        settings->setColorTheme(ColorTheme::eighties);
        const auto feed = [&](ScriptedModule& m, measuretest::Clock& clock, size_t t) {
            m.left().values = left[t];
            m.right().values = right[t];
            m.left().levelValue = left[t][t % 8]; // the needle's
            m.right().levelValue = right[t][(t + 3) % 8];
            tick(m, clock);
        };
        measuretest::Clock clock;
        ScriptedModule kept(*settings, clock);
        StatusImage last;
        int inPart = 0;
        const size_t run = c.style == SpectrumStyle::waterfall ? ticks : 14;
        for (size_t t = 0; t < run; ++t) {
            feed(kept, clock, t);
            const StatusImage shown = kept->image(Appearance::Dark, c.ratio);
            measuretest::Clock freshClock;
            ScriptedModule fresh(*settings, freshClock);
            for (size_t j = 0; j <= t; ++j)
                feed(fresh, freshClock, j);
            ASSERT_TRUE(shown.image == fresh->image(Appearance::Dark, c.ratio).image) << "tick " << t;

            if (shown.changed.isValid() && shown.changedFrom == last.image.cacheKey()) {
                ++inPart;
                ASSERT_EQ(shown.image.size(), last.image.size());
                for (int y = 0; y < shown.image.height(); ++y)
                    for (int x = 0; x < shown.image.width(); ++x) {
                        if (!shown.changed.contains(x, y)) {
                            ASSERT_EQ(shown.image.pixel(x, y), last.image.pixel(x, y))
                                << "tick " << t << " outside the changed part at " << x << "," << y;
                        }
                    }
            }
            last = shown;
        }
        if (c.style == SpectrumStyle::waterfall)
            EXPECT_EQ(inPart, int(run) - 64) << "scrolled in place once the panel is full";
        else
            EXPECT_GT(inPart, int(run) / 2);
    }
}

TEST_F(SpectrumModuleTest, AnLEDPictureThatStaysTheSameIsNotDrawnAgain)
{
    settings->setStyle(SpectrumStyle::leds);
    settings->setLedSteps(12);
    settings->setBandCount(4);
    settings->setAutoGain(false);
    settings->setPeakHold(false);
    ScriptedModule m(*settings, env.clock);
    m.left().values = {0.50, 0.2};
    tick(m, env.clock);
    const qint64 key = m->image(Appearance::Dark, 1).image.cacheKey();
    const int drawn = m->imagesDrawn();
    m.left().values = {0.52, 0.2}; // moved more than the step, but 6 of 12 LEDs still
    tick(m, env.clock);
    EXPECT_EQ(m->image(Appearance::Dark, 1).image.cacheKey(), key);
    EXPECT_EQ(m->imagesDrawn(), drawn);
    m.left().values = {0.60, 0.2}; // 7 LEDs
    tick(m, env.clock);
    EXPECT_NE(m->image(Appearance::Dark, 1).image.cacheKey(), key);
    EXPECT_EQ(m->imagesDrawn(), drawn + 1);
}

TEST_F(SpectrumModuleTest, DebugLineEverySixthTick)
{
    QStringList lines;
    SystemLog::setSinkForTesting([&](const QString& line) { lines << line; });
    ScriptedModule m(*settings, env.clock, true);
    settings->setInputEnabled(true);
    settings->setAutoGain(false);
    m.left().values = {0.1, 0.2, 0.3, 0.92};
    m.right().values = {0.1, 0.2, 0.3, 0.88, 0.88};
    for (int i = 0; i < 12; ++i)
        tick(m, env.clock);
    SystemLog::setSinkForTesting({});
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("[ZorVat] PEAK n=8 3:0.92 | 3:0.88 | 0:0.00"));
}

TEST_F(SpectrumModuleTest, PublishesToThePopoverOnlyWhileItShows)
{
    ScriptedModule m(*settings, env.clock);
    m.left().values = {0.5};
    tick(m, env.clock);
    EXPECT_TRUE(m->model().channels().empty());
    m->detailPopoverWillShow();
    ASSERT_EQ(m->model().channels().size(), 2u);
    EXPECT_EQ(m->model().channels()[0][0], 0.5);
    EXPECT_EQ(m->model().peaks().size(), 2u);
}

TEST_F(SpectrumModuleTest, PlayingApplicationsPolledAtMostOnceASecond)
{
    ScriptedModule m(*settings, env.clock);
    for (int i = 0; i < 30; ++i) // 1.25 s
        tick(m, env.clock);
    ASSERT_EQ(m.appPolls.size(), 2u);
    const double gap = m.appPolls[1] - m.appPolls[0];
    EXPECT_GE(gap, 1.0 - 1e-9);
    EXPECT_LE(gap, 1.0 + 2.0 / 24);
    // Waterfall ticks poll too.
    settings->setStyle(SpectrumStyle::waterfall);
    for (int i = 0; i < 24; ++i)
        tick(m, env.clock);
    EXPECT_EQ(m.appPolls.size(), 3u);

    // A poll's list reaches the view model whether or not the popover shows.
    ASSERT_NE(m.playingApps, nullptr);
    AudioAppRow player;
    player.id = 42;
    player.name = QStringLiteral("player");
    player.isActive = true;
    m.playingApps->onUpdate({player});
    ASSERT_EQ(m->model().audioApps().size(), 1u);
    EXPECT_EQ(m->model().audioApps()[0].id, 42);

    // Stopping drops the list and its poller; the next tick after a start polls at once.
    m->startEmbedded();
    m->stop();
    EXPECT_TRUE(m->model().audioApps().empty());
    const size_t polls = m.appPolls.size();
    tick(m, env.clock);
    EXPECT_EQ(m.appPolls.size(), polls + 1);
}

TEST_F(SpectrumModuleTest, OwnStatusItemMenuAndFixedRate)
{
    ScriptedModule m(*settings, env.clock);
    m->start();
    ASSERT_NE(m->statusItem(), nullptr);
    EXPECT_EQ(m->autosaveName(), QStringLiteral("zorvat.audio"));
    EXPECT_EQ(m->statusItem()->toolTip(), QStringLiteral("Audio output spectrum"));
    m->showMenu();
    ASSERT_NE(m->openMenu(), nullptr);
    const QStringList entries = zvtest::menuTexts(*m->openMenu());
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Audio Spectrum Settings\u2026"), QStringLiteral("Modules"),
                                    QStringLiteral("Quit ZorVat")}));
    m->openMenu()->close();
    EXPECT_EQ(m->timer()->interval(), 42); // 24 a second
    EXPECT_EQ(m->timer()->timerType(), Qt::PreciseTimer);
    m->stop();
    EXPECT_EQ(m->statusItem(), nullptr);
}

} // namespace
