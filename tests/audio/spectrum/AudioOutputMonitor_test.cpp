// The applications playing audio: the tracker's 15-second memory and its
// order, process ids read from stream properties, resolving streams to names
// and icons, and real streams played into the test's sound server (a named
// player appears with its process id and goes; a stream whose process id is
// not a number is left out).

#include "audio/spectrum/AudioOutputMonitor.h"
#include "TestSupport.h"
#include "audio/MeasureTestSupport.h"
#include "platform/PulseSinkInputs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Entry = AudioOutputTracker::Entry;
using Flat = std::vector<std::tuple<std::int64_t, bool, double>>;

Flat flat(const std::vector<Entry>& entries)
{
    Flat out;
    for (const Entry& e : entries)
        out.emplace_back(e.pid, e.isActive, e.lastActiveAt);
    return out;
}

TEST(AudioOutputTracker, KeptForLessThanFifteenSecondsAfterLastHeard)
{
    // 10 last heard at 100, 20 at 101, 30 playing at 102.
    const auto fresh = [] {
        AudioOutputTracker t;
        t.update({10, 20}, 100.0);
        t.update({20}, 101.0);
        t.update({30}, 102.0);
        return t;
    };
    EXPECT_EQ(flat(fresh().entries(102.0)), (Flat{{30, true, 102.0}, {20, false, 101.0}, {10, false, 100.0}}));

    struct Case {
        double now;
        std::vector<std::int64_t> listed;
    } cases[] = {
        {114.9, {20, 10}},     // 10 last heard 14.9 s ago: still listed
        {115.0, {20}},         // 15.0 s ago: gone
        {115.9, {20}},
        {116.0, {}},
    };
    for (const Case& c : cases) {
        // entries() alone applies the test too, and update() forgets for good.
        AudioOutputTracker t = fresh();
        std::vector<std::int64_t> before;
        for (const Entry& e : t.entries(c.now))
            if (e.pid != 30)
                before.push_back(e.pid);
        EXPECT_EQ(before, c.listed) << "entries at " << c.now;
        t.update({30}, c.now);
        std::vector<std::int64_t> after;
        for (const Entry& e : t.entries(c.now))
            after.push_back(e.pid);
        std::vector<std::int64_t> expected{30};
        expected.insert(expected.end(), c.listed.begin(), c.listed.end());
        EXPECT_EQ(after, expected) << "update at " << c.now;
        t.update({}, c.now + 15.0); // 30 last heard exactly 15 s before
        EXPECT_TRUE(t.empty()) << c.now;
    }
}

TEST(AudioOutputTracker, PlayingAgainMovesBackUpAndTiesGoByProcessId)
{
    AudioOutputTracker t;
    t.update({7, 8}, 200.0);
    t.update({}, 205.0);
    EXPECT_EQ(flat(t.entries(205.0)), (Flat{{7, false, 200.0}, {8, false, 200.0}}));
    t.update({8}, 210.0);
    EXPECT_EQ(flat(t.entries(210.0)), (Flat{{8, true, 210.0}, {7, false, 200.0}}));
    t.update({9, 3, 5}, 211.0);
    EXPECT_EQ(flat(t.entries(211.0)),
              (Flat{{3, true, 211.0}, {5, true, 211.0}, {9, true, 211.0}, {8, false, 210.0}, {7, false, 200.0}}));
}

TEST(PulseSinkInputs, ProcessIdsAreWholePositiveNumbers)
{
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"4321", 4321}, {"1", 1}, {"007", 7}, {"2147483647", 2147483647},
        {"0", std::nullopt}, {"000", std::nullopt}, {"-5", std::nullopt}, {"+5", std::nullopt},
        {" 5", std::nullopt}, {"5 ", std::nullopt}, {"5\n", std::nullopt}, {"1e3", std::nullopt},
        {"12/../1", std::nullopt}, {"self", std::nullopt}, {"", std::nullopt},
        {"2147483648", std::nullopt}, {"184467440737095516161", std::nullopt},
    };
    for (const auto& [text, pid] : cases)
        EXPECT_EQ(PulseSinkInputs::parsePid(text), pid) << '"' << text << '"';
    EXPECT_EQ(PulseSinkInputs::parsePid(nullptr), std::nullopt);
}

class MonitorTest : public ::testing::Test {
protected:
    std::vector<PulseSinkInputs::Stream> streams;
    QTemporaryDir proc; // a /proc of the test's own
    AudioOutputMonitor monitor{{
        .streams = [this] { return streams; },
        .follow = [] {},
        .desktopEntry =
            [](const QString& program) -> std::optional<DesktopEntries::App> {
                if (program == QLatin1String("rhythmbox"))
                    return DesktopEntries::App{QStringLiteral("Rhythmbox"), QString(), QString()};
                return std::nullopt;
            },
        .procRoot = proc.path(),
    }};
    std::vector<AudioAppRow> rows;
    int updates = 0;

    void SetUp() override
    {
        monitor.onUpdate = [this](std::vector<AudioAppRow> r) {
            rows = std::move(r);
            ++updates;
        };
    }
    QStringList shown() const
    {
        QStringList out;
        for (const AudioAppRow& r : rows)
            out << QStringLiteral("%1 %2 %3").arg(r.id).arg(r.name).arg(r.isActive ? "playing" : "stopped");
        return out;
    }
};

TEST_F(MonitorTest, StreamsBecomeRowsNamedAsTheServerOrTheDesktopSays)
{
    monitor.poll(10);
    EXPECT_EQ(updates, 1); // nothing plays: an empty list all the same
    EXPECT_TRUE(rows.empty());

    // A program found only through /proc.
    ASSERT_TRUE(QDir(proc.path()).mkpath("600"));
    ASSERT_TRUE(QFile::link("/usr/bin/rhythmbox", proc.filePath("600/exe")));
    streams = {
        {.pid = 100, .name = QStringLiteral("<b>Web\nBrowser</b>\t"), .iconName = QStringLiteral("../../etc/x")},
        {.pid = 200, .binary = QStringLiteral("/usr/bin/rhythmbox")}, // named by its desktop entry
        {.pid = 300, .name = QStringLiteral("Paused"), .corked = true},
        {.pid = 400, .binary = QStringLiteral("/opt/tool/player")}, // no entry: the program's name
        {.pid = 500},                                                // nothing to name it by: no row
        {.pid = 600},
        {.pid = 100, .name = QStringLiteral("Web Browser helper"), .corked = true}, // the later name wins
    };
    monitor.poll(11);
    EXPECT_EQ(shown(), (QStringList{"100 Web Browser helper playing", "200 Rhythmbox playing", "400 player playing",
                                    "600 Rhythmbox playing"}));
    EXPECT_TRUE(rows[0].icon.isNull()); // an icon name that is a path is not followed

    // One line of plain text, whatever the server sends.
    streams = {{.pid = 700, .name = QStringLiteral("  <b>Web\nBrowser</b>\x01\t")}};
    monitor.poll(12);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].name, QStringLiteral("<b>Web Browser</b>"));
}

TEST_F(MonitorTest, StoppedApplicationsStayDimmedForFifteenSeconds)
{
    streams = {{.pid = 1, .name = QStringLiteral("A")}, {.pid = 2, .name = QStringLiteral("B")}};
    monitor.poll(100);
    streams = {{.pid = 2, .name = QStringLiteral("B")}, {.pid = 1, .name = QStringLiteral("A"), .corked = true}};
    monitor.poll(101);
    EXPECT_EQ(shown(), (QStringList{"2 B playing", "1 A stopped"}));
    EXPECT_EQ(rows[1].lastActiveAt, 100);

    // Its stream gone, a process keeps its name for as long as it is listed.
    streams.clear();
    monitor.poll(114.9);
    EXPECT_EQ(shown(), (QStringList{"2 B stopped", "1 A stopped"}));
    monitor.poll(115.0);
    EXPECT_EQ(shown(), (QStringList{"2 B stopped"}));
    monitor.poll(116.0);
    EXPECT_TRUE(rows.empty());

    // Without a listener the tracker still follows, and nothing is resolved.
    monitor.onUpdate = nullptr;
    streams = {{.pid = 42, .name = QStringLiteral("x")}};
    monitor.poll(120);
    EXPECT_FALSE(monitor.tracker().empty());
    EXPECT_EQ(updates, 5);
}

// Plays a few seconds of quiet tone into the test's output with extra stream properties.
class SinkInputsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZV_REQUIRE_SERVICE("pulse");
        ASSERT_TRUE(dir.isValid());
        wav = dir.filePath("tone.wav");
        ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "48000", "-c", "1", wav, "synth", "2", "sine", "440", "vol", "0.01"}), 0);
    }
    void play(QProcess& p, const QStringList& properties)
    {
        QStringList args{QStringLiteral("--device=") + measuretest::outputSink()};
        for (const QString& prop : properties)
            args << QStringLiteral("--property=") + prop;
        args << wav;
        p.start(QStringLiteral("paplay"), args);
        ASSERT_TRUE(p.waitForStarted(5000));
    }
    static std::optional<PulseSinkInputs::Stream> named(const PulseSinkInputs& inputs, const QString& name)
    {
        for (const PulseSinkInputs::Stream& s : inputs.streams())
            if (s.name == name)
                return s;
        return std::nullopt;
    }

    // The sound server's own account of its streams.
    static bool serverLists(const QString& name)
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        return pactl.waitForFinished(5000) &&
               QString::fromUtf8(pactl.readAllStandardOutput()).contains(QStringLiteral("application.name = \"%1\"").arg(name));
    }

    QTemporaryDir dir;
    QString wav;
};

TEST_F(SinkInputsTest, ANamedPlayerAppearsWithItsProcessAndGoes)
{
    PulseSinkInputs inputs;
    inputs.start();
    ASSERT_TRUE(zvtest::waitUntil([&] { return inputs.following(); }, 5s));

    QProcess player;
    play(player, {QStringLiteral("application.name=ZorVat Test Player"), QStringLiteral("application.icon_name=audio-x-generic")});
    ASSERT_TRUE(zvtest::waitUntil([&] { return named(inputs, "ZorVat Test Player").has_value(); }, 5s));
    const PulseSinkInputs::Stream stream = *named(inputs, "ZorVat Test Player");
    EXPECT_EQ(stream.pid, player.processId());
    EXPECT_EQ(stream.iconName, QStringLiteral("audio-x-generic"));
    EXPECT_FALSE(stream.corked);

    // The monitor lists it as playing, under that name.
    AudioOutputMonitor monitor;
    std::vector<AudioAppRow> rows;
    monitor.onUpdate = [&](std::vector<AudioAppRow> r) { rows = std::move(r); };
    const auto listed = [&](bool playing) {
        return std::any_of(rows.begin(), rows.end(), [&](const AudioAppRow& r) {
            return r.id == player.processId() && r.name == QLatin1String("ZorVat Test Player") && r.isActive == playing;
        });
    };
    ASSERT_TRUE(zvtest::waitUntil([&] { monitor.poll(1); return listed(true); }, 5s));

    // It ends: gone from the server's list, kept by the monitor as stopped.
    const qint64 pid = player.processId();
    ASSERT_TRUE(player.waitForFinished(10000));
    EXPECT_TRUE(zvtest::waitUntil([&] { return !named(inputs, "ZorVat Test Player"); }, 5s));
    monitor.poll(2);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const AudioAppRow& r) { return r.id == pid && !r.isActive; }));
    monitor.poll(16);
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const AudioAppRow& r) { return r.id == pid; }));
}

TEST_F(SinkInputsTest, AStreamWithABadProcessIdIsLeftOut)
{
    PulseSinkInputs inputs;
    inputs.start();
    ASSERT_TRUE(zvtest::waitUntil([&] { return inputs.following(); }, 5s));
    QProcess bad, good;
    play(bad, {QStringLiteral("application.name=Bad Pid"), QStringLiteral("application.process.id=12/../1")});
    // The server plays it; it announced it before the good one, which is started only now.
    ASSERT_TRUE(zvtest::waitUntil([&] { return serverLists("Bad Pid"); }, 5s));
    play(good, {QStringLiteral("application.name=Good Pid")});
    ASSERT_TRUE(zvtest::waitUntil([&] { return named(inputs, "Good Pid").has_value(); }, 5s));
    EXPECT_FALSE(named(inputs, "Bad Pid"));
    bad.waitForFinished(10000);
    good.waitForFinished(10000);
}

} // namespace
