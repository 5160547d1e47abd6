#include "audio/AudioTap.h"
#include "platform/SystemSound.h"

#include "TestSupport.h"
#include "audio/AudioTestSupport.h"

#include <gtest/gtest.h>

using namespace audiotest;
using namespace std::chrono_literals;

// The theme's alert sound reaches the default sink; a name the theme does
// not have plays nothing and fails quietly.
TEST(SystemSound, ThemeSoundPlaysOnTheDefaultSink)
{
    ZV_REQUIRE_SERVICE("pulse");
    Collector got;
    AudioTap tap;
    tap.onChannels = [&](AudioChannels chs) { got.add(chs, false); };
    const auto rate = tap.start();
    ASSERT_TRUE(rate.has_value());

    EXPECT_FALSE(SystemSound::playNow("zorvat-no-such-sound-anywhere"));
    ASSERT_TRUE(SystemSound::playNow("message-new-instant"));
    ASSERT_TRUE(zvtest::waitUntil([&] { return activePart(got.channel(0), 0.01f).size() > std::size_t(*rate / 10); }, 5s));
    tap.stop();
}
