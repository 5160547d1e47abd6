// The hum module without real audio: detection with its threshold and
// smoothing, what reaches the popover, the redraw signature and the status
// image, the tone and mask toggles with their level, and the capture states.

#include "audio/MeasureTestSupport.h"
#include "audio/FakeMicAccess.h"
#include "audio/MusicNote.h"
#include "audio/hum/HumModule.h"
#include "audio/hum/HumSettings.h"
#include "audio/hum/HumSource.h"
#include "audio/hum/HumViewModel.h"
#include "platform/NotificationCenter.h"
#include "platform/PulseContext.h"
#include "platform/StatusBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const QString kDash = QStringLiteral("\u2014");

class HumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<HumSettings>(*env.defaults);
        settings->setForegroundHexOverride(QStringLiteral("#FF0000FF"));
        settings->setBackgroundHexOverride(QStringLiteral("#0000FFFF"));
        settings->setTextHexOverride(QStringLiteral("#00FF00FF"));
        settings->setMonochromeOverride(false);
    }
    // No sound server: the generator keeps its mode without a stream, and the
    // microphone waits for the fake access's answer, so only the test feeds the analyser.
    // reachable: the run's own sound server, for a capture that starts once access is granted.
    std::unique_ptr<HumModule> make(bool reachable = false)
    {
        return std::make_unique<HumModule>(HumModule::Dependencies{
            .settings = settings.get(),
            .pulse = reachable ? nullptr : std::make_shared<PulseContext>(audiotest::unreachableServer()),
            .now = env.clock.function()});
    }
    // One block of the tone (or silence) in the analyser, and its answer.
    static std::optional<AudioAnalyzer::Peak> feed(HumModule& m, double hz, double amplitude = 0.3)
    {
        m.analyzer().reset();
        m.analyzer().append(hz > 0 ? audiotest::sine(hz, amplitude, 48000, HumModule::fftSize)
                                   : std::vector<float>(HumModule::fftSize));
        return m.analyzer().dominantFrequency(HumModule::minHz, HumModule::maxHz);
    }

    measuretest::Env env;
    std::unique_ptr<HumSettings> settings;
    FakeMicAccess access;
    ScopedMicAccess scopedAccess{&access};
};

TEST_F(HumTest, DetectionSmoothsAndAcceptsAPeakAtTheThreshold)
{
    auto m = make();
    m->startEmbedded();
    EXPECT_EQ(m->analyzer().fftSize(), HumModule::fftSize);

    // 100, 100, 110 Hz from no hum: taken as is, then 0.3 new + 0.7 old.
    const auto a = feed(*m, 100);
    ASSERT_TRUE(a);
    m->tick();
    EXPECT_TRUE(m->hasHum());
    EXPECT_EQ(m->smoothHz(), a->hz);
    EXPECT_NEAR(m->smoothHz(), 100, 0.5);
    m->tick();
    EXPECT_DOUBLE_EQ(m->smoothHz(), a->hz);
    const auto b = feed(*m, 110);
    m->tick();
    EXPECT_DOUBLE_EQ(m->smoothHz(), 0.3 * b->hz + 0.7 * a->hz);
    EXPECT_NEAR(m->smoothHz(), 103, 0.5);
    EXPECT_EQ(m->displayHz(), m->smoothHz());
    EXPECT_EQ(m->model().prominence(), b->prominence);

    // A peak exactly at the threshold counts; the least bit above it does not.
    const double shown = m->displayHz();
    const auto c = feed(*m, 120, 0.01);
    ASSERT_TRUE(c);
    settings->setMinProminence(std::nextafter(c->prominence, kInf));
    m->tick();
    EXPECT_FALSE(m->hasHum());
    EXPECT_EQ(m->smoothHz(), 0);
    EXPECT_EQ(m->displayHz(), shown); // kept for the tone
    EXPECT_EQ(m->model().prominence(), b->prominence);
    settings->setMinProminence(c->prominence);
    m->tick();
    EXPECT_TRUE(m->hasHum());
    EXPECT_EQ(m->smoothHz(), c->hz); // the first after a loss is taken as is

    // Silence and a threshold that is not a number find nothing.
    EXPECT_FALSE(feed(*m, 0));
    m->tick();
    EXPECT_FALSE(m->hasHum());
    feed(*m, 120);
    settings->setMinProminence(kNaN);
    m->tick();
    EXPECT_FALSE(m->hasHum());
    m->stop();
}

TEST_F(HumTest, PopoverFieldsFollowOnlyWhileItShows)
{
    auto m = make();
    m->startEmbedded();
    feed(*m, 60);
    m->tick(); // closed: only the prominence follows
    EXPECT_FALSE(m->model().hasHum());
    EXPECT_EQ(m->model().note(), kDash);
    EXPECT_GT(m->model().prominence(), 5);

    struct Case {
        double hz;
        const char* note; // null: 60 Hz sits half-way between B♭1 and B1, so the note is the one resolved
        const char* source;
    };
    for (const Case& c : {Case{60, nullptr, "(60 Hz and its harmonics)"}, Case{50, "G1", "(50 Hz and its harmonics)"},
                          Case{55, "A1", "Low hum"}, Case{440, "A4", "A fan, motor, or HVAC system"}}) {
        SCOPED_TRACE(c.hz);
        feed(*m, c.hz);
        m->tick(); // a loss first would make the new peak the smoothed value at once
        feed(*m, 0);
        m->tick();
        feed(*m, c.hz);
        m->detailPopoverWillShow();
        EXPECT_TRUE(m->model().hasHum());
        EXPECT_NEAR(m->model().hz(), c.hz, 0.5);
        EXPECT_EQ(m->model().note(), c.note ? QString::fromUtf8(c.note)
                                             : QString::fromStdString(MusicNote::resolve(m->displayHz())->name));
        EXPECT_EQ(m->model().source(), QString::fromStdString(HumSource::guess(m->displayHz())));
        EXPECT_TRUE(m->model().source().contains(QString::fromUtf8(c.source)));
    }

    // Lost while shown: "—", no source, the frequency kept.
    const double last = m->model().hz();
    feed(*m, 0);
    m->detailPopoverWillShow();
    EXPECT_FALSE(m->model().hasHum());
    EXPECT_EQ(m->model().note(), kDash);
    EXPECT_EQ(m->model().source(), QString());
    EXPECT_EQ(m->model().hz(), last);
    m->stop();
}

TEST_F(HumTest, RedrawsOnlyWhenTheWholeHertzChangesAndDrawsTheHum)
{
    auto m = make();
    int images = 0;
    m->setOnImageChanged([&] { ++images; });
    m->startEmbedded();
    m->tick(); // the first tick draws: the start's image was not the module's own redraw
    const int afterStart = m->redraws();

    const auto a = feed(*m, 59.6);
    m->tick();
    EXPECT_EQ(m->redraws(), afterStart + 1); // found
    m->tick();
    m->tick();
    EXPECT_EQ(m->redraws(), afterStart + 1);
    // A small move redraws only when the whole number drawn changes.
    const auto b = feed(*m, 60.2);
    m->tick();
    const bool moved = std::lround(0.3 * b->hz + 0.7 * a->hz) != std::lround(a->hz);
    EXPECT_EQ(m->redraws(), afterStart + 1 + moved) << a->hz << " " << b->hz;
    const int base = m->redraws();
    feed(*m, 120);
    m->tick();
    EXPECT_EQ(m->redraws(), base + 1);
    feed(*m, 0);
    m->tick();
    EXPECT_EQ(m->redraws(), base + 2); // lost: the idle symbol
    m->tick();
    EXPECT_EQ(m->redraws(), base + 2);
    settings->setLabel(QStringLiteral("hum")); // a notice forces one
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->redraws() == base + 3; }, 2s));
    EXPECT_GT(images, 0);

    // Idle: the symbol, a 24-point template.
    StatusImage idle = m->image(Appearance::Dark, 2);
    EXPECT_EQ(idle.size(), QSizeF(24, StatusBar::thickness()));
    EXPECT_TRUE(idle.isTemplate);

    // A hum: the text in the text colour, on a width measured on "8888 Hz".
    settings->setLabel(QString());
    feed(*m, 60);
    m->tick();
    const QFont font = AudioModule::imageFont(std::max(StatusBar::thickness() * 0.6, 9.0), QFont::Medium, true);
    const double width = std::ceil(AudioModule::textWidth(font, QStringLiteral("8888 Hz"))) + 2;
    StatusImage hum = m->image(Appearance::Dark, 2);
    EXPECT_EQ(hum.size(), QSizeF(width, StatusBar::thickness()));
    EXPECT_FALSE(hum.isTemplate);
    int green = 0;
    for (int y = 0; y < hum.image.height(); ++y)
        for (int x = 0; x < hum.image.width(); ++x) {
            const QColor c = hum.image.pixelColor(x, y);
            green += c.green() > 200 && c.red() < 60 && c.alpha() > 200;
        }
    EXPECT_GT(green, 20);
    feed(*m, 1234); // the same width whatever the digits
    m->tick();
    EXPECT_EQ(m->image(Appearance::Dark, 2).size(), hum.size());

    // A label wider than 120 points is cut there.
    settings->setLabel(QString(60, QLatin1Char('W')));
    EXPECT_EQ(m->image(Appearance::Dark, 1).size().width(), std::max(120.0, width));
    settings->setMonochromeOverride(true);
    EXPECT_TRUE(m->image(Appearance::Dark, 1).isTemplate);
    m->stop();
}

TEST_F(HumTest, ToneAndMaskTogglesAndTheirLevel)
{
    struct Level {
        double anti, amp;
    };
    for (const Level& l : {Level{1, 0.5}, Level{0.3, 0.15}, Level{2, 0.6}, Level{-1, 0}, Level{kNaN, 0},
                           Level{kInf, 0}, Level{-kInf, 0}})
        EXPECT_EQ(HumModule::level(l.anti), l.amp) << l.anti;

    auto m = make();
    m->startEmbedded();
    ToneGenerator& g = m->generator();

    // Before any hum the tone plays at 60 Hz.
    m->toggleTone();
    EXPECT_EQ(g.mode(), ToneGenerator::Mode::tone);
    EXPECT_EQ(g.freq.load(), 60);
    EXPECT_EQ(g.amp.load(), 0.15);
    EXPECT_TRUE(m->model().playingTone());
    EXPECT_FALSE(m->model().playingMask());

    // While it plays, each accepted tick moves it to the smoothed hum.
    const auto peak = feed(*m, 120);
    m->tick();
    EXPECT_EQ(g.freq.load(), peak->hz);
    // A new level reaches the playing tone.
    settings->setAntiLevel(1);
    ASSERT_TRUE(zvtest::waitUntil([&] { return g.amp.load() == 0.5; }, 2s));

    // The mask takes over; the two are never on together.
    m->toggleMask();
    EXPECT_EQ(g.mode(), ToneGenerator::Mode::pink);
    EXPECT_FALSE(m->model().playingTone());
    EXPECT_TRUE(m->model().playingMask());
    m->toggleMask();
    EXPECT_EQ(g.mode(), ToneGenerator::Mode::off);
    EXPECT_FALSE(m->model().playingTone());
    EXPECT_FALSE(m->model().playingMask());

    // The hum is lost: the tone starts at the last one shown.
    feed(*m, 0);
    m->tick();
    ASSERT_FALSE(m->hasHum());
    m->toggleTone();
    EXPECT_NEAR(g.freq.load(), 120, 0.5);
    m->toggleTone();
    EXPECT_EQ(g.mode(), ToneGenerator::Mode::off);
    EXPECT_FALSE(m->model().playingTone());

    // A stored level that is not a number plays silence, tone and noise alike.
    settings->setAntiLevel(kNaN);
    std::vector<float> out(4800, 1.0f);
    for (auto toggle : {&HumModule::toggleTone, &HumModule::toggleMask}) {
        (m.get()->*toggle)();
        g.render(out.data(), out.size());
        EXPECT_EQ(audiotest::rms(out.data(), out.size()), 0);
    }
    settings->setAntiLevel(0.3);
    ASSERT_TRUE(zvtest::waitUntil([&] { return g.amp.load() == 0.15; }, 2s));
    g.render(out.data(), out.size());
    EXPECT_GT(audiotest::rms(out.data(), out.size()), 0.001);

    // Stopping the module stops the generator.
    m->stop();
    EXPECT_EQ(g.mode(), ToneGenerator::Mode::off);
    EXPECT_FALSE(g.running());
}

TEST_F(HumTest, CaptureFailureNoAudioAndPermission)
{
    ZV_REQUIRE_SERVICE("pulse");
    auto m = make(true);
    m->startEmbedded();
    EXPECT_TRUE(m->model().needsMicPermission()); // asked, not yet answered

    // No audio for more than 3 s: the sentence, which the first samples clear.
    env.clock.now += 3.0;
    m->tick();
    EXPECT_FALSE(m->model().unavailableReason());
    env.clock.now += 0.1;
    m->tick();
    EXPECT_EQ(m->model().unavailableReason(), HumModule::microphoneSentence());
    EXPECT_FALSE(m->model().hardUnavailable());
    feed(*m, 60);
    m->tick();
    EXPECT_FALSE(m->model().unavailableReason());
    ASSERT_TRUE(m->hasHum());
    EXPECT_FALSE(m->image(Appearance::Dark, 1).isTemplate);

    // Refused: hard-unavailable with the sentence and the idle symbol, no detection.
    access.status = MicAccess::Status::denied;
    access.answer(false);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->hardUnavailable(); }, 2s));
    EXPECT_TRUE(m->model().hardUnavailable());
    EXPECT_EQ(m->model().unavailableReason(), HumModule::microphoneSentence());
    feed(*m, 120);
    m->tick();
    EXPECT_NEAR(m->displayHz(), 60, 0.5);
    EXPECT_TRUE(m->image(Appearance::Dark, 1).isTemplate);

    // Granted later: a new capture, the state cleared.
    access.status = MicAccess::Status::authorized;
    NotificationCenter::defaultCenter().post(QStringLiteral("micPermissionChanged"));
    EXPECT_TRUE(zvtest::waitUntil(
        [&] {
            return !m->hardUnavailable() && !m->model().hardUnavailable() && !m->model().unavailableReason()
                   && !m->model().needsMicPermission();
        },
        3s));
    EXPECT_GE(access.requests, 1);
    m->stop();
}

} // namespace
