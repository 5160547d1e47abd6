/*
 * Checks three pieces of sound recognition: SoundLabel::friendly, which turns identifiers into
 * display labels; SoundRecognizer, which builds a SoundStreamAnalyzer through its factory on each
 * successful start, hands each buffer to it on another thread with a running frame position, and
 * delivers the top classification of each result to onClassification on the main thread; and
 * SoundFeatureClassifier, which cuts a stream into overlapping windows and scores each against
 * soundclips::labels. ScriptedAnalyzer stands in for a real classifier, logging the positions and
 * frame counts it receives into a mutex-guarded Log shared with the test. The clip-based tests
 * need sox and espeak-ng to generate audio.
 */
#include "audio/soundrec/SoundFeatureClassifier.h"
#include "audio/soundrec/SoundRecognizer.h"

#include "SoundClips.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Copies n samples into a single-channel buffer; frameLength is the sample count cast to int, so
// callers keep n within int range.
AudioPCMBuffer monoBuffer(const float* samples, std::size_t n, double rate)
{
    AudioPCMBuffer b;
    b.format = {rate, 1, true};
    b.frameLength = int(n);
    b.channelData = {std::vector<float>(samples, samples + n)};
    return b;
}

// A classifier that records what it is given and answers with a script.
struct ScriptedAnalyzer : SoundStreamAnalyzer {
    // Shared through a shared_ptr so the test can still read it after the recognizer has replaced
    // or destroyed the analyzer; the mutex guards both vectors because the analyzer writes them on
    // the recognizer's thread while the test reads them.
    struct Log {
        std::mutex m;
        std::vector<std::int64_t> positions;
        std::vector<int> frames;
    };
    ScriptedAnalyzer(std::shared_ptr<Log> log, Observer observer, std::vector<SoundClassification> answer)
        : log(std::move(log)), observer(std::move(observer)), answer(std::move(answer))
    {
    }
    // Logs under the lock, then reports the scripted answer with the buffer's position and frame
    // count, so every result echoes exactly what was received.
    void analyze(const AudioPCMBuffer& buffer, std::int64_t framePosition) override
    {
        {
            std::lock_guard<std::mutex> g(log->m);
            log->positions.push_back(framePosition);
            log->frames.push_back(buffer.frameLength);
        }
        // Runs after the lock scope ends, so the log's mutex is never held while the result is
        // handed on.
        observer({framePosition, buffer.frameLength, answer});
    }
    std::shared_ptr<Log> log;
    Observer observer;
    std::vector<SoundClassification> answer;
};

// One onClassification call: the identifier and confidence it was given.
struct Heard {
    QString id;
    double conf;
};

} // namespace

// Underscores and hyphens split words, runs of them collapse, and leading or trailing ones vanish;
// each word's first character is upper-cased and the rest kept, so "a__b" gives "A B" and "_-_"
// gives an empty label, while an apostrophe stays inside its word.
TEST(SoundLabel, FriendlyLabels)
{
    const std::pair<const char*, const char*> cases[] = {
        {"dog_bark", "Dog Bark"},
        {"speech", "Speech"},
        {"car-horn_honk", "Car Horn Honk"},
        {"a__b", "A B"},
        {"", ""},
        {"_-_", ""},
        {"fireAlarm_beep", "FireAlarm Beep"}, // inner case kept
        {"_leading-and_trailing_", "Leading And Trailing"},
        {"ßtraße", "SStraße"},                // upper-casing may lengthen the first character
        {"owner's_dog", "Owner's Dog"},
    };
    for (const auto& [id, want] : cases)
        EXPECT_EQ(SoundLabel::friendly(QString::fromUtf8(id)), QString::fromUtf8(want)) << id;
}

TEST(SoundRecognizer, AnalysesBuffersAtTheirFramePositionsOnItsOwnThread)
{
    auto log = std::make_shared<ScriptedAnalyzer::Log>();
    // Counts classifiers built; two starts must give exactly 2.
    std::atomic<int> made{0};
    SoundRecognizer recognizer([&](const AudioFormat&, SoundStreamAnalyzer::Observer observer) {
        ++made;
        return std::make_unique<ScriptedAnalyzer>(
            log, std::move(observer), std::vector<SoundClassification>{{"dog_bark", 0.8}, {"speech", 0.1}});
    });
    std::vector<Heard> heard;
    bool onMain = true;
    recognizer.onClassification = [&](const QString& id, double conf) {
        // Stays true only if every callback ran on the application object's thread.
        onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        heard.push_back({id, conf});
    };
    const std::vector<float> samples(4096, 0.1f);
    const AudioPCMBuffer buffer = monoBuffer(samples.data(), samples.size(), 48000);

    // Before a start there is nothing to analyse with: dropped, no position used.
    recognizer.analyze(buffer);
    // The buffer analysed before start was dropped without advancing the position: the first
    // logged position after start is 0.
    EXPECT_FALSE(recognizer.running());
    ASSERT_TRUE(recognizer.start({48000, 1, true}));
    EXPECT_TRUE(recognizer.running());
    for (int i = 0; i < 3; ++i)
        recognizer.analyze(buffer);
    // Waits up to 5 seconds for one callback per buffer; a result with two classifications still
    // yields one call.
    ASSERT_TRUE(zvtest::waitUntil([&] { return heard.size() == 3; }, 5s));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(heard[0].id, "dog_bark"); // only the most likely sound of each result
    EXPECT_EQ(heard[0].conf, 0.8);
    {
        std::lock_guard<std::mutex> g(log->m);
        // Positions advance by each buffer's frame count: three 4096-frame buffers sit at 0, 4096
        // and 8192.
        EXPECT_EQ(log->positions, (std::vector<std::int64_t>{0, 4096, 8192}));
    }

    // A later start counts from 0 again with a new classifier.
    ASSERT_TRUE(recognizer.start({44100, 2, true}));
    recognizer.analyze(buffer);
    ASSERT_TRUE(zvtest::waitUntil([&] { return heard.size() == 4; }, 5s));
    {
        std::lock_guard<std::mutex> g(log->m);
        // The restart counts from 0 even though the buffer is still mono 48 kHz while the new
        // format says 44.1 kHz stereo.
        EXPECT_EQ(log->positions.back(), 0);
    }
    EXPECT_EQ(made.load(), 2);

    // Stopped: queued and later buffers are not analysed.
    recognizer.stop();
    EXPECT_FALSE(recognizer.running());
    recognizer.analyze(buffer);
    // Gives a late analysis time to run and any queued delivery a chance to arrive; the count must
    // stay at 4.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.size(), 4u);
}

// A factory returning nullptr makes start fail, and the previous analyzer keeps running with its
// position unbroken; results with no classifications produce no callback.
TEST(SoundRecognizer, FailedStartKeepsTheCurrentClassifierAndEmptyResultsSayNothing)
{
    auto log = std::make_shared<ScriptedAnalyzer::Log>();
    bool refuse = false;
    std::vector<SoundClassification> answer; // no classifications at all
    SoundRecognizer recognizer([&](const AudioFormat&, SoundStreamAnalyzer::Observer observer)
                                   -> std::unique_ptr<SoundStreamAnalyzer> {
        if (refuse)
            return nullptr;
        return std::make_unique<ScriptedAnalyzer>(log, std::move(observer), answer);
    });
    int calls = 0;
    recognizer.onClassification = [&](const QString&, double) { ++calls; };
    ASSERT_TRUE(recognizer.start({48000, 1, true}));
    const std::vector<float> samples(1000, 0.0f);
    recognizer.analyze(monoBuffer(samples.data(), samples.size(), 48000));
    refuse = true;
    // Refused by the factory, so the running classifier and its position are kept.
    EXPECT_FALSE(recognizer.start({0, 0, true}));
    recognizer.analyze(monoBuffer(samples.data(), samples.size(), 48000));
    ASSERT_TRUE(zvtest::waitUntil(
        [&] {
            std::lock_guard<std::mutex> g(log->m);
            return log->positions.size() == 2;
        },
        5s));
    std::lock_guard<std::mutex> g(log->m);
    // 0 then 1000: the second 1000-frame buffer continued from the first despite the failed start.
    EXPECT_EQ(log->positions, (std::vector<std::int64_t>{0, 1000})); // the position did not restart
    // Lets any queued deliveries run; the empty answer must still give no calls.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

// Blocks still queued for the main thread when the recognizer goes do nothing.
TEST(SoundRecognizer, PendingResultsAfterDestructionDoNothing)
{
    // Declared outside the scope so it outlives the recognizer and its pending deliveries.
    int calls = 0;
    {
        auto log = std::make_shared<ScriptedAnalyzer::Log>();
        SoundRecognizer recognizer([&](const AudioFormat&, SoundStreamAnalyzer::Observer observer) {
            return std::make_unique<ScriptedAnalyzer>(log, std::move(observer),
                                                      std::vector<SoundClassification>{{"speech", 1.0}});
        });
        recognizer.onClassification = [&](const QString&, double) { ++calls; };
        ASSERT_TRUE(recognizer.start({48000, 1, true}));
        const std::vector<float> samples(512, 0.0f);
        recognizer.analyze(monoBuffer(samples.data(), samples.size(), 48000));
        // Wait for the analysis, without letting the main thread deliver its result.
        for (int i = 0; i < 500; ++i) {
            {
                // Polls the log without processing events, so the analysis finishes but its result
                // stays queued for the main thread.
                std::lock_guard<std::mutex> g(log->m);
                if (!log->positions.empty())
                    break;
            }
            std::this_thread::sleep_for(10ms);
        }
        // Leaves time for the result to be posted after its log entry appears, before the
        // recognizer is destroyed.
        std::this_thread::sleep_for(20ms);
    }
    // Runs the delivery queued for the destroyed recognizer; it must not reach the callback.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

// A classifier that never keeps up: the queue stops growing at its cap.
TEST(SoundRecognizer, StalledAnalysisDropsBuffersBeyondTheCap)
{
    // While false, the analyzer busy-waits in its first analyze, so every later buffer has to
    // queue.
    std::atomic<bool> release{false};
    std::atomic<int> analysed{0};
    struct Stall : SoundStreamAnalyzer {
        std::atomic<bool>* release;
        std::atomic<int>* analysed;
        void analyze(const AudioPCMBuffer&, std::int64_t) override
        {
            while (!release->load())
                std::this_thread::sleep_for(1ms);
            ++*analysed;
        }
    };
    SoundRecognizer recognizer([&](const AudioFormat&, SoundStreamAnalyzer::Observer) {
        auto a = std::make_unique<Stall>();
        a->release = &release;
        a->analysed = &analysed;
        return a;
    });
    ASSERT_TRUE(recognizer.start({48000, 1, true}));
    const std::vector<float> samples(256, 0.0f);
    const AudioPCMBuffer buffer = monoBuffer(samples.data(), samples.size(), 48000);
    // Ten times the cap, all sent while the first buffer is stalled.
    for (std::size_t i = 0; i < 10 * SoundRecognizer::maxPending; ++i)
        recognizer.analyze(buffer);
    release = true;
    // One was being analysed when the rest queued up: at most the cap plus that one.
    std::this_thread::sleep_for(200ms);
    // One buffer was in analysis and at most maxPending were queued; everything beyond was
    // dropped, so the count lands in maxPending ... maxPending + 1 after the 200 ms drain.
    EXPECT_LE(std::size_t(analysed.load()), SoundRecognizer::maxPending + 1);
    EXPECT_GE(std::size_t(analysed.load()), SoundRecognizer::maxPending);
}

// A 3-second 1 kHz sine at half amplitude from sox, 144000 samples at 48 kHz, is fed as two
// identical channels in 2048-frame buffers starting at frame 1000; each result must span about
// windowSeconds, follow the previous one by about hopSeconds within 5 % of a second, lie inside
// the fed frames, and list every label once, most likely first, with confidences in 0 ... 1
// summing to 1 and "beep" on top.
TEST(SoundFeatureClassifier, WindowsOfASecondEveryHalfSecondAtTheirFramePositions)
{
    const double rate = 48000;
    std::vector<SoundClassificationResult> results;
    SoundFeatureClassifier classifier({rate, 2, true}, [&](const SoundClassificationResult& r) { results.push_back(r); });
    const auto tone = soundclips::floatsFrom("sox", [&] {
        QStringList a{"-n"};
        a += soundclips::soxRawOut(int(rate));
        a += {"synth", "3", "sine", "1000", "vol", "0.5"};
        return a;
    }());
    ASSERT_EQ(tone.size(), std::size_t(3 * rate));
    // Two channels, 2048-frame buffers from position 1000 on.
    AudioPCMBuffer b;
    b.format = {rate, 2, true};
    std::int64_t pos = 1000;
    // 144000 / 2048 leaves a last buffer of 144000 - 70 * 2048 = 640 frames.
    for (std::size_t at = 0; at < tone.size(); at += 2048) {
        const std::size_t n = std::min<std::size_t>(2048, tone.size() - at);
        std::vector<float> ch(tone.begin() + std::ptrdiff_t(at), tone.begin() + std::ptrdiff_t(at + n));
        b.frameLength = int(n);
        b.channelData = {ch, ch};
        classifier.analyze(b, pos);
        pos += std::int64_t(n);
    }
    ASSERT_GE(results.size(), 4u);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& r = results[i];
        SCOPED_TRACE(i);
        EXPECT_NEAR(double(r.frameCount), rate * SoundFeatureClassifier::windowSeconds, 0.05 * rate);
        if (i > 0) {
            EXPECT_NEAR(double(r.framePosition - results[i - 1].framePosition), rate * SoundFeatureClassifier::hopSeconds,
                        0.05 * rate);
        }
        EXPECT_GE(r.framePosition, 1000);
        EXPECT_LE(r.framePosition + r.frameCount, pos);
        ASSERT_EQ(r.classifications.size(), soundclips::labels.size());
        double sum = 0;
        for (std::size_t k = 0; k < r.classifications.size(); ++k) {
            const double c = r.classifications[k].confidence;
            EXPECT_GE(c, 0.0);
            EXPECT_LE(c, 1.0);
            if (k > 0) {
                EXPECT_LE(c, r.classifications[k - 1].confidence); // most likely first
            }
            sum += c;
        }
        EXPECT_NEAR(sum, 1.0, 1e-9);
        EXPECT_EQ(r.classifications.front().identifier, "beep");
    }
    // The first window starts where the stream did.
    EXPECT_EQ(results.front().framePosition, 1000);

    // Frames that went missing start the windows afresh at the new position.
    const std::size_t before = results.size();
    // Jumps 100000 frames past the end, then feeds 29 buffers (at 0 ... 57344, 59392 frames, about
    // 1.24 s); the first window after the gap must begin exactly at the jump.
    const std::int64_t jump = pos + 100000;
    for (std::size_t at = 0; at < std::size_t(rate * 1.2); at += 2048) {
        std::vector<float> ch(tone.begin() + std::ptrdiff_t(at), tone.begin() + std::ptrdiff_t(at + 2048));
        b.frameLength = 2048;
        b.channelData = {ch, ch};
        classifier.analyze(b, jump + std::int64_t(at));
    }
    ASSERT_GT(results.size(), before);
    EXPECT_EQ(results[before].framePosition, jump);
}

// Rate 0, zero channels, a NaN rate or a false third format field give no classifier; 8 kHz mono
// and 192 kHz with 8 channels are accepted.
TEST(SoundFeatureClassifier, FormatsItCannotAnalyseMakeNoClassifier)
{
    const auto none = [](const SoundClassificationResult&) {};
    EXPECT_EQ(SoundFeatureClassifier::make({0, 1, true}, none), nullptr);
    EXPECT_EQ(SoundFeatureClassifier::make({48000, 0, true}, none), nullptr);
    EXPECT_EQ(SoundFeatureClassifier::make({std::nan(""), 1, true}, none), nullptr);
    EXPECT_EQ(SoundFeatureClassifier::make({48000, 1, false}, none), nullptr);
    EXPECT_NE(SoundFeatureClassifier::make({8000, 1, true}, none), nullptr);
    EXPECT_NE(SoundFeatureClassifier::make({192000, 8, true}, none), nullptr);
}

// Hostile input: silence, full-scale square waves, NaNs and infinities, and
// uneven or empty buffers never crash it or give confidences outside 0…1.
TEST(SoundFeatureClassifier, OddInputKeepsConfidencesInRange)
{
    std::vector<SoundClassificationResult> results;
    // Three channels, with the middle one sometimes far shorter than frameLength.
    SoundFeatureClassifier classifier({44100, 3, true}, [&](const SoundClassificationResult& r) { results.push_back(r); });
    std::int64_t pos = 0;
    const auto feed = [&](std::vector<float> ch0, std::size_t otherLength) {
        AudioPCMBuffer b;
        b.format = {44100, 3, true};
        b.frameLength = int(ch0.size());
        b.channelData = {ch0, std::vector<float>(otherLength, 0.5f), ch0};
        classifier.analyze(b, pos);
        pos += std::int64_t(ch0.size());
    };
    for (int i = 0; i < 60; ++i) {
        std::vector<float> x(1024);
        for (std::size_t k = 0; k < x.size(); ++k)
            x[k] = i % 4 == 0 ? 0.0f : (k / 20) % 2 ? 1.0f : -1.0f;
        // NaN at sample 100 for i = 3, 10, 17, ...; infinity at sample 200 for i = 5, 16, 27, ...
        if (i % 7 == 3)
            x[100] = std::numeric_limits<float>::quiet_NaN();
        if (i % 11 == 5)
            x[200] = std::numeric_limits<float>::infinity();
        feed(std::move(x), i % 5 == 0 ? 10 : 1024);
        // Empty buffers after i = 0, 13, 26, 39 and 52, which leave the position unchanged.
        if (i % 13 == 0)
            feed({}, 0);
    }
    ASSERT_FALSE(results.empty());
    for (const auto& r : results)
        for (const auto& c : r.classifications) {
            EXPECT_GE(c.confidence, 0.0);
            EXPECT_LE(c.confidence, 1.0);
        }
}

// The table of how generated clips are labelled: 40 clips per label, each
// fed whole to its own classifier; a clip's label is the one with the most
// confidence summed over its windows. Printed for the record.
TEST(SoundFeatureClassifier, ConfusionTableOverGeneratedClips)
{
    constexpr int perLabel = 40;
    constexpr int rate = 48000;
    const std::size_t labelCount = soundclips::labels.size();
    // table counts whole clips by played and heard label; windows counts each window's top label.
    std::vector<std::vector<int>> table(labelCount, std::vector<int>(labelCount, 0));
    std::vector<std::vector<int>> windows(labelCount, std::vector<int>(labelCount, 0));
    std::vector<std::string> failures;
    std::mutex m;
    std::atomic<int> next{0};
    // Unknown identifiers map to labelCount, which every caller skips.
    const auto indexOf = [&](const std::string& id) {
        for (std::size_t k = 0; k < labelCount; ++k)
            if (id == soundclips::labels[k])
                return k;
        return labelCount;
    };
    const auto work = [&] {
        // The atomic counter gives each job to exactly one worker; job / perLabel picks the played
        // label and job % perLabel the clip variant.
        for (int job; (job = next++) < int(labelCount) * perLabel;) {
            const std::size_t truth = std::size_t(job / perLabel);
            const std::string label = soundclips::labels[truth];
            const std::vector<float> clip = soundclips::make(label, job % perLabel, rate);
            // A clip under one second means generation failed and is recorded instead of scored.
            if (clip.size() < std::size_t(rate)) {
                std::lock_guard<std::mutex> g(m);
                failures.push_back(label + " clip " + std::to_string(job % perLabel) + " could not be made");
                continue;
            }
            std::vector<double> sums(labelCount, 0.0);
            std::vector<int> votes(labelCount, 0);
            // A fresh classifier per clip keeps windows from spanning clips; each result adds
            // every confidence to sums and one vote to its top label.
            SoundFeatureClassifier classifier({double(rate), 1, true}, [&](const SoundClassificationResult& r) {
                for (const auto& c : r.classifications)
                    if (std::size_t k = indexOf(c.identifier); k < labelCount)
                        sums[k] += c.confidence;
                if (std::size_t k = indexOf(r.classifications.front().identifier); k < labelCount)
                    ++votes[k];
            });
            for (std::size_t at = 0; at < clip.size(); at += 2048) {
                const std::size_t n = std::min<std::size_t>(2048, clip.size() - at);
                classifier.analyze(monoBuffer(clip.data() + at, n, rate), std::int64_t(at));
            }
            // The heard label has the largest summed confidence; on a tie max_element picks the
            // earliest.
            const std::size_t said = std::size_t(std::max_element(sums.begin(), sums.end()) - sums.begin());
            // Guards the shared tables and the failures list across workers.
            std::lock_guard<std::mutex> g(m);
            ++table[truth][said];
            for (std::size_t k = 0; k < labelCount; ++k)
                windows[truth][k] += votes[k];
        }
    };
    std::vector<std::thread> workers;
    // Between 2 and 8 workers; hardware_concurrency returning 0 gives 2.
    for (unsigned i = 0; i < std::max(2u, std::min(8u, std::thread::hardware_concurrency())); ++i)
        workers.emplace_back(work);
    for (auto& w : workers)
        w.join();
    // failures.front() is only evaluated when the assertion fails, so the empty case never touches
    // it.
    ASSERT_TRUE(failures.empty()) << failures.front() << " (are espeak-ng and sox installed?)";

    const auto print = [&](const char* title, const std::vector<std::vector<int>>& t) {
        std::printf("%s (rows: what played, columns: what was heard)\n%-10s", title, "");
        for (const char* l : soundclips::labels)
            std::printf("%10s", l);
        std::printf("\n");
        for (std::size_t r = 0; r < labelCount; ++r) {
            std::printf("%-10s", soundclips::labels[r]);
            for (int v : t[r])
                std::printf("%10d", v);
            std::printf("\n");
        }
    };
    print("Clips", table);
    print("Windows", windows);
    for (std::size_t r = 0; r < labelCount; ++r) {
        SCOPED_TRACE(soundclips::labels[r]);
        // At least 36 of 40 clips must be heard as what played.
        EXPECT_GE(table[r][r], perLabel * 9 / 10);
        int total = 0;
        for (int v : windows[r])
            total += v;
        // At least 80 % of windows must vote for the played label, rounded down by integer
        // division.
        EXPECT_GE(windows[r][r], total * 8 / 10);
    }
}
