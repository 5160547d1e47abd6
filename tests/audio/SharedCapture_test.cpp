// One record stream per source for the whole application: every audio module
// and combined segment on the same source shares it, each still fed at its
// own pace; one stopping leaves the others fed, and a sound server that
// restarts brings every one back. The stream delivers as often as its
// freshest consumer asks.

// Before any Qt header, which makes "signals" a keyword.
#include "audio/Signals.h"
namespace synth = signals;

#include "audio/spectrum/AudioSpectrumModule.h"
#include "audio/AudioTap.h"
#include "audio/MicTap.h"
#include "audio/MeasureTestSupport.h"
#include "audio/hum/HumModule.h"
#include "audio/hum/HumSettings.h"
#include "audio/levels/LevelsModule.h"
#include "audio/levels/LevelsSettings.h"
#include "audio/musician/MusicianModule.h"
#include "audio/musician/MusicianSettings.h"
#include "audio/soundrec/SoundRecognitionModule.h"
#include "audio/soundrec/SoundRecognitionSettings.h"
#include "audio/spectrum/AudioSpectrumSettings.h"
#include "combined/CombinedModule.h"
#include "combined/CombinedSettings.h"
#include "platform/PulseContext.h"
#include "platform/PulseSharedRecord.h"
#include "platform/UserDefaults.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

using namespace audiotest;
using namespace std::chrono_literals;

namespace {

// This process's record streams on the server, by the source they record.
std::map<QString, int> streamsBySource(const QString& server = {})
{
    QStringList args;
    if (!server.isEmpty())
        args << QStringLiteral("--server=") + server;
    const QString sources = pactl(args + QStringList{"list", "short", "sources"});
    std::map<QString, QString> names; // index -> name
    for (const QString& line : sources.split('\n')) {
        const auto cols = line.split('\t');
        if (cols.size() >= 2)
            names[cols[0]] = cols[1];
    }
    // Long listing: each output's source index and owning process.
    std::map<QString, int> count;
    QString source;
    const QString mine = QStringLiteral("application.process.id = \"%1\"").arg(::getpid());
    for (const QString& raw : pactl(args + QStringList{"list", "source-outputs"}).split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Source Output #")))
            source.clear();
        else if (line.startsWith(QLatin1String("Source: ")))
            source = names[line.mid(8)];
        else if (line == mine)
            ++count[source];
    }
    return count;
}

int streamCount(const std::map<QString, int>& bySource)
{
    int n = 0;
    for (const auto& [source, count] : bySource)
        n += count;
    return n;
}

// Every module's deliveries move on from what `since` saw.
bool allFedSince(const std::vector<AudioModule*>& modules, std::vector<std::uint64_t>& since)
{
    bool all = true;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const std::uint64_t now = modules[i]->capture().deliveries();
        if (now <= since[i] + 2)
            all = false;
    }
    return all;
}

std::vector<std::uint64_t> deliveries(const std::vector<AudioModule*>& modules)
{
    std::vector<std::uint64_t> out;
    for (AudioModule* m : modules)
        out.push_back(m->capture().deliveries());
    return out;
}

// A pulled consumer of a shared record that keeps every block it is handed.
struct BlockReader {
    std::shared_ptr<PulseSharedRecord> record;
    int id = 0;
    std::vector<std::vector<float>> blocks;

    bool join(std::shared_ptr<PulseSharedRecord> shared, int fragment)
    {
        record = std::move(shared);
        id = record->join({.fragmentFrames = fragment,
                           .pulled = true,
                           .onData =
                               [this](const float* data, std::size_t bytes, int) {
                                   blocks.emplace_back(data, data + bytes / sizeof(float));
                               }},
                          {.sampleRate = 48000, .channels = 2}, nullptr);
        return id != 0;
    }
    void pump() { record->pump(id); }
    void leave()
    {
        if (id != 0)
            record->leave(id);
        id = 0;
    }
    ~BlockReader() { leave(); }
};

// A pushed consumer that counts the frames the stream delivers.
struct FrameCount {
    std::shared_ptr<PulseSharedRecord> record;
    int id = 0;
    std::atomic<std::uint64_t> frames{0};

    bool join(std::shared_ptr<PulseSharedRecord> shared, int fragment)
    {
        record = std::move(shared);
        id = record->join({.fragmentFrames = fragment,
                           .onData = [this](const float*, std::size_t bytes,
                                            int channels) { frames += bytes / sizeof(float) / std::size_t(channels); }},
                          {.sampleRate = 48000, .channels = 2}, nullptr);
        return id != 0;
    }
    // Waits until `more` frames came in, without returning to the event loop.
    bool waitFor(std::uint64_t more) const
    {
        const std::uint64_t goal = frames + more;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (frames < goal) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    ~FrameCount()
    {
        if (id != 0)
            record->leave(id);
    }
};

// Whether b's blocks from `from` on are, one after another, blocks of a.
::testing::AssertionResult blocksOf(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b,
                                    std::size_t from = 0)
{
    if (from >= b.size())
        return ::testing::AssertionFailure() << "no blocks to look for";
    const auto at = std::find(a.begin(), a.end(), b[from]);
    if (at == a.end())
        return ::testing::AssertionFailure() << "block " << from << " of " << b.size() << " is none of the other's";
    for (std::size_t i = from, j = std::size_t(at - a.begin()); i < b.size() && j < a.size(); ++i, ++j)
        if (b[i] != a[j])
            return ::testing::AssertionFailure() << "block " << i << " differs from the other's " << j;
    return ::testing::AssertionSuccess();
}

// One turn of the event loop, then the readers pump in the order given.
void turn(std::initializer_list<BlockReader*> readers)
{
    QCoreApplication::processEvents();
    for (BlockReader* r : readers)
        r->pump();
}


class SharedCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZV_REQUIRE_SERVICE("pulse");
        levels = std::make_unique<LevelsSettings>(*env.defaults);
        musician = std::make_unique<MusicianSettings>(*env.defaults);
        spectrum = std::make_unique<AudioSpectrumSettings>(*env.defaults);
        hum = std::make_unique<HumSettings>(*env.defaults);
        recognition = std::make_unique<SoundRecognitionSettings>(*env.defaults);
        levels->setMode(LevelsMode::lufs);        // the system output
        musician->setMode(MusicianMode::tuner);   // the microphone
        spectrum->setInputEnabled(true);          // both
    }

    // Every audio module on its own, on `pulse`, started embedded.
    void startModules(std::shared_ptr<PulseContext> pulse)
    {
        spectrumModule = own(std::make_unique<AudioSpectrumModule>(
            AudioSpectrumModule::Dependencies{.settings = spectrum.get(), .pulse = pulse}));
        own(std::make_unique<LevelsModule>(LevelsModule::Dependencies{.settings = levels.get(), .pulse = pulse}));
        own(std::make_unique<MusicianModule>(
            MusicianModule::Dependencies{.settings = musician.get(), .pulse = pulse}));
        own(std::make_unique<HumModule>(HumModule::Dependencies{.settings = hum.get(), .pulse = pulse}));
        own(std::make_unique<SoundRecognitionModule>(SoundRecognitionModule::Dependencies{
            .settings = recognition.get(), .pulse = pulse, .notify = [](const QString&, const QString&) {},
            .playSound = [] {}}));
        for (AudioModule* m : modules)
            m->startEmbedded();
    }

    template <class Module>
    Module* own(std::unique_ptr<Module> m)
    {
        Module* module = m.get();
        modules.push_back(module);
        owned.push_back(std::move(m));
        return module;
    }

    void TearDown() override
    {
        combined.reset();
        for (auto& m : owned)
            m->stop();
        owned.clear();
    }

    measuretest::Env env;
    std::unique_ptr<LevelsSettings> levels;
    std::unique_ptr<MusicianSettings> musician;
    std::unique_ptr<AudioSpectrumSettings> spectrum;
    std::unique_ptr<HumSettings> hum;
    std::unique_ptr<SoundRecognitionSettings> recognition;
    std::vector<std::unique_ptr<StatusItemModule>> owned; // in the order of modules
    std::vector<AudioModule*> modules; // those above, then the combined item's audio segments
    AudioSpectrumModule* spectrumModule = nullptr;
    std::unique_ptr<CombinedSettings> combinedSettings;
    std::unique_ptr<CombinedModule> combined;
};

TEST_F(SharedCaptureTest, EveryModuleAndCombinedSegmentShareOneStreamPerSource)
{
    startModules(nullptr);
    combinedSettings = std::make_unique<CombinedSettings>(UserDefaults::standard());
    const QStringList audioIds{"audio", "levels", "musician", "hum"};
    QStringList order = audioIds;
    for (const auto& e : CombinedSettings::available())
        if (!order.contains(e.id))
            order << e.id;
    combinedSettings->setOrder(order);
    combinedSettings->setEnabled(QSet<QString>(audioIds.begin(), audioIds.end()));
    combined = std::make_unique<CombinedModule>(*combinedSettings, CombinedModule::catalog());
    combined->start();
    ASSERT_EQ(combined->segments().size(), std::size_t(audioIds.size()));
    for (const auto& segment : combined->segments())
        modules.push_back(dynamic_cast<AudioModule*>(segment.module.get()));
    for (AudioModule* m : modules)
        ASSERT_NE(m, nullptr);

    const int rate = deviceRate(QStringLiteral("sinks"), measuretest::outputSink());
    measuretest::Player music(measuretest::outputSink(), sine(440, 0.1, rate, 40 * rate, 2), rate, 2);
    measuretest::Player tone(measuretest::micSink(), sine(220, 0.1, rate, 40 * rate, 2), rate, 2);

    // Each consumer is fed, at its own pace.
    std::vector<std::uint64_t> start(modules.size(), 0);
    ASSERT_TRUE(zvtest::waitUntil([&] { return allFedSince(modules, start); }, 10s));
    const std::map<QString, int> expected{{measuretest::outputSink() + ".monitor", 1},
                                          {measuretest::micSink() + ".monitor", 1}};
    EXPECT_TRUE(zvtest::waitUntil([&] { return streamsBySource() == expected; }, 3s))
        << streamCount(streamsBySource()) << " record streams";
    // The spectrum's input row hears the microphone through the same stream.
    EXPECT_TRUE(zvtest::waitUntil([&] { return spectrumModule->analysis(2).hasReceivedAudio(); }, 5s));

    // One consumer of each source stops: the others stay fed, on the same two streams.
    owned[1]->stop(); // levels: the system output
    owned[2]->stop(); // the tuner: the microphone
    std::vector<AudioModule*> rest;
    for (AudioModule* m : modules)
        if (m != modules[1] && m != modules[2])
            rest.push_back(m);
    std::vector<std::uint64_t> before = deliveries(rest);
    EXPECT_TRUE(zvtest::waitUntil([&] { return allFedSince(rest, before); }, 10s));
    EXPECT_EQ(streamsBySource(), expected);

    // The last one of each goes: no stream left.
    combined->stop();
    for (auto& m : owned)
        m->stop();
    EXPECT_TRUE(zvtest::waitUntil([] { return ourStreams("source-outputs") == 0; }, 3s));
}

TEST_F(SharedCaptureTest, RestartedServerBringsEveryConsumerBack)
{
    measuretest::PrivateServer server;
    ASSERT_TRUE(server.start());
    auto pulse = std::make_shared<PulseContext>(server.address().toStdString());
    startModules(pulse);
    std::vector<std::uint64_t> start(modules.size(), 0);
    // The private server's null sink plays silence: every delivery counts.
    ASSERT_TRUE(zvtest::waitUntil([&] { return allFedSince(modules, start); }, 10s));
    EXPECT_TRUE(zvtest::waitUntil([&] { return streamCount(streamsBySource(server.address())) == 2; }, 3s));

    server.stop();
    measuretest::spin(500ms);
    ASSERT_TRUE(server.start());
    // Each capture starts again on its own once it hears nothing; the first
    // to do so opens the stream anew, and it feeds every one.
    std::vector<std::uint64_t> none(modules.size(), 0);
    EXPECT_TRUE(zvtest::waitUntil(
        [&] {
            std::vector<std::uint64_t> now = deliveries(modules);
            measuretest::spin(300ms);
            return allFedSince(modules, now);
        },
        20s));
    EXPECT_TRUE(zvtest::waitUntil([&] { return streamCount(streamsBySource(server.address())) == 2; }, 3s))
        << streamCount(streamsBySource(server.address())) << " record streams";
    for (AudioModule* m : modules)
        EXPECT_FALSE(m->hardUnavailable());
}

// A combined spectrum segment switched on seconds after its module, on music
// in which every band moves every frame: on every tick the two show the same
// bands, and each block's spectrum is computed once for both.
TEST_F(SharedCaptureTest, LateSegmentShowsItsModulesBandsOnEveryTick)
{
    spectrum->setInputEnabled(false);
    spectrum->setAutoGain(false); // each item's gain would follow its own history
    spectrum->setBandCount(24);
    spectrum->setGainDb(-12); // the music's loudest bands stay below the top
    const int rate = deviceRate(QStringLiteral("sinks"), measuretest::outputSink());
    // Other notes on each side, so that the channels' spectra differ too.
    const auto frames = std::size_t(40 * rate);
    measuretest::Player music(measuretest::outputSink(),
                              synth::interleaved({synth::plucked(rate, frames, 7), synth::plucked(rate, frames, 8)}),
                              rate, 2);
    auto* module =
        own(std::make_unique<AudioSpectrumModule>(AudioSpectrumModule::Dependencies{.settings = spectrum.get()}));
    module->startEmbedded();
    ASSERT_TRUE(zvtest::waitUntil([&] { return module->capture().deliveries() > 48; }, 10s)); // two seconds

    combinedSettings = std::make_unique<CombinedSettings>(UserDefaults::standard());
    combinedSettings->setOrder({QStringLiteral("audio")});
    combinedSettings->setEnabled({QStringLiteral("audio")});
    AudioSpectrumSettings* settings = spectrum.get();
    combined = std::make_unique<CombinedModule>(
        *combinedSettings, std::vector<CombinedModule::CatalogRow>{
                               {QStringLiteral("audio"), QStringLiteral("Audio Spectrum"), [settings] {
                                    return std::make_unique<AudioSpectrumModule>(
                                        AudioSpectrumModule::Dependencies{.settings = settings});
                                }}});
    combined->start();
    ASSERT_EQ(combined->segments().size(), 1u);
    auto* segment = dynamic_cast<AudioSpectrumModule*>(combined->segments()[0].module.get());
    ASSERT_NE(segment, nullptr);
    // Until the segment holds a whole transform of its own (fragments of 2048 frames).
    const auto blocksPerTransform = std::uint64_t(SpectrumFrame::fftSize(24) / 2048);
    ASSERT_TRUE(zvtest::waitUntil([&] { return segment->capture().deliveries() > blocksPerTransform + 2; }, 5s));

    const std::uint64_t transformsBefore = Dsp::RealFFT::powerTransforms();
    const std::uint64_t deliveredBefore = module->capture().deliveries();
    int ticks = 0, equal = 0;
    std::size_t bandsSeen = 0, bandsMoved = 0;
    double worst = 0;
    AudioSpectrumModule::Rows last = module->bands();
    EXPECT_TRUE(zvtest::waitUntil(
        [&] {
            const AudioSpectrumModule::Rows& now = module->bands();
            if (now == last)
                return false; // no new tick, or one without new sound
            ++ticks;
            const AudioSpectrumModule::Rows& other = segment->bands();
            if (now == other)
                ++equal;
            for (std::size_t r = 0; r < now.size(); ++r)
                for (std::size_t b = 0; b < now[r].size(); ++b) {
                    if (r < other.size() && b < other[r].size())
                        worst = std::max(worst, std::fabs(now[r][b] - other[r][b]));
                    if (r < last.size() && b < last[r].size()) {
                        ++bandsSeen;
                        bandsMoved += now[r][b] != last[r][b] ? 1 : 0;
                    }
                }
            last = now;
            return ticks >= 72;
        },
        20s));
    const std::uint64_t transforms = Dsp::RealFFT::powerTransforms() - transformsBefore;
    const std::uint64_t delivered = module->capture().deliveries() - deliveredBefore;
    EXPECT_EQ(equal, ticks) << "largest difference " << worst;
    EXPECT_GT(bandsMoved, bandsSeen * 9 / 10) << "the music moves nearly every band every tick";
    // Stereo: per tick with new sound one transform per channel, none for the
    // segment; so at most two per block delivered.
    EXPECT_GE(transforms, 2 * std::uint64_t(ticks));
    EXPECT_LE(transforms, 2 * delivered);
}

// The server gathers what the freshest consumer asks for: a tap that wants
// 1024 frames makes the stream deliver every 1024 frames, to every tap; when
// it goes, the stream goes back to the other's 4096.
TEST(SharedRecord, DeliversAsOftenAsTheFreshestConsumerAsks)
{
    ZV_REQUIRE_SERVICE("pulse");
    auto ctx = std::make_shared<PulseContext>();
    Collector slow, quick;
    AudioTap coarse(ctx);
    coarse.fragmentFrames = 4096;
    coarse.onChannels = [&](const AudioChannels& chs) { slow.add(chs, false); };
    ASSERT_TRUE(coarse.start().has_value());
    auto record = PulseSharedRecord::of(ctx, "@DEFAULT_MONITOR@");
    EXPECT_EQ(record->fragmentFrames(), 4096);
    const auto granted = [&](int frames) {
        return zvtest::waitUntil([&] { return record->grantedFragmentFrames() == frames; }, 5s);
    };
    EXPECT_TRUE(granted(4096)) << record->grantedFragmentFrames();

    AudioTap fresh(ctx);
    fresh.fragmentFrames = 1024;
    fresh.polled = true;
    fresh.onChannels = [&](const AudioChannels& chs) { quick.add(chs, true); };
    ASSERT_TRUE(fresh.start().has_value());
    EXPECT_EQ(record->consumerCount(), 2);
    EXPECT_EQ(record->fragmentFrames(), 1024);
    EXPECT_TRUE(granted(1024)) << record->grantedFragmentFrames();
    // Both are fed: the pushed tap as the server delivers, the pulled one in
    // blocks of at most its own fragment.
    const int slowBefore = slow.callCount();
    ASSERT_TRUE(zvtest::waitUntil([&] { return fresh.pump(), quick.callCount() > 10; }, 5s));
    EXPECT_GT(slow.callCount(), slowBefore);
    {
        std::lock_guard<std::mutex> g(quick.m);
        for (std::size_t frames : quick.bufferFrames)
            EXPECT_LE(frames, 1024u);
    }
    EXPECT_FALSE(quick.unequal);

    fresh.stop();
    EXPECT_EQ(record->fragmentFrames(), 4096);
    EXPECT_TRUE(granted(4096)) << record->grantedFragmentFrames();
    coarse.stop();
    EXPECT_EQ(record->consumerCount(), 0);
    EXPECT_EQ(record->fragmentFrames(), 0);
}

// A microphone tap and an output tap are two streams; two microphone taps are
// still one, and the second is answered at once from the running stream.
TEST(SharedRecord, OneStreamPerSourceAcrossTaps)
{
    ZV_REQUIRE_SERVICE("pulse");
    auto ctx = std::make_shared<PulseContext>();
    AudioTap output(ctx);
    ASSERT_TRUE(output.start().has_value());
    MicTap first(ctx), second(ctx);
    std::optional<bool> a, b;
    std::atomic<int> firstCalls{0}, secondCalls{0};
    first.onChannels = [&](const AudioChannels&) { ++firstCalls; };
    second.onChannels = [&](const AudioChannels&) { ++secondCalls; };
    double firstRate = 0, secondRate = 0;
    first.onSampleRate = [&](double hz) { firstRate = hz; };
    second.onSampleRate = [&](double hz) { secondRate = hz; };
    first.start([&](bool ok) { a = ok; });
    ASSERT_TRUE(zvtest::waitUntil([&] { return a.has_value(); }, 5s));
    ASSERT_TRUE(*a);
    second.start([&](bool ok) { b = ok; });
    ASSERT_TRUE(zvtest::waitUntil([&] { return b.has_value(); }, 5s));
    ASSERT_TRUE(*b);
    EXPECT_EQ(secondRate, firstRate);
    EXPECT_TRUE(zvtest::waitUntil([&] { return firstCalls > 2 && secondCalls > 2; }, 5s));
    EXPECT_EQ(ourStreams("source-outputs"), 2);

    first.stop();
    const int secondBefore = secondCalls;
    EXPECT_TRUE(zvtest::waitUntil([&] { return secondCalls > secondBefore + 2; }, 5s));
    second.stop();
    output.stop();
    EXPECT_TRUE(zvtest::waitUntil([] { return ourStreams("source-outputs") == 0; }, 3s));
}

// Two pulled readers of one fragment size, the second joining a second into
// the stream, mid-fragment: the server hands out pieces of any size, yet both
// read the same blocks, end on the same block in every turn (also when the
// server delivers between their pumps, and when one pumps in a turn the other
// skipped), and stay aligned after one falls behind its ring's bound.
TEST(SharedRecord, PulledReadersOfOneFragmentSizeReadTheSameBlocks)
{
    ZV_REQUIRE_SERVICE("pulse");
    constexpr int F = 1024;
    const int rate = deviceRate(QStringLiteral("sinks"), measuretest::outputSink());
    // Noise: no two blocks alike.
    measuretest::Player noise(measuretest::outputSink(), synth::noise(0.1, std::size_t(2 * 60 * rate), 3), rate, 2);
    auto ctx = std::make_shared<PulseContext>();
    auto record = PulseSharedRecord::of(ctx, "@DEFAULT_MONITOR@");
    FrameCount count;
    BlockReader first, late;
    ASSERT_TRUE(count.join(record, F));
    ASSERT_TRUE(first.join(record, F));
    ASSERT_TRUE(count.waitFor(48000));
    turn({&first});
    ASSERT_TRUE(count.waitFor(F / 3)); // wherever the server's pieces fall
    ASSERT_TRUE(late.join(record, F));
    ASSERT_TRUE(zvtest::waitUntil([&] { return turn({&first, &late}), late.blocks.size() >= 2; }, 5s));
    EXPECT_TRUE(blocksOf(first.blocks, late.blocks));

    // Both pump in each turn, the server delivering in between.
    for (int i = 0; i < 6; ++i) {
        BlockReader& a = i % 2 == 0 ? first : late;
        BlockReader& b = i % 2 == 0 ? late : first;
        turn({&a});
        ASSERT_TRUE(count.waitFor(6 * F));
        b.pump();
        EXPECT_TRUE(first.blocks.back() == late.blocks.back()) << "turn " << i;
    }
    // A turn the late reader skips; in the next it pumps first, after new deliveries.
    turn({&first});
    ASSERT_TRUE(count.waitFor(6 * F));
    turn({&late});
    ASSERT_TRUE(count.waitFor(6 * F));
    first.pump();
    EXPECT_TRUE(first.blocks.back() == late.blocks.back()) << "after a skipped turn";
    EXPECT_TRUE(blocksOf(first.blocks, late.blocks));

    // The late reader falls behind by more than its ring holds; the first keeps up.
    const std::size_t before = late.blocks.size();
    const auto behind = std::uint64_t(PulseSharedRecord::ringSeconds * 48000 * 1.25);
    for (const std::uint64_t goal = count.frames + behind; count.frames < goal;) {
        turn({&first});
        ASSERT_TRUE(count.waitFor(F));
    }
    turn({&first, &late});
    ASSERT_GT(late.blocks.size(), before);
    EXPECT_LT(late.blocks.size() - before, behind / F) << "the oldest went";
    EXPECT_TRUE(first.blocks.back() == late.blocks.back());
    EXPECT_TRUE(blocksOf(first.blocks, late.blocks, before));
}

// A stream opened anew (its server restarted): a reader that stayed joined
// through it and one that joined the new stream read the same blocks.
TEST(SharedRecord, ReadersStayAlignedOnAReopenedStream)
{
    ZV_REQUIRE_SERVICE("pulse");
    constexpr int F = 1024;
    measuretest::PrivateServer server;
    ASSERT_TRUE(server.start());
    const std::vector<float> sound = synth::noise(0.1, 2 * 60 * 48000, 5);
    std::optional<measuretest::Player> noise;
    noise.emplace(QStringLiteral("private_out"), sound, 48000, 2, server.address());
    auto ctx = std::make_shared<PulseContext>(server.address().toStdString());
    auto record = PulseSharedRecord::of(ctx, "@DEFAULT_MONITOR@");
    FrameCount count;
    BlockReader stays, rejoins;
    ASSERT_TRUE(count.join(record, F));
    ASSERT_TRUE(stays.join(record, F));
    ASSERT_TRUE(count.waitFor(F / 2));
    ASSERT_TRUE(rejoins.join(record, F));
    ASSERT_TRUE(zvtest::waitUntil([&] { return turn({&stays, &rejoins}), rejoins.blocks.size() >= 4; }, 5s));
    EXPECT_TRUE(blocksOf(stays.blocks, rejoins.blocks));

    noise.reset();
    server.stop();
    ASSERT_TRUE(zvtest::waitUntil([&] { return record->grantedFragmentFrames() == 0; }, 5s)) << "the stream failed";
    ASSERT_TRUE(server.start());
    noise.emplace(QStringLiteral("private_out"), sound, 48000, 2, server.address());
    // As a capture that heard nothing starts again: it leaves and joins, which opens the stream anew.
    rejoins.leave();
    stays.blocks.clear();
    rejoins.blocks.clear();
    ASSERT_TRUE(rejoins.join(record, F));
    ASSERT_TRUE(zvtest::waitUntil(
        [&] { return turn({&rejoins, &stays}), stays.blocks.size() >= 4 && rejoins.blocks.size() >= 4; }, 10s))
        << stays.blocks.size() << " and " << rejoins.blocks.size() << " blocks";
    for (int i = 0; i < 4; ++i) {
        turn({&stays});
        ASSERT_TRUE(count.waitFor(6 * F));
        rejoins.pump();
        EXPECT_TRUE(stays.blocks.back() == rejoins.blocks.back()) << "turn " << i;
    }
    EXPECT_TRUE(blocksOf(stays.blocks, rejoins.blocks));
}

// A consumer's started callback never runs once leave() returned, while the
// server's thread answers the stream's start. Each round joins two consumers
// to a stream that is starting; the first one's answer holds the server's
// thread until the second has left, so the second's answer (the next in line)
// comes after its leave() returned unless leave() keeps it out. Then many
// consumers join and leave at random moments while streams start, each
// answer writing to its consumer's own state (for ThreadSanitizer).
TEST(SharedRecord, StartedNeverRunsAfterLeave)
{
    ZV_REQUIRE_SERVICE("pulse");
    auto ctx = std::make_shared<PulseContext>();
    auto record = PulseSharedRecord::of(ctx, "@DEFAULT_SOURCE@");
    const PulseSharedRecord::Format format{.sampleRate = 48000, .channels = 2};
    std::atomic<int> late{0};
    int raced = 0;
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> firstAnswering{false}, firstDone{false}, secondAnswered{false}, secondLeft{false};
        std::atomic<bool> secondWaited{false};
        const int first = record->join({.started =
                                            [&](bool) {
                                                secondWaited = !secondAnswered;
                                                firstAnswering = true;
                                                const auto until = std::chrono::steady_clock::now() + 5s;
                                                while (!secondLeft && std::chrono::steady_clock::now() < until)
                                                    std::this_thread::sleep_for(1ms);
                                                firstDone = true;
                                            }},
                                        format, nullptr);
        ASSERT_NE(first, 0);
        const int second = record->join({.started =
                                             [&](bool) {
                                                 secondAnswered = true;
                                                 if (secondLeft)
                                                     ++late;
                                             }},
                                         format, nullptr);
        ASSERT_NE(second, 0);
        ASSERT_TRUE(zvtest::waitUntil([&] { return firstAnswering.load(); }, 5s)) << "round " << round;
        record->leave(second);
        secondLeft = true;
        ASSERT_TRUE(zvtest::waitUntil([&] { return firstDone.load(); }, 5s));
        record->leave(first);
        raced += secondWaited ? 1 : 0;
    }
    EXPECT_GT(raced, 0) << "no round had the second consumer waiting for its answer";
    EXPECT_EQ(late, 0) << "answers after leave() returned";

    // The stress: each consumer's answer marks its own state, which the test
    // takes back as its own once leave() returned.
    struct Mine {
        int answers = 0;  // written by the answer, then by the test after leave()
        std::atomic<bool> left{false};
        std::atomic<int>* late = nullptr;
    };
    std::atomic<int> lateAnswers{0};
    std::vector<std::unique_ptr<Mine>> all; // kept to the end: a late answer finds its own
    std::mt19937 gen(17);
    std::uniform_int_distribution<int> pause(0, 3000);
    for (int round = 0; round < 60; ++round) {
        std::vector<Mine*> mine;
        std::vector<int> ids;
        for (int i = 0; i < 6; ++i) {
            auto m = std::make_unique<Mine>();
            m->late = &lateAnswers;
            Mine* self = m.get();
            const int id = record->join({.started =
                                             [self](bool) {
                                                 if (self->left)
                                                     ++*self->late;
                                                 ++self->answers;
                                             }},
                                         format, nullptr);
            ASSERT_NE(id, 0);
            mine.push_back(self);
            all.push_back(std::move(m));
            ids.push_back(id);
        }
        // Leave one by one, a little apart, while the server's thread answers.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(pause(gen)));
            record->leave(ids[i]);
            mine[i]->left = true;
            mine[i]->answers = -1;
        }
    }
    EXPECT_EQ(lateAnswers, 0) << "answers after leave() returned";
    EXPECT_TRUE(zvtest::waitUntil([] { return ourStreams("source-outputs") == 0; }, 3s));
}


} // namespace
