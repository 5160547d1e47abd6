// The levels module without real audio: its settings, the readings and the
// pill's fraction, the redraw threshold, the status image, the capture state
// (microphone answers, retries) and embedding.

#include "audio/MeasureTestSupport.h"
#include "audio/FakeMicAccess.h"
#include "audio/levels/LevelsModule.h"
#include "audio/levels/LevelsSettings.h"
#include "audio/levels/LevelsViewModel.h"
#include "framework/MenuBarImage.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusBar.h"
#include "platform/StatusItem.h"
#include "settings/PaneTestSupport.h"

#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class LevelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<LevelsSettings>(*env.defaults);
        settings->setForegroundHexOverride(QStringLiteral("#FF0000FF"));
        settings->setBackgroundHexOverride(QStringLiteral("#0000FFFF"));
        settings->setMonochromeOverride(false);
    }
    std::unique_ptr<LevelsModule> make()
    {
        return std::make_unique<LevelsModule>(
            LevelsModule::Dependencies{.settings = settings.get(), .now = env.clock.function()});
    }
    // Stereo samples of a sine at amplitude, as one delivery of `seconds`.
    static AudioChannels tone(double amplitude, double seconds, double hz = 1000)
    {
        const auto x = audiotest::sine(hz, amplitude, 48000, std::size_t(48000 * seconds));
        return {x, x};
    }

    measuretest::Env env;
    std::unique_ptr<LevelsSettings> settings;
    FakeMicAccess access;
    ScopedMicAccess scopedAccess{&access};
};

TEST_F(LevelsTest, SettingsReadWhatIsStoredAndPostOnEveryAssignment)
{
    struct Case {
        const char* key;
        QVariant stored;
        std::function<bool(const LevelsSettings&)> check;
    };
    const std::vector<Case> cases = {
        {"levels.mode", QStringLiteral("spl"), [](auto& s) { return s.mode() == LevelsMode::spl; }},
        {"levels.mode", QStringLiteral("SPL"), [](auto& s) { return s.mode() == LevelsMode::lufs; }},
        {"levels.mode", QStringLiteral("room"), [](auto& s) { return s.mode() == LevelsMode::lufs; }},
        {"levels.splOffset", qint64(90), [](auto& s) { return s.splOffsetDb() == 90; }},
        {"levels.splOffset", QStringLiteral("90"), [](auto& s) { return s.splOffsetDb() == 100; }},
        {"levels.splOffset", kNaN, [](auto& s) { return s.splOffsetDb() == 100; }},
        {"levels.splOffset", std::numeric_limits<double>::infinity(), [](auto& s) { return s.splOffsetDb() == 100; }},
        {"levels.showValue", false, [](auto& s) { return !s.showValue(); }},
        {"levels.showValue", QStringLiteral("NO"), [](auto& s) { return s.showValue(); }},
        {"levels.label", QStringLiteral("dB"), [](auto& s) { return s.label() == QStringLiteral("dB"); }},
        {"levels.mono", QStringLiteral("yes"), [](auto& s) { return !s.monochromeOverride(); }},
        {"levels.interval", kNaN, [](auto& s) { return !s.intervalOverride(); }},
        {"levels.interval", 2.0, [](auto& s) { return s.intervalOverride() == 2.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 = %2").arg(c.key, c.stored.toString()).toStdString());
        UserDefaults d(env.home.root() + QStringLiteral("/case.plist"));
        d.set(QString::fromLatin1(c.key), c.stored);
        zvtest::PostCounter posts(QStringLiteral("levelsSettingsChanged"));
        LevelsSettings s(d);
        EXPECT_TRUE(c.check(s));
        EXPECT_EQ(posts.count, 5); // the overrides are written back at creation
        d.removeObject(QString::fromLatin1(c.key));
    }

    // An unreadable override loses its key; a readable one keeps it.
    UserDefaults d(env.home.root() + QStringLiteral("/keys.plist"));
    d.set("levels.mono", QStringLiteral("yes"));
    d.set("levels.interval", kNaN);
    d.set("levels.fg", QStringLiteral("#00FF00FF"));
    LevelsSettings s(d);
    EXPECT_FALSE(d.contains("levels.mono"));
    EXPECT_FALSE(d.contains("levels.interval"));
    EXPECT_EQ(d.string("levels.fg"), QStringLiteral("#00FF00FF"));

    // Every assignment writes and posts, also an unchanged one.
    zvtest::PostCounter posts(QStringLiteral("levelsSettingsChanged"));
    s.setShowValue(true);
    s.setShowValue(true);
    s.setMode(LevelsMode::spl);
    s.setSplOffsetDb(94.5);
    EXPECT_EQ(posts.count, 4);
    EXPECT_EQ(d.boolObject("levels.showValue"), true);
    EXPECT_EQ(d.string("levels.mode"), QStringLiteral("spl"));
    EXPECT_EQ(d.doubleObject("levels.splOffset"), 94.5);
    s.setForegroundHexOverride(std::nullopt);
    EXPECT_FALSE(d.contains("levels.fg"));
}

TEST_F(LevelsTest, ReadingsAndPillFractionInBothModes)
{
    auto m = make();
    // Before any audio: the floors.
    m->tick();
    EXPECT_EQ(m->value(), -70);
    EXPECT_EQ(m->fraction(), 0);

    // Loudness: the momentary value, an empty pill at -36 LUFS and a full one at 0.
    for (double amplitude : {0.005, 0.05, 0.3, 1.0}) {
        SCOPED_TRACE(amplitude);
        LoudnessMeter reference;
        reference.append(tone(amplitude, 1));
        const double expected = reference.loudness().momentary;
        m->meter().reset();
        m->meter().append(tone(amplitude, 1));
        m->tick();
        EXPECT_DOUBLE_EQ(m->value(), expected);
        EXPECT_DOUBLE_EQ(m->fraction(), std::clamp((expected + 36) / 36, 0.0, 1.0));
    }

    // Room level: offset + 20 log10(rms); 30 dB empty, 100 dB full.
    settings->setMode(LevelsMode::spl);
    settings->setSplOffsetDb(100);
    m->start();
    m->meter().append(tone(0.01 * std::sqrt(2.0), 1)); // rms 0.01: 60 dB
    m->tick();
    EXPECT_NEAR(m->value(), 60, 0.01);
    EXPECT_NEAR(m->fraction(), 30.0 / 70, 0.001);
    settings->setSplOffsetDb(20); // below 0 dB reads 0
    m->tick();
    EXPECT_EQ(m->value(), 0);
    EXPECT_EQ(m->fraction(), 0);
    m->stop();
}

TEST_F(LevelsTest, PopoverRowsArePublishedOnlyWhileItShows)
{
    auto m = make();
    m->meter().append(tone(0.1, 1));
    m->tick(); // closed popover: the model keeps its first values
    EXPECT_EQ(m->model().primary(), 0);
    EXPECT_TRUE(m->model().secondary().empty());

    m->detailPopoverWillShow(); // ticks once as for a shown popover
    EXPECT_DOUBLE_EQ(m->model().primary(), m->value());
    EXPECT_EQ(m->model().primaryUnit(), QStringLiteral("LUFS  (momentary)"));
    ASSERT_EQ(m->model().secondary().size(), 3u);
    EXPECT_EQ(m->model().secondary()[2], std::make_pair(QStringLiteral("Target"), QStringLiteral("\u221216 to \u221214 LUFS")));
    EXPECT_TRUE(m->model().secondary()[0].second.endsWith(QLatin1String(" LUFS")));

    // Digital silence: both figures are the dash.
    m->meter().reset();
    m->meter().append({std::vector<float>(4800), std::vector<float>(4800)});
    m->detailPopoverWillShow();
    EXPECT_EQ(m->model().primary(), -70);
    EXPECT_EQ(m->model().secondary()[0].second, QStringLiteral("\u2014"));
    EXPECT_EQ(m->model().secondary()[1].second, QStringLiteral("\u2014"));
}

TEST_F(LevelsTest, RedrawsOnlyWhenTheNumberMovesOrWhenForced)
{
    settings->setMode(LevelsMode::spl); // the microphone waits for its answer: nothing else feeds the meter
    auto m = make();
    int images = 0;
    m->setOnImageChanged([&] { ++images; });
    m->startEmbedded();
    EXPECT_EQ(m->statusItem(), nullptr);
    const int afterStart = images;

    const auto feed = [&](double rms) {
        m->meter().reset();
        m->meter().append(tone(rms * std::sqrt(2.0), 0.5));
        m->tick();
    };
    feed(0.01); // 60 dB: a change from the floor
    EXPECT_EQ(images, afterStart + 1);
    feed(0.01);
    feed(0.01 * std::pow(10.0, 0.04 / 20)); // +0.04 dB: below the threshold
    EXPECT_EQ(images, afterStart + 1);
    feed(0.01 * std::pow(10.0, 0.06 / 20)); // +0.06 dB from the value drawn last
    EXPECT_EQ(images, afterStart + 2);

    // A settings notice redraws at once, without a change of the number.
    settings->setLabel(QStringLiteral("room"));
    ASSERT_TRUE(zvtest::waitUntil([&] { return images == afterStart + 3; }, 2s));
    m->stop();
}

TEST_F(LevelsTest, StatusImageLayout)
{
    auto m = make();
    const QFont font = AudioModule::imageFont(std::max(StatusBar::thickness() * 0.66, 9.0), QFont::Medium, true);
    const double lufsSlot = std::ceil(AudioModule::textWidth(font, QStringLiteral("-36"))) + 3;
    const double splSlot = std::ceil(AudioModule::textWidth(font, QStringLiteral("100"))) + 3;

    StatusImage img = m->image(Appearance::Dark, 1);
    EXPECT_EQ(img.size(), QSizeF(lufsSlot + 22, StatusBar::thickness()));
    EXPECT_FALSE(img.isTemplate);
    settings->setShowValue(false);
    EXPECT_EQ(m->image(Appearance::Dark, 1).size().width(), 22);

    // The pill: the track, and a fill from the bottom for the fraction.
    settings->setMode(LevelsMode::spl);
    settings->setSplOffsetDb(100);
    m->start();
    const auto redRows = [](const QImage& image, int x) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 200 && c.green() < 60 && c.alpha() > 200;
        }
        return n;
    };
    m->meter().append(tone(std::pow(10.0, (65 - 100) / 20.0) * std::sqrt(2.0), 0.5)); // 65 dB: half full
    m->tick();
    ASSERT_NEAR(m->fraction(), 0.5, 0.001);
    img = m->image(Appearance::Dark, 2);
    EXPECT_NEAR(redRows(img.image, 22), 2 * 0.5 * (StatusBar::thickness() - 4), 2);
    EXPECT_EQ(img.image.pixelColor(22, 1).alpha(), 0); // above the track
    const QColor trackTop = img.image.pixelColor(22, 2 * 3);
    EXPECT_GT(trackTop.blue(), 200); // the background colour is the track

    // The value slot is sized for "100", the text is the rounded reading.
    settings->setShowValue(true);
    EXPECT_EQ(m->image(Appearance::Dark, 1).size().width(), splSlot + 22);

    // Monochrome: a template.
    settings->setMonochromeOverride(true);
    EXPECT_TRUE(m->image(Appearance::Dark, 1).isTemplate);

    // A refused microphone: the warning symbol, 24 points wide, no label.
    settings->setLabel(QStringLiteral("a long label under the pill"));
    access.answer(false);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->hardUnavailable(); }, 2s));
    img = m->image(Appearance::Dark, 1);
    EXPECT_EQ(img.size(), QSizeF(24, StatusBar::thickness()));
    EXPECT_TRUE(img.isTemplate);
    int opaque = 0;
    for (int y = 0; y < img.image.height(); ++y)
        for (int x = 0; x < img.image.width(); ++x)
            opaque += img.image.pixelColor(x, y).alpha() > 128;
    EXPECT_GT(opaque, 20); // the symbol draws something
    m->stop();
}

// The value's text is laid out once: later images with the same number,
// in the same font and colour, copy it.
TEST_F(LevelsTest, ImagesWithAnUnchangedNumberLayOutNoText)
{
    auto m = make();
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage first = m->image(Appearance::Dark, ratio).image;
        const std::uint64_t layouts = MenuBarImage::textLayouts();
        EXPECT_EQ(m->image(Appearance::Dark, ratio).image, first);
        EXPECT_EQ(MenuBarImage::textLayouts(), layouts) << ratio;
    }
}

TEST_F(LevelsTest, RefusedMicrophoneThenRetriesUntilTheServerAnswers)
{
    settings->setMode(LevelsMode::spl);
    auto m = make();
    m->startEmbedded();
    ASSERT_EQ(access.requests, 1);
    access.answer(false);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->hardUnavailable(); }, 2s));
    EXPECT_TRUE(m->model().hardUnavailable());
    EXPECT_EQ(m->model().unavailableReason(), LevelsModule::microphoneSentence());

    // While nobody answered for good, the frame asks again every 2 s, and
    // keeps showing the sentence meanwhile.
    env.clock.now += 1;
    m->tick();
    EXPECT_EQ(access.requests, 1);
    env.clock.now += 1.1;
    m->tick();
    EXPECT_EQ(access.requests, 2);
    EXPECT_TRUE(m->hardUnavailable());
    EXPECT_TRUE(m->model().hardUnavailable());
    EXPECT_EQ(m->model().unavailableReason(), LevelsModule::microphoneSentence());
    access.answer(false);
    measuretest::spin(50ms);
    EXPECT_TRUE(m->model().hardUnavailable());

    // Access refused for good: no more asking.
    access.status = MicAccess::Status::denied;
    env.clock.now += 5;
    m->tick();
    EXPECT_EQ(access.requests, 2);
    m->stop();
}

TEST_F(LevelsTest, PermissionNoticeRestartsOnlyTheMicrophone)
{
    settings->setMode(LevelsMode::spl);
    auto m = make();
    m->startEmbedded();
    access.answer(false);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->hardUnavailable(); }, 2s));

    access.status = MicAccess::Status::authorized;
    NotificationCenter::defaultCenter().post(QStringLiteral("micPermissionChanged"));
    ASSERT_TRUE(zvtest::waitUntil([&] { return access.requests == 2; }, 2s));
    EXPECT_FALSE(m->hardUnavailable()); // a new capture, waiting for its answer
    EXPECT_FALSE(m->model().hardUnavailable());
    EXPECT_FALSE(m->model().needsMicPermission());

    // In loudness mode the notice changes nothing.
    settings->setMode(LevelsMode::lufs);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->activeMode() == LevelsMode::lufs; }, 2s));
    NotificationCenter::defaultCenter().post(QStringLiteral("micPermissionChanged"));
    measuretest::spin(100ms);
    EXPECT_EQ(access.requests, 2);
    m->stop();
}

TEST_F(LevelsTest, NoAudioSentenceAfterThreeSecondsRetriesAndClearsWithTheFirstDelivery)
{
    settings->setMode(LevelsMode::spl);
    auto m = make();
    m->startEmbedded();
    env.clock.now += 3.0;
    m->tick();
    EXPECT_FALSE(m->model().unavailableReason()); // not after exactly 3 s
    env.clock.now += 0.1;
    m->tick();
    EXPECT_EQ(m->model().unavailableReason(), LevelsModule::microphoneSentence());
    EXPECT_FALSE(m->model().hardUnavailable());
    // Nothing delivered: the capture is started again every 3 s, the sentence stays.
    EXPECT_EQ(access.requests, 2);
    env.clock.now += 2;
    m->tick();
    EXPECT_EQ(access.requests, 2);
    env.clock.now += 1.5;
    m->tick();
    EXPECT_EQ(access.requests, 3);
    EXPECT_EQ(m->model().unavailableReason(), LevelsModule::microphoneSentence());

    m->meter().append({std::vector<float>(512)}); // silence counts as a delivery
    m->tick();
    EXPECT_FALSE(m->model().unavailableReason());
    m->stop();
}

TEST_F(LevelsTest, OwnStatusItemAndMenu)
{
    auto m = make();
    settings->setMode(LevelsMode::spl);
    m->start();
    ASSERT_NE(m->statusItem(), nullptr);
    EXPECT_EQ(m->autosaveName(), QStringLiteral("zorvat.levels"));
    EXPECT_EQ(m->statusItem()->toolTip(), QStringLiteral("Audio levels"));
    m->showMenu();
    ASSERT_NE(m->openMenu(), nullptr);
    const QStringList entries = zvtest::menuTexts(*m->openMenu());
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Levels Settings\u2026"), QStringLiteral("Modules"),
                                    QStringLiteral("Quit ZorVat")}));
    m->openMenu()->close();
    EXPECT_EQ(m->timer()->interval(), 83); // 12 a second, whatever the intervals say
    settings->setIntervalOverride(5.0);
    measuretest::spin(50ms);
    EXPECT_EQ(m->timer()->interval(), 83);
    m->stop();
    EXPECT_EQ(m->statusItem(), nullptr);
}

} // namespace
