#include "platform/PulsePolledRecord.h"

#include "AudioTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace audiotest;
using namespace std::chrono_literals;

namespace {

// Pumps as a starting owner does until started answers, or for `limit`.
std::optional<bool> pumpForAnswer(PulsePolledRecord& record, std::optional<bool>& answer,
                                  std::chrono::milliseconds limit)
{
    zvtest::waitUntil(
        [&] {
            record.pump();
            return answer.has_value();
        },
        limit);
    return answer;
}

PulsePolledRecord::Options micOptions(std::string server = {})
{
    return {.server = std::move(server), .sampleRate = 48000, .channels = 2, .device = "@DEFAULT_SOURCE@"};
}

} // namespace

// No server, or one that never answers: the start is answered false from a
// pump (the silent one at its deadline, not before), and only once.
TEST(PulsePolledRecord, ServerThatCannotRecordAnswersFalseOnce)
{
    {
        PulsePolledRecord record;
        std::optional<bool> answer;
        int answers = 0;
        if (record.start(micOptions(unreachableServer()), {}, [&](bool ok) {
                answer = ok;
                ++answers;
            })) {
            EXPECT_EQ(pumpForAnswer(record, answer, 3s), std::optional<bool>(false));
            record.pump();
            EXPECT_EQ(answers, 1);
        }
        EXPECT_FALSE(record.recording());
    }

    SilentServer server;
    ASSERT_FALSE(server.address().empty());
    PulsePolledRecord record;
    std::optional<bool> answer;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(record.start(micOptions(server.address()), {}, [&](bool ok) { answer = ok; }, 400ms));
    EXPECT_EQ(pumpForAnswer(record, answer, 3s), std::optional<bool>(false));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 400ms);
    EXPECT_FALSE(record.recording());
}

// A real server: started says true once the stream records; stopped while
// it connects, no answer comes and nothing records.
TEST(PulsePolledRecord, StartIsAnsweredOnceRecordingAndNeverAfterStop)
{
    ZV_REQUIRE_SERVICE("pulse");
    {
        PulsePolledRecord record;
        std::optional<bool> answer;
        ASSERT_TRUE(record.start(micOptions(), {}, [&](bool ok) { answer = ok; }));
        EXPECT_EQ(pumpForAnswer(record, answer, 5s), std::optional<bool>(true));
        EXPECT_TRUE(record.recording());
        EXPECT_EQ(ourStreams("source-outputs"), 1);
    }
    EXPECT_TRUE(zvtest::waitUntil([] { return ourStreams("source-outputs") == 0; }, 3s));

    // No pump between start and stop: one pump can finish the whole handshake
    // with a quick server. Pumping on past the deadline shows no late answer.
    PulsePolledRecord record;
    bool answered = false;
    ASSERT_TRUE(record.start(micOptions(), {}, [&](bool) { answered = true; }, 200ms));
    record.stop();
    const auto until = std::chrono::steady_clock::now() + 400ms;
    while (std::chrono::steady_clock::now() < until) {
        record.pump();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(answered);
    EXPECT_TRUE(zvtest::waitUntil([] { return ourStreams("source-outputs") == 0; }, 3s));
}
