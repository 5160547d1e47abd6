// The levels module on real audio through the test's sound server: a known
// loudness on the system output, a known level on the microphone bus, mode
// switches (also while the microphone's answer is still on its way), and a
// sound server that goes away and comes back.

#include "audio/MeasureTestSupport.h"
#include "audio/FakeMicAccess.h"
#include "audio/levels/LevelsModule.h"
#include "audio/levels/LevelsSettings.h"
#include "audio/levels/LevelsViewModel.h"
#include "platform/PulseContext.h"
#include "platform/StatusBar.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

class LevelsAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZV_REQUIRE_SERVICE("pulse");
        settings = std::make_unique<LevelsSettings>(*env.defaults);
    }
    std::unique_ptr<LevelsModule> make(std::shared_ptr<PulseContext> pulse = nullptr)
    {
        return std::make_unique<LevelsModule>(
            LevelsModule::Dependencies{.settings = settings.get(), .pulse = std::move(pulse)});
    }
    // A stereo sine of `seconds` at the sink's own rate.
    static std::vector<float> stereoSine(const QString& sink, double amplitude, double seconds, int* rate)
    {
        *rate = audiotest::deviceRate(QStringLiteral("sinks"), sink);
        if (*rate <= 0)
            *rate = 48000;
        return audiotest::sine(1000, amplitude, *rate, std::size_t(*rate * seconds), 2);
    }

    measuretest::Env env;
    std::unique_ptr<LevelsSettings> settings;
};

TEST_F(LevelsAudioTest, LoudnessOfAStereoSineOnTheSystemOutput)
{
    auto m = make();
    m->startEmbedded();
    ASSERT_FALSE(m->hardUnavailable());
    ASSERT_EQ(m->capture().source(), AudioCapture::Source::systemOutput);

    // Both channels at A sum to 20 log10(A) LUFS at 1 kHz (the K-weighting
    // gain there is what the -0.691 takes off).
    int rate = 0;
    const auto samples = stereoSine(measuretest::outputSink(), std::pow(10.0, -23.0 / 20), 30, &rate);
    measuretest::Player player(measuretest::outputSink(), samples, rate, 2);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->value() > -30; }, 5s));
    m->detailPopoverWillShow();
    EXPECT_EQ(m->model().secondary()[0].first, QStringLiteral("Short-term (3 s)"));
    // Read once the short-term window holds the tone alone: on a busy machine
    // the capture arrives late, and a starved player leaves gaps, which the
    // meter rightly counts.
    const auto shortTerm = [&] {
        const QString text = m->model().secondary()[0].second;
        return text.endsWith(QLatin1String(" LUFS")) ? text.chopped(5).toDouble() : -1000.0;
    };
    EXPECT_TRUE(zvtest::waitUntil(
        [&] {
            m->detailPopoverWillShow(); // a tick that fills the popover's rows
            return std::abs(m->value() + 23.0) <= 0.1 && std::abs(shortTerm() + 23.0) <= 0.3;
        },
        25s))
        << "momentary " << m->value() << " LUFS, short-term " << m->model().secondary()[0].second.toStdString();
    EXPECT_NEAR(m->fraction(), 13.0 / 36, 0.005);
    m->stop();
}

TEST_F(LevelsAudioTest, RoomLevelOfAKnownLevelOnTheMicrophoneBus)
{
    settings->setMode(LevelsMode::spl);
    settings->setSplOffsetDb(100);
    auto m = make();
    m->startEmbedded();
    ASSERT_EQ(m->capture().source(), AudioCapture::Source::microphone);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->meter().hasReceivedAudio(); }, 5s));
    EXPECT_FALSE(m->hardUnavailable());

    int rate = 0;
    const auto samples = stereoSine(measuretest::micSink(), 0.1, 4, &rate); // rms 0.1/sqrt 2: -23.01 dB
    measuretest::Player player(measuretest::micSink(), samples, rate, 2);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->value() > 70; }, 5s));
    measuretest::spin(500ms);
    m->tick();
    EXPECT_NEAR(m->value(), 100 + 20 * std::log10(0.1 / std::sqrt(2.0)), 0.3);
    m->detailPopoverWillShow();
    EXPECT_EQ(m->model().primaryUnit(), QStringLiteral("\u2248 dB SPL"));
    EXPECT_EQ(m->model().secondary()[1], std::make_pair(QStringLiteral("Note"), QStringLiteral("Uncalibrated estimate")));
    m->stop();
}

TEST_F(LevelsAudioTest, ModeSwitchRestartsCaptureOnTheOtherSource)
{
    auto m = make();
    m->startEmbedded();
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->capture().deliveries() > 0; }, 5s));

    settings->setMode(LevelsMode::spl);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->activeMode() == LevelsMode::spl; }, 2s));
    EXPECT_EQ(m->capture().source(), AudioCapture::Source::microphone);
    EXPECT_FALSE(m->meter().hasReceivedAudio()); // the rings were emptied
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->meter().hasReceivedAudio(); }, 5s));

    settings->setMode(LevelsMode::lufs);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->capture().source() == AudioCapture::Source::systemOutput; }, 2s));
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->meter().hasReceivedAudio(); }, 5s));
    EXPECT_FALSE(m->hardUnavailable());
    m->stop();
}

TEST_F(LevelsAudioTest, AnswerOfAReplacedMicrophoneCaptureIsIgnored)
{
    // Answers wait until the test gives them, one by one.
    FakeMicAccess access;
    access.status = MicAccess::Status::authorized;
    ScopedMicAccess scoped(&access);
    settings->setMode(LevelsMode::spl);
    auto m = make();
    m->startEmbedded();
    ASSERT_EQ(access.pending.size(), 1u);

    settings->setMode(LevelsMode::lufs);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->activeMode() == LevelsMode::lufs; }, 2s));
    settings->setMode(LevelsMode::spl);
    ASSERT_TRUE(zvtest::waitUntil([&] { return access.pending.size() == 2; }, 2s));

    // The first capture is gone: its answer comes back as "did not begin"
    // while the module is in room level mode again. It must not count.
    auto first = std::move(access.pending[0]);
    first(true);
    measuretest::spin(100ms);
    EXPECT_FALSE(m->hardUnavailable());
    EXPECT_FALSE(m->model().hardUnavailable());

    auto second = std::move(access.pending[1]);
    second(true);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->meter().hasReceivedAudio(); }, 5s));
    EXPECT_FALSE(m->hardUnavailable());
    m->stop();
}

TEST_F(LevelsAudioTest, SoundServerGoneShowsTheSentenceAndComesBack)
{
    measuretest::PrivateServer server;
    ASSERT_TRUE(server.start());
    auto pulse = std::make_shared<PulseContext>(server.address().toStdString());
    auto m = make(pulse);
    int images = 0;
    m->setOnImageChanged([&] { ++images; });
    m->startEmbedded();
    ASSERT_FALSE(m->hardUnavailable());
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->capture().deliveries() > 0; }, 5s));

    server.stop();
    // A capture that cannot start is hard-unavailable, with the warning symbol;
    // one that starts but hears nothing keeps the floor reading: both say so.
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->model().unavailableReason() == AudioModule::outputSentence(); }, 10s));
    const StatusImage shown = *m->menubarImage(Appearance::Dark);
    if (m->hardUnavailable()) {
        EXPECT_TRUE(m->model().hardUnavailable());
        EXPECT_EQ(shown.size(), QSizeF(24, StatusBar::thickness()));
        EXPECT_TRUE(shown.isTemplate);
    } else {
        EXPECT_EQ(m->value(), -70);
        EXPECT_GT(shown.size().width(), 24);
    }
    const int drawnWhileAway = images;
    EXPECT_GT(drawnWhileAway, 1); // the change was drawn

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(zvtest::waitUntil([&] { return !m->model().unavailableReason(); }, 10s));
    EXPECT_FALSE(m->hardUnavailable());
    EXPECT_FALSE(m->model().hardUnavailable());
    EXPECT_TRUE(zvtest::waitUntil([&] { return m->capture().deliveries() > 0; }, 5s));
    EXPECT_GT(m->menubarImage(Appearance::Dark)->size().width(), 24); // the pill is back
    m->stop();
}

} // namespace
