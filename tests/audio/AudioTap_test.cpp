#include "audio/AudioTap.h"
#include "platform/PulseContext.h"

#include "AudioTestSupport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace audiotest;
using namespace std::chrono_literals;

TEST(AudioTapDeinterleave, SplitsFramesByChannel)
{
    struct Case {
        const char* what;
        std::size_t bytes;
        int channels;
        std::size_t expectChannels;
        std::size_t expectFrames;
    };
    const Case cases[] = {
        {"2 channels x 4096 bytes", 4096, 2, 2, 512},
        {"0 channels read as 1", 4096, 0, 1, 1024},
        {"6 bytes with 2 channels", 6, 2, 2, 0},
        {"trailing partial frame dropped", 7 * 4, 3, 3, 2},
        {"odd byte count", 4097, 1, 1, 1024},
    };
    std::vector<float> data(1100);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = float(i);
    // One kept output for every case, as a tap reuses it: each case's shape
    // and samples replace the last one's, more or fewer channels alike.
    AudioChannels out;
    for (const Case& c : cases) {
        ASSERT_TRUE(AudioTap::deinterleave(data.data(), c.bytes, c.channels, out)) << c.what;
        ASSERT_EQ(out.size(), c.expectChannels) << c.what;
        for (std::size_t ch = 0; ch < out.size(); ++ch) {
            ASSERT_EQ(out[ch].size(), c.expectFrames) << c.what;
            for (std::size_t f = 0; f < c.expectFrames; ++f)
                ASSERT_EQ(out[ch][f], float(f * c.expectChannels + ch)) << c.what;
        }
    }
    EXPECT_FALSE(AudioTap::deinterleave(nullptr, 4096, 2, out));
    EXPECT_EQ(out.size(), 1u) << "a null buffer leaves the output alone";
}

TEST(AudioTap, UnreachableServerFailsAtOnceAndLeavesNothing)
{
    auto ctx = std::make_shared<PulseContext>(unreachableServer());
    AudioTap polled(ctx);
    polled.polled = true; // its own connection, to the same server
    EXPECT_FALSE(polled.start().has_value());
    EXPECT_FALSE(polled.isRunning());
    polled.pump();

    AudioTap tap(ctx);
    bool called = false;
    tap.onChannels = [&](AudioChannels) { called = true; };
    EXPECT_FALSE(tap.start().has_value());
    EXPECT_FALSE(tap.isRunning());
    EXPECT_TRUE(tap.sourceName().empty());
    tap.stop();
    tap.stop();
    EXPECT_FALSE(called);
}

// A server that takes the connection and never answers: start() does not
// wait for it. The capture starts at 48000 Hz (no sink rate is known) and
// simply delivers nothing, the owner's no-audio case.
TEST(AudioTap, SilentServerNeverHoldsUpStart)
{
    SilentServer server;
    ASSERT_FALSE(server.address().empty());
    auto ctx = std::make_shared<PulseContext>(server.address(), 300ms);
    AudioTap tap(ctx);
    std::atomic<int> calls{0};
    tap.onChannels = [&](AudioChannels) { ++calls; };
    const auto rate = tap.start();
    ASSERT_TRUE(rate.has_value()) << "start() waited for the server and gave up";
    EXPECT_EQ(*rate, 48000.0);
    EXPECT_TRUE(tap.isRunning());
    // Past the connection's deadline: still nothing, and nothing is left hanging.
    EXPECT_TRUE(zvtest::waitUntil([&] { return ctx->state() == PulseContext::State::failed; }, 3s));
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(tap.sourceName().empty());
    tap.stop();
    EXPECT_FALSE(tap.isRunning());
}

TEST(AudioTap, StopIsHarmlessWhenIdleAndTwice)
{
    AudioTap never;
    never.stop();
    never.stop();
    EXPECT_FALSE(never.isRunning());
}

// A −23 dBFS (peak) 1 kHz stereo sine played to the default sink arrives as
// two channels at the sink's rate with an RMS of 10^(−23/20)/√2.
TEST(AudioTap, CapturesTheDefaultSinkAtItsRate)
{
    ZV_REQUIRE_SERVICE("pulse");
    const QString sink = envString("ZV_OUTPUT_SINK", "zv_output");
    const int sinkRate = deviceRate(QStringLiteral("sinks"), sink);
    ASSERT_GT(sinkRate, 0);

    // Once the connection knows the default sink, capture runs at its rate.
    PulseContext::shared()->connectAsync([](bool) {});
    ASSERT_TRUE(zvtest::waitUntil([] { return PulseContext::shared()->knownDefaultSinkRate().has_value(); }, 5s));

    Collector got;
    AudioTap tap;
    QThread* mainThread = QCoreApplication::instance()->thread();
    tap.onChannels = [&](AudioChannels chs) { got.add(chs, QThread::currentThread() == mainThread); };
    const auto rate = tap.start();
    ASSERT_TRUE(rate.has_value());
    EXPECT_EQ(*rate, double(sinkRate));
    EXPECT_TRUE(tap.isRunning());
    ASSERT_TRUE(zvtest::waitUntil([&] { return !tap.sourceName().empty(); }, 5s));
    EXPECT_EQ(tap.sourceName(), (sink + QStringLiteral(".monitor")).toStdString());

    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    ASSERT_TRUE(playToSink(sink, sine(1000, amplitude, sinkRate, sinkRate * 2, 2), sinkRate, 2));
    ASSERT_TRUE(zvtest::waitUntil([&] { return got.channel(0).size() > std::size_t(sinkRate) * 2; }, 5s));
    tap.stop();
    const int callsAfterStop = got.callCount();

    EXPECT_FALSE(got.onMainThread);
    EXPECT_FALSE(got.unequal);
    ASSERT_EQ(got.channels.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        const auto active = activePart(got.channel(c), float(amplitude * 0.5));
        ASSERT_GT(active.size(), std::size_t(sinkRate)) << "channel " << c;
        // Leave the edges of the burst out of the measurement.
        const std::size_t edge = sinkRate / 10;
        const double r = rms(active.data() + edge, active.size() - 2 * edge);
        EXPECT_NEAR(dB(r), dB(amplitude / std::sqrt(2.0)), 0.1) << "channel " << c;
        const auto hz = zeroCrossingHz(active, sinkRate);
        ASSERT_TRUE(hz.has_value());
        EXPECT_NEAR(*hz, 1000.0, 0.5);
    }
    QThread::msleep(200);
    EXPECT_EQ(got.callCount(), callsAfterStop); // nothing arrives after stop()
    tap.stop();
}

// A connection that has not learned the sink's rate yet captures at 48000 Hz,
// and the samples really are at that rate: the server converts them.
TEST(AudioTap, UnknownSinkRateCapturesAt48k)
{
    ZV_REQUIRE_SERVICE("pulse");
    const QString sink = envString("ZV_OUTPUT_SINK", "zv_output");
    const int sinkRate = deviceRate(QStringLiteral("sinks"), sink);
    auto fresh = std::make_shared<PulseContext>();
    Collector got;
    AudioTap tap(fresh);
    tap.onChannels = [&](AudioChannels chs) { got.add(chs, false); };
    const auto rate = tap.start();
    ASSERT_TRUE(rate.has_value());
    EXPECT_EQ(*rate, 48000.0);
    ASSERT_TRUE(zvtest::waitUntil([&] { return !tap.sourceName().empty(); }, 5s));
    // The tone plays until half a second of it came back, however slowly
    // the player and this process run (measured between the gaps a starved
    // player leaves).
    QProcess player;
    startPlaying(player, sink, sine(1000, 0.3, sinkRate, std::size_t(sinkRate) * 30, 2), sinkRate, 2);
    ASSERT_TRUE(zvtest::waitUntil([&] { return steadyTone(got.channel(0), *rate).seconds > 0.5; }, 30s));
    player.kill();
    player.waitForFinished(3000);
    tap.stop();
    const Tone tone = steadyTone(got.channel(0), *rate);
    ASSERT_GT(tone.seconds, 0.5);
    EXPECT_NEAR(tone.hz, 1000.0, 1.0);
}

// On a connection that is already up, the first stream is still being
// created on the server when the second start drops it: it must not come up
// afterwards and stay.
TEST(AudioTap, SecondStartReplacesTheFirstCapture)
{
    ZV_REQUIRE_SERVICE("pulse");
    auto ctx = std::make_shared<PulseContext>();
    ctx->connectAsync([](bool) {});
    ASSERT_TRUE(zvtest::waitUntil([&] { return ctx->state() == PulseContext::State::ready; }, 5s));
    AudioTap tap(ctx);
    {
        // The server's answer to the first creation waits until both starts are made.
        const PulseContext::Lock hold(*ctx);
        ASSERT_TRUE(tap.start().has_value());
        ASSERT_TRUE(tap.start().has_value());
    }
    ASSERT_TRUE(zvtest::waitUntil([&] { return !tap.sourceName().empty(); }, 5s));
    EXPECT_TRUE(zvtest::waitUntil([] { return ourStreams("source-outputs") == 1; }, 3s))
        << ourStreams("source-outputs") << " captures";
    tap.stop();
    EXPECT_TRUE(zvtest::waitUntil([] { return ourStreams("source-outputs") == 0; }, 3s));
    tap.stop();
    EXPECT_FALSE(tap.isRunning());
}

// A polled tap hands samples on only inside pump(), on the caller's thread:
// what the server sends meanwhile waits for it, none lost.
TEST(AudioTap, PolledTapDeliversOnlyInPump)
{
    ZV_REQUIRE_SERVICE("pulse");
    const QString sink = envString("ZV_OUTPUT_SINK", "zv_output");
    const int sinkRate = deviceRate(QStringLiteral("sinks"), sink);
    const int outputsBefore = lineCount(pactl({"list", "short", "source-outputs"}));
    Collector got;
    AudioTap tap;
    tap.polled = true;
    QThread* mainThread = QCoreApplication::instance()->thread();
    tap.onChannels = [&](AudioChannels chs) { got.add(chs, QThread::currentThread() == mainThread); };
    const auto rate = tap.start();
    ASSERT_TRUE(rate.has_value());
    ASSERT_TRUE(zvtest::waitUntil([&] { return tap.pump(), !tap.sourceName().empty(); }, 5s));
    EXPECT_EQ(tap.sourceName(), (sink + QStringLiteral(".monitor")).toStdString());

    tap.pump();
    const int before = got.callCount();
    ASSERT_TRUE(playToSink(sink, sine(1000, 0.3, sinkRate, sinkRate, 2), sinkRate, 2));
    QThread::msleep(300);
    EXPECT_EQ(got.callCount(), before); // nothing without a pump
    ASSERT_TRUE(zvtest::waitUntil([&] { return tap.pump(), got.channel(0).size() > std::size_t(*rate); }, 5s));
    EXPECT_TRUE(got.onMainThread);
    EXPECT_FALSE(got.unequal);
    const auto active = activePart(got.channel(0), 0.15f);
    ASSERT_GT(active.size(), std::size_t(*rate) * 9 / 10); // the tone whole, none of it dropped
    const auto hz = zeroCrossingHz(active, *rate);
    ASSERT_TRUE(hz.has_value());
    EXPECT_NEAR(*hz, 1000.0, 1.0);

    tap.stop();
    const int afterStop = got.callCount();
    tap.pump();
    EXPECT_EQ(got.callCount(), afterStop);
    EXPECT_TRUE(zvtest::waitUntil(
        [&] { return lineCount(pactl({"list", "short", "source-outputs"})) == outputsBefore; }, 3s));
}

// Switching the default sink moves the capture to the new sink's monitor.
TEST(AudioTap, FollowsTheDefaultSink)
{
    ZV_REQUIRE_SERVICE("pulse");
    const QString output = envString("ZV_OUTPUT_SINK", "zv_output");
    const QString other = envString("ZV_MIC_SINK", "zv_mic");
    const int rate = deviceRate(QStringLiteral("sinks"), other);

    for (const bool polled : {false, true}) {
        SCOPED_TRACE(polled ? "polled" : "on the server's thread");
        Collector got;
        AudioTap tap;
        tap.polled = polled;
        tap.onChannels = [&](AudioChannels chs) { got.add(chs, false); };
        const auto recording = [&](const QString& s) {
            tap.pump();
            return tap.sourceName() == (s + QStringLiteral(".monitor")).toStdString();
        };
        const auto captureRate = tap.start();
        ASSERT_TRUE(captureRate.has_value());
        ASSERT_TRUE(zvtest::waitUntil([&] { return recording(output); }, 5s));

        pactl({"set-default-sink", other});
        const bool moved = zvtest::waitUntil([&] { return recording(other); }, 3s);
        if (moved) {
            playToSink(other, sine(500, 0.3, rate, rate, 2), rate, 2);
            tap.pump();
        }
        pactl({"set-default-sink", output});
        ASSERT_TRUE(moved);
        const auto active = activePart(got.channel(0), 0.15f);
        EXPECT_GT(active.size(), std::size_t(*captureRate) / 2);
        const auto hz = zeroCrossingHz(active, *captureRate);
        ASSERT_TRUE(hz.has_value());
        EXPECT_NEAR(*hz, 500.0, 1.0);

        EXPECT_TRUE(zvtest::waitUntil([&] { return recording(output); }, 3s));
    }
}
