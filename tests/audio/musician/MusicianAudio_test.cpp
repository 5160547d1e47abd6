// The musician module on real audio through the test's sound server: notes
// on the microphone bus for the tuner, chords on the system output for the
// key detector.

#include "audio/MeasureTestSupport.h"
#include "audio/musician/MusicianModule.h"
#include "audio/musician/MusicianSettings.h"
#include "audio/musician/MusicianViewModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace std::chrono_literals;

namespace {

class MusicianAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZV_REQUIRE_SERVICE("pulse");
        settings = std::make_unique<MusicianSettings>(*env.defaults);
    }
    std::unique_ptr<MusicianModule> start()
    {
        auto m = std::make_unique<MusicianModule>(MusicianModule::Dependencies{.settings = settings.get()});
        m->startEmbedded();
        return m;
    }
    // Stereo samples of the sum of tones (Hz, amplitude), `seconds` long at rate.
    static std::vector<float> tones(const std::vector<std::pair<double, double>>& parts, double seconds, int rate)
    {
        const std::size_t frames = std::size_t(seconds * rate);
        std::vector<float> out(frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            double v = 0;
            for (auto [hz, amplitude] : parts)
                v += amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate);
            out[2 * i] = out[2 * i + 1] = float(v);
        }
        return out;
    }
    static int rateOf(const QString& sink)
    {
        const int rate = audiotest::deviceRate(QStringLiteral("sinks"), sink);
        return rate > 0 ? rate : 48000;
    }

    measuretest::Env env;
    std::unique_ptr<MusicianSettings> settings;
};

TEST_F(MusicianAudioTest, TunerReadsNotesOnTheMicrophoneBus)
{
    auto m = start();
    ASSERT_EQ(m->capture().source(), AudioCapture::Source::microphone);
    const int rate = rateOf(measuretest::micSink());

    // 440 Hz: A4, in tune within half a cent.
    {
        measuretest::Player player(measuretest::micSink(), tones({{440, 0.3}}, 3, rate), rate, 2);
        ASSERT_TRUE(zvtest::waitUntil([&] { return m->noteText() == QStringLiteral("A4"); }, 5s));
        measuretest::spin(500ms);
        EXPECT_NEAR(m->cents(), 0, 0.5);
        EXPECT_TRUE(m->inTune());
        m->detailPopoverWillShow();
        EXPECT_TRUE(m->model().hasPitch());
        EXPECT_NEAR(m->model().freqHz(), 440, 0.25);
    }
    // Silence: the note goes after the drop time.
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->noteText() == QStringLiteral("\u2014"); }, 3s));

    // 446 Hz: about 23 cents sharp, out of the default 5-cent band.
    {
        measuretest::Player player(measuretest::micSink(), tones({{446, 0.3}}, 3, rate), rate, 2);
        ASSERT_TRUE(zvtest::waitUntil([&] { return m->noteText() == QStringLiteral("A4"); }, 5s));
        measuretest::spin(500ms);
        EXPECT_NEAR(m->cents(), 1200 * std::log2(446.0 / 440), 0.5);
        EXPECT_FALSE(m->inTune());
    }

    // A jump to C5 is taken once confirmed.
    {
        std::vector<float> both = tones({{440, 0.3}}, 1.5, rate);
        const std::vector<float> c5 = tones({{523.25, 0.3}}, 1.5, rate);
        both.insert(both.end(), c5.begin(), c5.end());
        measuretest::Player player(measuretest::micSink(), both, rate, 2);
        ASSERT_TRUE(zvtest::waitUntil([&] { return m->noteText() == QStringLiteral("A4"); }, 5s));
        ASSERT_TRUE(zvtest::waitUntil([&] { return m->noteText() == QStringLiteral("C5"); }, 4s));
        EXPECT_NEAR(m->cents(), 1200 * std::log2(523.25 / 523.2511306011972), 1.0);
    }
    m->stop();
}

TEST_F(MusicianAudioTest, KeyDetectorNamesHeldChordsOnTheSystemOutput)
{
    settings->setMode(MusicianMode::key);
    auto m = start();
    ASSERT_EQ(m->capture().source(), AudioCapture::Source::systemOutput);
    const int rate = rateOf(measuretest::outputSink());

    struct Chord {
        const char* name;
        const char* shortName;
        std::vector<std::pair<double, double>> notes;
    };
    const Chord chords[] = {
        {"C major", "C", {{261.63, 0.2}, {329.63, 0.2}, {392.00, 0.2}}},
        {"A minor", "Am", {{220.00, 0.2}, {261.63, 0.2}, {329.63, 0.2}}},
    };
    for (const Chord& chord : chords) {
        SCOPED_TRACE(chord.name);
        measuretest::Player player(measuretest::outputSink(), tones(chord.notes, 3, rate), rate, 2);
        ASSERT_TRUE(zvtest::waitUntil([&] { return m->analyzer().hasReceivedAudio(); }, 5s));
        // Within about a second of the chord (and the previous key fading out).
        EXPECT_TRUE(zvtest::waitUntil([&] { return m->keyShort() == QString::fromUtf8(chord.shortName); }, 2500ms))
            << m->keyShort().toStdString();
        m->detailPopoverWillShow();
        EXPECT_EQ(m->model().keyName(), QString::fromUtf8(chord.name));
    }
    m->stop();
}

} // namespace
