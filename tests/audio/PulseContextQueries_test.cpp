/*
 * Runs PulseContext's sink, source and default-sink queries against the test's sound server. The
 * answers are compared with the rates pactl reports, and the same queries are checked to return
 * nothing when no server can be reached.
 */
#include "platform/PulseContext.h"

#include "AudioTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace audiotest;

// Sink and source look-ups share one query path; only a sink names a monitor.
TEST(PulseContextQueries, SinkSourceAndDefaultSink)
{
    ZV_REQUIRE_SERVICE("pulse");
    const std::string sink = envString("ZV_OUTPUT_SINK", "zv_output").toStdString();
    const std::string monitor = sink + ".monitor";
    PulseContext ctx;
    // The queries below need a connection first; connect() waits for it.
    ASSERT_TRUE(ctx.connect());

    const auto sinkInfo = ctx.sinkInfo(sink);
    ASSERT_TRUE(sinkInfo.has_value());
    EXPECT_EQ(sinkInfo->name, sink);
    EXPECT_EQ(sinkInfo->monitorSourceName, monitor);
    // The rate must agree with what pactl lists for the same sink.
    EXPECT_EQ(sinkInfo->sampleRate, deviceRate(QStringLiteral("sinks"), QString::fromStdString(sink)));
    EXPECT_GE(sinkInfo->channels, 1);

    const auto sourceInfo = ctx.sourceInfo(monitor);
    ASSERT_TRUE(sourceInfo.has_value());
    EXPECT_EQ(sourceInfo->name, monitor);
    EXPECT_EQ(sourceInfo->monitorSourceName, "");
    EXPECT_EQ(sourceInfo->sampleRate, deviceRate(QStringLiteral("sources"), QString::fromStdString(monitor)));
    // A sink's monitor source has the same channel count as the sink.
    EXPECT_EQ(sourceInfo->channels, sinkInfo->channels);

    // A name of the other kind, or none at all, is not found.
    EXPECT_FALSE(ctx.sinkInfo(monitor).has_value());
    EXPECT_FALSE(ctx.sourceInfo("zv_no_such_device").has_value());

    // The run's environment makes the test output sink the default one.
    EXPECT_EQ(ctx.defaultSinkName(), std::optional<std::string>(sink));
}

TEST(PulseContextQueries, NothingWithoutAServer)
{
    // With the connection timing out after 500 ms, every query returns an empty optional.
    PulseContext ctx(unreachableServer());
    EXPECT_FALSE(ctx.connect(std::chrono::milliseconds(500)));
    EXPECT_FALSE(ctx.sinkInfo("zv_output").has_value());
    EXPECT_FALSE(ctx.sourceInfo("zv_output.monitor").has_value());
    EXPECT_FALSE(ctx.defaultSinkName().has_value());
}
