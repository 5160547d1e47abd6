// The spectrum module on real audio through the test's sound server: a
// 996 Hz tone at -60 dBFS on the system output makes band 4 of 8 the
// frame's maximum, also after the default output is switched while running.

#include "SpectrumTestSupport.h"
#include "audio/spectrum/AudioSpectrumViewModel.h"
#include "platform/PulseContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

class SpectrumAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZV_REQUIRE_SERVICE("pulse");
        settings = std::make_unique<AudioSpectrumSettings>(*env.defaults);
        settings->setStyle(SpectrumStyle::bars);
        settings->setBandCount(8);
        settings->setChannelMode(ChannelMode::stereo);
    }
    // A stereo sine of `seconds` at the sink's own rate.
    static std::vector<float> tone(const QString& sink, double hz, double dbfs, double seconds, int* rate)
    {
        *rate = audiotest::deviceRate(QStringLiteral("sinks"), sink);
        if (*rate <= 0)
            *rate = 48000;
        return audiotest::sine(hz, std::pow(10.0, dbfs / 20), *rate, std::size_t(*rate * seconds), 2);
    }
    // The band holding the row's largest value (the first of equals), or -1 for an empty row.
    static int loudest(const std::vector<double>& row)
    {
        if (row.empty())
            return -1;
        return int(std::max_element(row.begin(), row.end()) - row.begin());
    }
    static std::string dump(const AudioSpectrumModule& m)
    {
        QStringList rows;
        for (const auto& row : m.bands()) {
            QStringList v;
            for (double x : row)
                v << QString::number(x, 'f', 2);
            rows << v.join(' ');
        }
        return QStringLiteral("bands %1; gain %2").arg(rows.join(" | ")).arg(m.autoGainDb()).toStdString();
    }
    static bool bandLeads(const AudioSpectrumModule& m, int band)
    {
        const auto& rows = m.bands();
        return rows.size() == 2 && loudest(rows[0]) == band && loudest(rows[1]) == band && rows[0][size_t(band)] > 0.1;
    }

    measuretest::Env env;
    std::unique_ptr<AudioSpectrumSettings> settings;
};

TEST_F(SpectrumAudioTest, QuietToneLightsItsBand)
{
    AudioSpectrumModule m(AudioSpectrumModule::Dependencies{.settings = settings.get()});
    m.startEmbedded();
    ASSERT_FALSE(m.hardUnavailable());
    int rate = 0;
    const auto samples = tone(measuretest::outputSink(), 996, -60, 6, &rate);
    measuretest::Player player(measuretest::outputSink(), samples, rate, 2);
    ASSERT_TRUE(zvtest::waitUntil([&] { return bandLeads(m, 4); }, 5s))
        << dump(m);
    // Band 4 of 8 spans 800 to 1789 Hz; the others hold only the tone's skirts.
    for (size_t b = 0; b < 8; ++b) {
        if (b != 4) {
            EXPECT_LT(m.bands()[0][b], m.bands()[0][4]) << b;
        }
    }
    EXPECT_FALSE(m.model().unavailableReason());
    m.stop();
}

TEST_F(SpectrumAudioTest, SwitchingTheDefaultOutputKeepsItDrawing)
{
    const QString first = measuretest::outputSink(), second = measuretest::micSink();
    // The default output goes back to what it was, whatever happens here.
    struct Restore {
        QString sink;
        ~Restore() { audiotest::pactl({QStringLiteral("set-default-sink"), sink}); }
    } restore{first};

    AudioSpectrumModule m(AudioSpectrumModule::Dependencies{.settings = settings.get()});
    m.startEmbedded();
    int rate = 0;
    {
        const auto samples = tone(first, 996, -40, 4, &rate);
        measuretest::Player player(first, samples, rate, 2);
        ASSERT_TRUE(zvtest::waitUntil([&] { return bandLeads(m, 4); }, 5s)) << dump(m);
    }
    audiotest::pactl({QStringLiteral("set-default-sink"), second});
    // 250 Hz lies in band 2 (160 to 358 Hz): only the new default output plays it.
    const auto samples = tone(second, 250, -40, 5, &rate);
    measuretest::Player player(second, samples, rate, 2);
    const int drawn = m.redraws();
    EXPECT_TRUE(zvtest::waitUntil([&] { return bandLeads(m, 2); }, 6s))
        << dump(m);
    EXPECT_GT(m.redraws(), drawn);
    EXPECT_FALSE(m.hardUnavailable());
    m.stop();
}

} // namespace
