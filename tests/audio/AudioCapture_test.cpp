// The audio modules' capture: both sources through the test's sound server,
// the stale-answer guard, and a server that is not there.

#include "MeasureTestSupport.h"
#include "audio/AudioCapture.h"
#include "audio/FakeMicAccess.h"
#include "platform/PulseContext.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

TEST(AudioCaptureTest, OnlyTheCurrentCapturesAnswerReachesTheOwner)
{
    FakeMicAccess access;
    // A null context with a fake access object: each microphone start here leaves a request in
    // access.pending instead of reaching a sound server, and the test answers those requests
    // itself through access.answer.
    AudioCapture capture(nullptr, &access);
    std::vector<std::pair<char, bool>> answers;
    // answerOf builds a callback that records which start it belongs to together with the began
    // flag, so the checks below can tell A's answer apart from B's.
    const auto answerOf = [&answers](char which) { return [&answers, which](bool began) { answers.push_back({which, began}); }; };

    EXPECT_EQ(capture.start(AudioCapture::Source::microphone, {}, answerOf('A')), AudioCapture::Start::waiting);
    EXPECT_EQ(capture.start(AudioCapture::Source::microphone, {}, answerOf('B')), AudioCapture::Start::waiting);
    ASSERT_EQ(access.pending.size(), 2u);
    access.answer(false);
    zvtest::waitUntil([&] { return !answers.empty(); }, 2s);
    // After the first answer arrives, spin a little longer so that a late answer meant for A would
    // have time to show up before the count is checked.
    measuretest::spin(50ms);
    // A was replaced before its answer came: only B's answer arrives.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::make_pair('B', false));

    // Stopped while waiting: the answer is dropped too.
    answers.clear();
    capture.start(AudioCapture::Source::microphone, {}, answerOf('C'));
    capture.stop();
    EXPECT_FALSE(capture.active());
    access.answer(true);
    measuretest::spin(100ms);
    EXPECT_TRUE(answers.empty());

    // Destroyed while waiting: nothing runs on the gone capture.
    {
        // The capture is destroyed at the end of this block while its request is still pending, so
        // answering afterwards must not call D's callback.
        AudioCapture gone(nullptr, &access);
        gone.start(AudioCapture::Source::microphone, {}, answerOf('D'));
    }
    access.answer(true);
    measuretest::spin(100ms);
    EXPECT_TRUE(answers.empty());
}

TEST(AudioCaptureTest, BothSourcesDeliverAndReportTheirRate)
{
    ZV_REQUIRE_SERVICE("pulse");
    // The same checks run for both sources: the system output comes up inside start(), while the
    // microphone first waits for its answer.
    for (const auto source : {AudioCapture::Source::systemOutput, AudioCapture::Source::microphone}) {
        SCOPED_TRACE(source == AudioCapture::Source::systemOutput ? "system output" : "microphone");
        AudioCapture capture;
        // channels is atomic because onChannels may run on a thread other than the test's.
        std::atomic<int> channels{0};
        double rate = 0;
        std::optional<bool> began;
        const auto start = capture.start(source,
                                         {.onChannels = [&](AudioChannels c) { channels = int(c.size()); },
                                          .onSampleRate = [&](double hz) { rate = hz; }},
                                         [&](bool b) { began = b; });
        if (source == AudioCapture::Source::systemOutput) {
            EXPECT_EQ(start, AudioCapture::Start::running);
            EXPECT_GT(rate, 0); // reported before start() returns
        } else {
            EXPECT_EQ(start, AudioCapture::Start::waiting);
            ASSERT_TRUE(zvtest::waitUntil([&] { return began.has_value(); }, 5s));
            EXPECT_TRUE(*began);
            EXPECT_GT(rate, 0);
        }
        EXPECT_EQ(capture.source(), source);
        // More than two deliveries shows the stream keeps flowing, rather than handing over a
        // single buffer.
        ASSERT_TRUE(zvtest::waitUntil([&] { return capture.deliveries() > 2; }, 5s));
        EXPECT_EQ(channels.load(), 2);

        capture.stop();
        // The count taken at stop() must stay the same over 200 ms, which shows no buffer is
        // delivered after stopping.
        const auto after = capture.deliveries();
        measuretest::spin(200ms);
        EXPECT_EQ(capture.deliveries(), after);
    }
}

TEST(AudioCaptureTest, NoServerMeansTheOutputFailsAndTheMicrophoneAnswersNo)
{
    // The context and the access share one address where nothing listens, so both sources meet the
    // same unreachable server.
    auto nowhere = std::make_shared<PulseContext>(audiotest::unreachableServer());
    PulseMicAccess access(nowhere);
    AudioCapture capture(nowhere, &access);
    bool rateReported = false;
    EXPECT_EQ(capture.start(AudioCapture::Source::systemOutput, {.onSampleRate = [&](double) { rateReported = true; }}),
              AudioCapture::Start::failed);
    EXPECT_FALSE(rateReported);

    std::optional<bool> began;
    // Unlike the output, the microphone does not fail inside start(): it answers false through its
    // callback, and nothing is delivered.
    capture.start(AudioCapture::Source::microphone, {}, [&](bool b) { began = b; });
    ASSERT_TRUE(zvtest::waitUntil([&] { return began.has_value(); }, 5s));
    EXPECT_FALSE(*began);
    EXPECT_EQ(capture.deliveries(), 0u);
}

} // namespace
