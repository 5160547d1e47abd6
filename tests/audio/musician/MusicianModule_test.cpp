// The musician module without real audio: its settings, the tuner's gates,
// hold, smoothing and drop time on synthetic tones, the key's short name, the
// redraw signature and the status image.

#include "audio/MeasureTestSupport.h"
#include "audio/FakeMicAccess.h"
#include "audio/MusicNote.h"
#include "audio/musician/MusicianModule.h"
#include "audio/musician/MusicianSettings.h"
#include "audio/musician/MusicianViewModel.h"
#include "platform/StatusBar.h"
#include "settings/PaneTestSupport.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

// NaN is used as a stored preference and as a stability input: both cases expect the default, and
// forStability(NaN) gives the 0.5 row.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double centsAbove(double hz, double cents)
{
    // Raises by 2^(cents/1200). For example, 440 Hz and 40 cents give 440 × 1.0234 ≈ 450.3 Hz;
    // 1200 cents would give 880.
    return hz * std::pow(2.0, cents / 1200);
}

// Every test runs against the same defaults store, with a red foreground and a blue background.
// The pixel checks below look for red, so these colours matter. The fake microphone access is
// installed for the whole test; scopedAccess is declared after access, so it is built after it and
// torn down before it.
class MusicianTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<MusicianSettings>(*env.defaults);
        settings->setForegroundHexOverride(QStringLiteral("#FF0000FF"));
        settings->setBackgroundHexOverride(QStringLiteral("#0000FFFF"));
        settings->setMonochromeOverride(false);
    }
    std::unique_ptr<MusicianModule> make()
    {
        // The module reads time from env.clock, so the tests move time by setting env.clock.now
        // rather than waiting.
        return std::make_unique<MusicianModule>(
            MusicianModule::Dependencies{.settings = settings.get(), .now = env.clock.function()});
    }
    // One tuner frame: a window of a clean tone (or silence), then a tick 1/24 s later.
    void frame(MusicianModule& m, double hz)
    {
        // 2048 samples at 48000 Hz is about 43 ms of a 0.3-amplitude tone. hz of 0 or below gives
        // zeros, which the tuner treats as a frame with no pitch.
        m.detector().append(hz > 0 ? audiotest::sine(hz, 0.3, 48000, 2048) : std::vector<float>(2048));
        // 1/24 s per frame matches the 42 ms timer interval checked in
        // RefusedMicrophoneShowsTheTuningFork.
        env.clock.now += 1.0 / 24;
        m.tick();
    }

    measuretest::Env env;
    std::unique_ptr<MusicianSettings> settings;
    FakeMicAccess access;
    ScopedMicAccess scopedAccess{&access};
};

TEST_F(MusicianTest, SettingsReadWhatIsStoredAndPostOnEveryAssignment)
{
    struct Case {
        const char* key;
        QVariant stored;
        std::function<bool(const MusicianSettings&)> check;
    };
    // Each case fails in a different way. A wrong-case "Key" gives the tuner, and the text "7" for
    // an integer gives 5. NaN stability gives 0.5, and -inf cents gives 5. A stored musician.mono
    // does not turn the monochrome override on.
    const std::vector<Case> cases = {
        {"musician.mode", QStringLiteral("key"), [](auto& s) { return s.mode() == MusicianMode::key; }},
        {"musician.mode", QStringLiteral("Key"), [](auto& s) { return s.mode() == MusicianMode::tuner; }},
        {"musician.inTuneCents", qint64(7), [](auto& s) { return s.inTuneCents() == 7; }},
        {"musician.inTuneCents", QStringLiteral("7"), [](auto& s) { return s.inTuneCents() == 5; }},
        {"musician.stability", 0.8, [](auto& s) { return s.stability() == 0.8; }},
        {"musician.stability", kNaN, [](auto& s) { return s.stability() == 0.5; }},
        {"musician.inTuneCents", -std::numeric_limits<double>::infinity(), [](auto& s) { return s.inTuneCents() == 5; }},
        {"musician.label", QStringLiteral("Gtr"), [](auto& s) { return s.label() == QStringLiteral("Gtr"); }},
        {"musician.mono", qint64(1), [](auto& s) { return !s.monochromeOverride(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 = %2").arg(c.key, c.stored.toString()).toStdString());
        UserDefaults d(env.home.root() + QStringLiteral("/case.plist"));
        d.set(QString::fromLatin1(c.key), c.stored);
        zvtest::PostCounter posts(QStringLiteral("musicianSettingsChanged"));
        MusicianSettings s(d);
        EXPECT_TRUE(c.check(s));
        // Constructing MusicianSettings posts five notices, whatever the stored value.
        EXPECT_EQ(posts.count, 5);
        // Every case reuses the same file path, so the key is removed to keep it out of the next
        // case.
        d.removeObject(QString::fromLatin1(c.key));
    }

    UserDefaults d(env.home.root() + QStringLiteral("/keys.plist"));
    d.set("musician.mono", qint64(1));
    MusicianSettings s(d);
    // Constructing the settings removes musician.mono from the store.
    EXPECT_FALSE(d.contains("musician.mono"));
    EXPECT_EQ(s.mode(), MusicianMode::tuner);
    EXPECT_EQ(s.inTuneCents(), 5);
    EXPECT_EQ(s.stability(), 0.5);
    zvtest::PostCounter posts(QStringLiteral("musicianSettingsChanged"));
    s.setLabel(QString());
    s.setLabel(QString());
    s.setMode(MusicianMode::key);
    // Every assignment posts, even a repeat of the same value. Two empty labels and one mode
    // change give 3.
    EXPECT_EQ(posts.count, 3);
    EXPECT_TRUE(d.contains("musician.label")); // the empty text is stored as such
    EXPECT_EQ(d.string("musician.mode"), QStringLiteral("key"));
}

TEST_F(MusicianTest, StabilityScalesEveryTunerParameter)
{
    struct Row {
        double s;
        double clarity;
        float gate;
        int hold;
        double weight, drop;
    };
    // Stability 0 and 1 are the two ends. At 0.5, clarity, gate, weight and drop are the
    // midpoints, and hold is 3. Values below 0 and above 1 give the end rows, and NaN gives the
    // 0.5 row.
    for (const Row& r : {Row{0, 0.55, 0.003f, 1, 0.6, 0.3}, Row{0.5, 0.70, 0.0105f, 3, 0.425, 0.45},
                         Row{1, 0.85, 0.018f, 4, 0.25, 0.6}, Row{-3, 0.55, 0.003f, 1, 0.6, 0.3},
                         Row{7, 0.85, 0.018f, 4, 0.25, 0.6}, Row{kNaN, 0.70, 0.0105f, 3, 0.425, 0.45}}) {
        SCOPED_TRACE(r.s);
        const auto t = MusicianModule::Tuning::forStability(r.s);
        EXPECT_NEAR(t.clarity, r.clarity, 1e-12);
        EXPECT_FLOAT_EQ(t.rmsGate, r.gate);
        EXPECT_EQ(t.hold, r.hold);
        EXPECT_NEAR(t.weight, r.weight, 1e-12);
        EXPECT_NEAR(t.dropAfter, r.drop, 1e-12);
    }
}

TEST_F(MusicianTest, TunerHoldsSmoothsAndConfirmsJumps)
{
    auto m = make();
    settings->setStability(1); // hold 4, weight 0.25

    frame(*m, 440);
    EXPECT_EQ(m->noteText(), QStringLiteral("A4"));
    EXPECT_NEAR(m->cents(), 0, 0.5);
    EXPECT_TRUE(m->inTune());

    // Within 70 cents: smoothed with weight 0.25.
    const double before = m->smoothHz();
    frame(*m, centsAbove(440, 40));
    // The new reading and the old smoothed value are blended 0.25 : 0.75. For example, 450.3 and
    // 440 give about 442.6 Hz.
    EXPECT_NEAR(m->smoothHz(), 0.25 * centsAbove(440, 40) + 0.75 * before, 0.3);

    // A jump needs four pitched frames near its first one; the fourth is taken as is.
    const double c5 = 523.25;
    // 523.25 Hz is about 300 cents above A4. That is beyond the 70-cent smoothing range, so it
    // becomes a candidate instead of moving the note.
    frame(*m, c5);
    EXPECT_EQ(m->pendingCount(), 1);
    EXPECT_EQ(m->noteText(), QStringLiteral("A4"));
    frame(*m, 0); // no pitch: the count stays
    EXPECT_EQ(m->pendingCount(), 1);
    // A frame 20 cents from the candidate's first frequency still counts toward it.
    frame(*m, centsAbove(c5, 20));
    frame(*m, centsAbove(c5, -20));
    EXPECT_EQ(m->pendingCount(), 3);
    EXPECT_NEAR(m->pendingHz(), c5, 0.3); // the candidate keeps its first frequency
    frame(*m, centsAbove(c5, 10));
    EXPECT_EQ(m->noteText(), QStringLiteral("C5"));
    // The confirming frame is taken unsmoothed: smoothHz equals that frame's frequency, not a
    // blend.
    EXPECT_NEAR(m->smoothHz(), centsAbove(c5, 10), 0.3);
    EXPECT_EQ(m->pendingCount(), 0);

    // A frame back near the held note cancels a candidate; one far from both starts a new one.
    frame(*m, 440);
    // 440 Hz is now far from the held C5, so it starts a new candidate.
    EXPECT_EQ(m->pendingCount(), 1);
    frame(*m, centsAbove(c5, 5));
    EXPECT_EQ(m->pendingCount(), 0);
    frame(*m, 440);
    // 660 Hz is about 702 cents from the 440 candidate and about 404 cents from C5. It replaces
    // the candidate, and the count restarts at 1.
    frame(*m, 660);
    EXPECT_EQ(m->pendingCount(), 1);
    EXPECT_NEAR(m->pendingHz(), 660, 0.5);

    // With stability 0 a jump is taken on its first frame.
    settings->setStability(0);
    // Stability 0 gives hold 1, so the jump is confirmed by its first frame.
    frame(*m, 330);
    EXPECT_EQ(m->noteText(), QStringLiteral("E4"));
}

TEST_F(MusicianTest, SilenceClearsTheNoteOnlyAfterTheDropTime)
{
    auto m = make(); // stability 0.5: drop after 0.45 s
    frame(*m, 440);
    ASSERT_EQ(m->noteText(), QStringLiteral("A4"));
    const double lastPitch = env.clock.now;

    // One silent window is appended; after that, only the clock moves.
    m->detector().append(std::vector<float>(2048));
    env.clock.now = lastPitch + 0.44;
    m->tick();
    EXPECT_EQ(m->noteText(), QStringLiteral("A4"));
    // The note clears because 0.5 s has passed since the last pitched frame, past the 0.45 s drop
    // time. A silent tick alone does not clear it.
    env.clock.now = lastPitch + 0.5;
    m->tick();
    EXPECT_EQ(m->noteText(), QStringLiteral("\u2014"));
    EXPECT_EQ(m->smoothHz(), 0);
    EXPECT_FALSE(m->inTune());
}

TEST_F(MusicianTest, InTuneUpToTheToleranceAndPublishedOnlyWhileThePopoverShows)
{
    auto m = make();
    settings->setStability(0);
    frame(*m, centsAbove(440, 4.7));
    EXPECT_TRUE(m->inTune());
    // With weight 0.6, the smoothed value is about 0.6 × 6 + 0.4 × 4.7 ≈ 5.5 cents, which is
    // outside the 5-cent default.
    frame(*m, centsAbove(440, 6));
    EXPECT_FALSE(m->inTune());
    EXPECT_EQ(m->model().note(), QStringLiteral("\u2014")); // closed popover: nothing published

    m->detector().append(audiotest::sine(centsAbove(440, 6), 0.3, 48000, 2048));
    m->detailPopoverWillShow();
    EXPECT_EQ(m->model().note(), QStringLiteral("A4"));
    EXPECT_TRUE(m->model().hasPitch());
    EXPECT_FALSE(m->model().inTune());
    EXPECT_NEAR(m->model().cents(), 6, 0.5);
    EXPECT_NEAR(m->model().freqHz(), centsAbove(440, 6), 0.3);
}

TEST_F(MusicianTest, ShortKeyNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C\u266F minor", "C\u266Fm"}, {"E major", "E"}, {"A minor", "Am"}, {"  F  major ", "F"},
        {"weird", "weird"}, {"a b c", "a b c"}, {"", ""},
    };
    // Surrounding and extra spaces are ignored. "major" is dropped and "minor" becomes "m". Any
    // text that is not a tonic followed by major or minor comes back unchanged, including empty
    // text.
    for (auto [name, expected] : cases)
        EXPECT_EQ(MusicianModule::shortKeyName(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
}

TEST_F(MusicianTest, RedrawsOnlyWhenTheSignatureChanges)
{
    auto m = make(); // tuner; its microphone waits for an answer
    int images = 0;
    m->setOnImageChanged([&] { ++images; });
    m->startEmbedded();
    const int afterStart = images;

    settings->setStability(0);
    measuretest::spin(20ms);
    // The settings notice is delivered through the event loop, which is why the test spins for 20
    // ms first.
    const int afterNotice = images; // a settings notice forces one
    EXPECT_EQ(afterNotice, afterStart + 1);
    frame(*m, centsAbove(440, -12.6));
    EXPECT_EQ(images, afterNotice + 1);
    // -12.6 cents, then the smoothed 0.6 × -12.4 + 0.4 × -12.6 ≈ -12.5, both read as -12 whole
    // cents and stay out of tune. The image is not redrawn.
    frame(*m, centsAbove(440, -12.4)); // still -12 whole cents, out of tune
    EXPECT_EQ(images, afterNotice + 1);
    // The smoothed value moves to about -13.1, which changes the whole cents and forces one
    // redraw.
    frame(*m, centsAbove(440, -13.5));
    EXPECT_EQ(images, afterNotice + 2);
    m->stop();
}

TEST_F(MusicianTest, StatusImageOfTunerAndKey)
{
    auto m = make();
    const QFont font = AudioModule::imageFont(std::max(StatusBar::thickness() * 0.62, 9.0), QFont::DemiBold, true);
    // The note box is sized for the wide name "A♯4", plus 2 points.
    const double noteBox = std::ceil(AudioModule::textWidth(font, QStringLiteral("A\u266F4"))) + 2;
    StatusImage img = m->image(Appearance::Dark, 1);
    EXPECT_EQ(img.size(), QSizeF(noteBox + 34, StatusBar::thickness()));

    // The needle's dot: at the centre for 0 cents, 1 point inside the end for +50.
    const auto dotX = [&](const QImage& image) {
        // The widest run of red pixels on the middle row is the dot.
        const int y = image.height() / 2;
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.alpha() > 200) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        // The pixel run's midpoint, (first + last + 1) / 2, is divided by the device pixel ratio
        // to give points.
        return first < 0 ? -1.0 : (first + last + 1) / 2.0 / image.devicePixelRatio();
    };
    // The scale runs 32 points, from noteBox + 2 to noteBox + 34, so h is 16. +50 cents lands at h
    // - 1 = 15 points from the centre.
    const double x0 = noteBox + 2, x1 = noteBox + 34, h = (x1 - x0) / 2;
    // A 1-cent tolerance keeps 25 cents out of tune, so the dot is drawn in the red foreground.
    settings->setInTuneCents(1);
    settings->setStability(0);
    frame(*m, centsAbove(440, 25));
    EXPECT_NEAR(dotX(m->image(Appearance::Dark, 4).image), x0 + h + (m->cents() / 50) * (h - 1), 0.3);
    // Drawing twice puts the dot at the same x.
    EXPECT_EQ(dotX(m->image(Appearance::Dark, 4).image), dotX(m->image(Appearance::Dark, 4).image));
    frame(*m, centsAbove(440, 49.5));
    EXPECT_NEAR(dotX(m->image(Appearance::Dark, 4).image), x0 + h + (m->cents() / 50) * (h - 1), 0.3);

    // In tune: note and dot in the system green, no red dot.
    settings->setInTuneCents(15);
    for (int i = 0; i < 4; ++i) // smoothed back onto the note
        frame(*m, 440);
    ASSERT_TRUE(m->inTune());
    img = m->image(Appearance::Dark, 4);
    EXPECT_EQ(dotX(img.image), -1);
    const QColor green = SystemColors::color(SystemColorName::Green, Appearance::Dark);
    int greenPixels = 0;
    for (int y = 0; y < img.image.height(); ++y)
        for (int x = 0; x < img.image.width(); ++x)
            greenPixels += img.image.pixelColor(x, y) == green;
    EXPECT_GT(greenPixels, 40);

    // Key mode: a narrower image for the short name.
    settings->setMode(MusicianMode::key);
    m->start();
    // The key image fits the short name "A♯m" plus 4 points.
    const double keyWidth = std::ceil(AudioModule::textWidth(font, QStringLiteral("A\u266Fm"))) + 4;
    EXPECT_EQ(m->image(Appearance::Dark, 1).size().width(), keyWidth);
    m->stop();
}

TEST_F(MusicianTest, RefusedMicrophoneShowsTheTuningFork)
{
    auto m = make();
    m->startEmbedded();
    access.answer(false);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->hardUnavailable(); }, 2s));
    EXPECT_EQ(m->model().unavailableReason(), MusicianModule::microphoneSentence());
    const StatusImage img = m->image(Appearance::Dark, 1);
    // Refused access shows a 24-point template image.
    EXPECT_EQ(img.size(), QSizeF(24, StatusBar::thickness()));
    EXPECT_TRUE(img.isTemplate);
    // 1000 / 24 ≈ 41.7, so 42 ms.
    EXPECT_EQ(m->timer()->interval(), 42); // 24 a second
    m->stop();
}

} // namespace
