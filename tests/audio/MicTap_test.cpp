#include "audio/AudioAnalyzer.h"
#include "audio/MicTap.h"
#include "platform/MicAccess.h"
#include "platform/PulseContext.h"

#include "AudioTestSupport.h"
#include "FakeMicAccess.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

using namespace audiotest;
using namespace std::chrono_literals;

TEST(MicTap, DeliversChannelsAndBuffers)
{
    MicTap tap(nullptr, nullptr);
    int buffers = 0, channelCalls = 0;
    AudioPCMBuffer lastBuffer;
    AudioChannels lastChannels;
    tap.onBuffer = [&](const AudioPCMBuffer& b) {
        ++buffers;
        lastBuffer = b;
    };
    tap.onChannels = [&](AudioChannels chs) {
        ++channelCalls;
        lastChannels = std::move(chs);
    };
    const AudioFormat stereo{44100, 2, true};
    std::vector<float> data(2 * 2048);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = float(i);

    tap.deliver(data.data(), data.size() * sizeof(float), stereo);
    EXPECT_EQ(buffers, 1);
    EXPECT_EQ(lastBuffer.frameLength, 2048);
    EXPECT_EQ(lastBuffer.format.channelCount, 2);
    ASSERT_NE(lastBuffer.floatChannelData(1), nullptr);
    EXPECT_EQ(lastBuffer.floatChannelData(1)[3], 7.0f);
    EXPECT_EQ(lastBuffer.floatChannelData(2), nullptr);
    ASSERT_EQ(channelCalls, 1);
    ASSERT_EQ(lastChannels.size(), 2u);
    EXPECT_EQ(lastChannels[0].size(), 2048u);
    EXPECT_EQ(lastChannels[1].size(), 2048u);
    EXPECT_EQ(lastChannels[0][5], 10.0f);
    EXPECT_EQ(lastChannels[1][5], 11.0f);

    // A frame length of 0 reaches onBuffer only.
    tap.deliver(data.data(), 0, stereo);
    EXPECT_EQ(buffers, 2);
    EXPECT_EQ(lastBuffer.frameLength, 0);
    EXPECT_EQ(channelCalls, 1);

    // Without onBuffer the channels still arrive.
    tap.onBuffer = nullptr;
    tap.deliver(data.data(), 8 * sizeof(float), stereo);
    EXPECT_EQ(channelCalls, 2);
    EXPECT_EQ(lastChannels[0].size(), 4u);
}

TEST(MicTap, StopBeforeStartDoesNothing)
{
    MicTap tap;
    EXPECT_FALSE(tap.running());
    tap.stop();
    tap.stop();
    EXPECT_FALSE(tap.running());
}

TEST(MicTap, DeniedAccessCompletesFalseWithoutReportingARate)
{
    FakeMicAccess fake;
    auto ctx = std::make_shared<PulseContext>(unreachableServer());
    MicTap tap(ctx, &fake);
    bool rateReported = false;
    tap.onSampleRate = [&](double) { rateReported = true; };
    std::optional<bool> result;
    tap.start([&](bool ok) { result = ok; });
    ASSERT_EQ(fake.requests, 1);
    fake.answer(false);
    EXPECT_FALSE(result.has_value()); // completes on the main queue, not inside the answer
    ASSERT_TRUE(zvtest::waitUntil([&] { return result.has_value(); }, 2s));
    EXPECT_FALSE(*result);
    EXPECT_FALSE(rateReported);
    EXPECT_FALSE(tap.running());
}

TEST(MicTap, TapDroppedBeforeTheAnswerCompletesFalse)
{
    FakeMicAccess fake;
    std::optional<bool> result;
    bool rateReported = false;
    {
        MicTap tap(nullptr, &fake);
        tap.onSampleRate = [&](double) { rateReported = true; };
        tap.start([&](bool ok) { result = ok; });
    }
    fake.answer(true);
    ASSERT_TRUE(zvtest::waitUntil([&] { return result.has_value(); }, 2s));
    EXPECT_FALSE(*result);
    EXPECT_FALSE(rateReported);
}

TEST(MicTap, UnreachableServerCompletesFalseAtOnce)
{
    auto ctx = std::make_shared<PulseContext>(unreachableServer());
    PulseMicAccess access(ctx);
    MicTap tap(ctx, &access);
    bool rateReported = false;
    tap.onSampleRate = [&](double) { rateReported = true; };
    std::optional<bool> result;
    const auto t0 = std::chrono::steady_clock::now();
    tap.start([&](bool ok) { result = ok; });
    ASSERT_TRUE(zvtest::waitUntil([&] { return result.has_value(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s); // not the connection time-out
    EXPECT_FALSE(*result);
    EXPECT_FALSE(rateReported);
    EXPECT_FALSE(tap.running());
}

// Granted access but no server to record from: the capture cannot begin.
TEST(MicTap, GrantedAccessWithoutAServerCompletesFalse)
{
    FakeMicAccess fake;
    auto ctx = std::make_shared<PulseContext>(unreachableServer());
    MicTap tap(ctx, &fake);
    std::optional<bool> result;
    tap.start([&](bool ok) { result = ok; });
    fake.answer(true);
    ASSERT_TRUE(zvtest::waitUntil([&] { return result.has_value(); }, 5s));
    EXPECT_FALSE(*result);
    EXPECT_FALSE(tap.running());
}

// With access granted, a server that takes the connection and never answers
// does not hold up the main thread: the answer to the access request returns
// at once, and the capture completes false only when the connection's
// deadline passes.
TEST(MicTap, SilentServerNeverHoldsUpTheMainThread)
{
    SilentServer server;
    ASSERT_FALSE(server.address().empty());
    FakeMicAccess fake;
    auto ctx = std::make_shared<PulseContext>(server.address(), 500ms);
    MicTap tap(ctx, &fake);
    bool rateReported = false;
    tap.onSampleRate = [&](double) { rateReported = true; };
    std::optional<bool> result;
    tap.start([&](bool ok) { result = ok; });
    fake.answer(true);
    QCoreApplication::processEvents(); // runs the answer on the main thread
    EXPECT_FALSE(result.has_value()) << "the main thread waited for the sound server";
    ASSERT_TRUE(zvtest::waitUntil([&] { return result.has_value(); }, 5s));
    EXPECT_FALSE(*result);
    EXPECT_FALSE(rateReported);
    EXPECT_FALSE(tap.running());
}

// Stopped while its capture is still starting, on a connection that is
// already up (the stream is being created on the server): nothing records,
// the completion gets false, and no stream comes up afterwards.
TEST(MicTap, StopWhileStartingCompletesFalse)
{
    ZV_REQUIRE_SERVICE("pulse");
    FakeMicAccess fake;
    auto ctx = std::make_shared<PulseContext>();
    ctx->connectAsync([](bool) {});
    ASSERT_TRUE(zvtest::waitUntil([&] { return ctx->state() == PulseContext::State::ready; }, 5s));
    MicTap tap(ctx, &fake);
    // Holding the loop from the rate report on keeps the server's answer to
    // the stream's creation waiting until after stop().
    std::optional<PulseContext::Lock> hold;
    tap.onSampleRate = [&](double) { hold.emplace(*ctx); };
    std::optional<bool> result;
    tap.start([&](bool ok) { result = ok; });
    fake.answer(true);
    ASSERT_TRUE(zvtest::waitUntil([&] { return hold.has_value(); }, 5s));
    tap.stop();
    hold.reset();
    ASSERT_TRUE(zvtest::waitUntil([&] { return result.has_value(); }, 5s));
    EXPECT_FALSE(*result);
    EXPECT_FALSE(tap.running());
    zvtest::waitUntil([] { return false; }, 300ms);
    EXPECT_TRUE(zvtest::waitUntil([] { return ourStreams("source-outputs") == 0; }, 3s));
}

// A 440 Hz tone played into the microphone bus arrives on the tap, its rate
// reported on the main thread before the first buffer.
TEST(MicTap, CapturesTheDefaultSource)
{
    ZV_REQUIRE_SERVICE("pulse");
    const QString micSink = envString("ZV_MIC_SINK", "zv_mic");
    const int rate = deviceRate(QStringLiteral("sources"), micSink + QStringLiteral(".monitor"));
    ASSERT_GT(rate, 0);

    MicTap tap;
    std::atomic<double> reportedRate{0};
    std::atomic<bool> rateOnMain{false};
    std::atomic<bool> bufferBeforeRate{false};
    std::atomic<int> formatChannels{0};
    Collector got;
    QThread* mainThread = QCoreApplication::instance()->thread();
    tap.onSampleRate = [&](double r) {
        rateOnMain = QThread::currentThread() == mainThread;
        reportedRate = r;
    };
    tap.onFormat = [&](const AudioFormat& f) { formatChannels = f.channelCount; };
    tap.onChannels = [&](AudioChannels chs) {
        if (reportedRate.load() == 0)
            bufferBeforeRate = true;
        got.add(chs, QThread::currentThread() == mainThread);
    };
    std::optional<bool> result;
    tap.start([&](bool ok) { result = ok; });
    ASSERT_TRUE(zvtest::waitUntil([&] { return result.has_value(); }, 5s));
    ASSERT_TRUE(*result);
    EXPECT_TRUE(tap.running());
    EXPECT_EQ(reportedRate.load(), double(rate));
    EXPECT_TRUE(rateOnMain.load());
    EXPECT_EQ(formatChannels.load(), 2);

    ASSERT_TRUE(playToSink(micSink, sine(440, 0.25, rate, rate * 2, 2), rate, 2));
    ASSERT_TRUE(zvtest::waitUntil([&] { return got.channel(0).size() > std::size_t(rate) * 2; }, 5s));
    tap.stop();
    EXPECT_FALSE(tap.running());

    EXPECT_FALSE(bufferBeforeRate.load());
    EXPECT_FALSE(got.onMainThread);
    EXPECT_FALSE(got.unequal);
    ASSERT_EQ(got.channels.size(), 2u);
    const auto active = activePart(got.channel(1), 0.1f);
    ASSERT_GT(active.size(), std::size_t(rate));
    const auto hz = zeroCrossingHz(active, rate);
    ASSERT_TRUE(hz.has_value());
    EXPECT_NEAR(*hz, 440.0, 0.5);
    EXPECT_NEAR(dB(rms(active.data() + rate / 10, active.size() - rate / 5)), dB(0.25 / std::sqrt(2.0)), 0.1);

    // The analyser, fed through mono as the modules do, agrees.
    AudioAnalyzer analyzer;
    analyzer.sampleRate = reportedRate.load();
    analyzer.append(*mono({active, active}));
    EXPECT_DOUBLE_EQ(analyzer.chroma()[9], 1.0);

    // Fragments of about 2048 frames.
    std::size_t largest = 0;
    for (std::size_t n : got.bufferFrames)
        largest = std::max(largest, n);
    EXPECT_LE(largest, std::size_t(MicTap::bufferFrames));
    EXPECT_GE(largest, std::size_t(MicTap::bufferFrames) / 2);
}

// A pulled tap hands nothing on between pumps, however long the tone plays,
// and everything, on the pumping thread, once pumped, in pieces no larger
// than the fragment asked for. Stopping it leaves no recording behind.
TEST(MicTap, PulledCaptureDeliversOnlyInsidePump)
{
    ZV_REQUIRE_SERVICE("pulse");
    const QString micSink = envString("ZV_MIC_SINK", "zv_mic");
    const int rate = deviceRate(QStringLiteral("sources"), micSink + QStringLiteral(".monitor"));
    ASSERT_GT(rate, 0);

    MicTap tap;
    tap.pulled = true;
    tap.fragmentFrames = 4096;
    Collector got;
    QThread* mainThread = QCoreApplication::instance()->thread();
    std::atomic<bool> offMain{false};
    tap.onChannels = [&](AudioChannels chs) {
        offMain = offMain || QThread::currentThread() != mainThread;
        got.add(chs, true);
    };
    std::optional<bool> result;
    tap.start([&](bool ok) { result = ok; });
    ASSERT_TRUE(zvtest::waitUntil([&] { return result.has_value(); }, 5s));
    ASSERT_TRUE(*result);

    QProcess pacat;
    startPlaying(pacat, micSink, sine(440, 0.25, rate, rate * 3, 2), rate, 2);
    const int before = got.callCount();
    zvtest::waitUntil([] { return false; }, 600ms);
    EXPECT_EQ(got.callCount(), before) << "a delivery arrived without a pump";

    ASSERT_TRUE(zvtest::waitUntil(
        [&] {
            tap.pump();
            return activePart(got.channel(1), 0.1f).size() > std::size_t(rate);
        },
        5s));
    tap.stop();
    pacat.waitForFinished(10000);
    EXPECT_FALSE(offMain.load());
    const auto active = activePart(got.channel(1), 0.1f);
    const auto hz = zeroCrossingHz(active, rate);
    ASSERT_TRUE(hz.has_value());
    EXPECT_NEAR(*hz, 440.0, 0.5);
    std::size_t largest = 0;
    for (std::size_t n : got.bufferFrames)
        largest = std::max(largest, n);
    EXPECT_LE(largest, 4096u);
    EXPECT_TRUE(zvtest::waitUntil([] { return ourStreams("source-outputs") == 0; }, 3s));
}
