// The spectrum popover and its drawing views: rows, captions and heights for
// every layout, what the views are handed, the microphone hint and its
// button, the capture states, the playing list ("Nothing playing", dimmed
// rows, names shown as typed), and the views' pictures sampled pixel by pixel.

#include "audio/spectrum/AudioSpectrumPopover.h"
#include "TestSupport.h"
#include "audio/FakeMicAccess.h"
#include "audio/MicPermission.h"
#include "audio/spectrum/AudioSpectrumSettings.h"
#include "audio/spectrum/AudioSpectrumViewModel.h"
#include "audio/spectrum/SpectrumNSView.h"
#include "settings/PaneTestSupport.h"
#include "system/ProcRow.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

namespace {

AudioAppRow app(std::int64_t id, const QString& name, bool active, double lastActiveAt)
{
    AudioAppRow row;
    row.id = id;
    row.name = name;
    row.isActive = active;
    row.lastActiveAt = lastActiveAt;
    return row;
}

class SpectrumPopoverTest : public zvtest::PaneTest {
protected:
    void SetUp() override
    {
        settings.setForegroundHexOverride(QStringLiteral("#FF0000FF"));
        settings.setStyle(SpectrumStyle::bars);
        popover = std::make_unique<AudioSpectrumPopover>(model, settings, [this] { ++settingsOpened; });
        popover->show();
    }
    std::vector<int> rowHeights() const
    {
        std::vector<int> h;
        for (SpectrumNSView* v : popover->spectrumViews())
            h.push_back(v->parentWidget()->height());
        for (WaterfallNSView* v : popover->waterfallViews())
            h.push_back(v->parentWidget()->height());
        return h;
    }

    FakeMicAccess access;
    ScopedMicAccess scoped{&access};
    AudioSpectrumSettings settings{defaults, &global};
    AudioSpectrumViewModel model;
    std::unique_ptr<AudioSpectrumPopover> popover;
    int settingsOpened = 0;
};

TEST_F(SpectrumPopoverTest, RowsCaptionsAndHeights)
{
    struct Case {
        ChannelMode mode;
        bool input;
        size_t rows;
        QStringList captions;
        int height;
    } cases[] = {
        {ChannelMode::stereo, false, 2, {"Left", "Right"}, 40},
        {ChannelMode::mono, false, 1, {}, 84},
        {ChannelMode::mono, true, 2, {"Output", "Input"}, 40},
        {ChannelMode::stereo, true, 3, {"Left", "Right", "Input"}, 40},
        {ChannelMode::stereo, false, 0, {}, 84}, // no frame yet: one empty row
    };
    for (const Case& c : cases) {
        settings.setChannelMode(c.mode);
        settings.setInputEnabled(c.input);
        model.setFrame(AudioSpectrumViewModel::Rows(c.rows, {0.5, 0.25}), {});
        const size_t shown = std::max<size_t>(c.rows, 1);
        ASSERT_EQ(popover->spectrumViews().size(), shown) << c.rows;
        EXPECT_EQ(popover->rowCaptions(), c.captions) << c.rows;
        EXPECT_EQ(rowHeights(), std::vector<int>(shown, c.height)) << c.rows;
        EXPECT_EQ(popover->spectrumViews()[0]->bands(), (c.rows ? std::vector<double>{0.5, 0.25} : std::vector<double>{}));
    }
    EXPECT_EQ(popover->width(), 280);
    EXPECT_EQ(popover->titleLabel()->text(), QStringLiteral("Audio Spectrum"));
    EXPECT_EQ(popover->sourceLabel()->text(), QStringLiteral("Spectrum Analyzer"));

    // The waterfall style with no history: one empty waterfall row, 84 high.
    settings.setStyle(SpectrumStyle::waterfall);
    EXPECT_TRUE(popover->spectrumViews().empty());
    ASSERT_EQ(popover->waterfallViews().size(), 1u);
    EXPECT_TRUE(popover->waterfallViews()[0]->frames().empty());
    EXPECT_EQ(rowHeights(), std::vector<int>{84});
    model.setSpectro({{{0.5}}, {{0.2}, {0.3}}});
    ASSERT_EQ(popover->waterfallViews().size(), 2u);
    EXPECT_EQ(popover->waterfallViews()[1]->frames(), (std::vector<std::vector<double>>{{0.2}, {0.3}}));
    EXPECT_EQ(popover->waterfallViews()[0]->color(), QColor(255, 0, 0));
    EXPECT_EQ(popover->rowCaptions(), (QStringList{"Left", "Right"}));
    EXPECT_EQ(rowHeights(), (std::vector<int>{40, 40}));
}

TEST_F(SpectrumPopoverTest, ViewsTakeTheSettingsAndThePeaks)
{
    settings.setStyle(SpectrumStyle::leds);
    settings.setColorTheme(ColorTheme::technics);
    settings.setLedSteps(16);
    settings.setGlow(true);
    settings.setPeakColorHexOverride(QStringLiteral("#00FF00"));
    settings.setInputEnabled(true);
    model.setFrame({{0.1}, {0.2}, {0.3}}, {{0.4}, {0.5}}); // fewer peak rows than rows
    const std::vector<SpectrumNSView*>& views = popover->spectrumViews();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0]->peaks(), std::vector<double>{0.4});
    EXPECT_EQ(views[1]->peaks(), std::vector<double>{0.5});
    EXPECT_FALSE(views[2]->peaks());
    EXPECT_EQ(views[2]->bands(), std::vector<double>{0.3});
    EXPECT_EQ(views[0]->style(), SpectrumStyle::leds);
    EXPECT_EQ(views[0]->theme(), ColorTheme::technics);
    EXPECT_EQ(views[0]->ledSteps(), 16);
    EXPECT_TRUE(views[0]->glow());
    EXPECT_EQ(views[0]->peakColor(), QColor(0, 255, 0));
    EXPECT_EQ(views[0]->color(), QColor(255, 0, 0));
    settings.setPeakColorHexOverride(QStringLiteral("not a colour"));
    EXPECT_FALSE(views[0]->peakColor());
    settings.setPeakHold(false);
    EXPECT_FALSE(views[0]->peaks());
    EXPECT_FALSE(views[1]->peaks());
}

TEST_F(SpectrumPopoverTest, MicrophoneHintAndItsButton)
{
    EXPECT_TRUE(popover->inputHint()->isHidden());
    model.setInputNeedsMic(true);
    EXPECT_TRUE(popover->inputHint()->isHidden()); // the row is off
    settings.setInputEnabled(true);
    EXPECT_FALSE(popover->inputHint()->isHidden());
    EXPECT_EQ(popover->grantButton()->text(), QStringLiteral("Grant"));

    zvtest::PostCounter posts(QString::fromLatin1(micPermissionChanged));
    access.status = MicAccess::Status::authorized;
    popover->grantButton()->click();
    EXPECT_EQ(posts.count, 1); // granted already: only the notice
    EXPECT_EQ(access.settingsOpened, 0);
    access.status = MicAccess::Status::denied;
    popover->grantButton()->click();
    EXPECT_EQ(posts.count, 1); // denied: the sound settings, no notice
    EXPECT_EQ(access.settingsOpened, 1);
    access.status = MicAccess::Status::notDetermined;
    popover->grantButton()->click();
    EXPECT_EQ(access.requests, 1);
    access.answer(false);
    EXPECT_TRUE(zvtest::waitUntil([&] { return posts.count == 2; }, std::chrono::seconds(2)));

    model.setInputNeedsMic(false);
    EXPECT_TRUE(popover->inputHint()->isHidden());
}

TEST_F(SpectrumPopoverTest, CaptureStates)
{
    // A reason without the hard state: a note under the rows, as typed.
    model.setUnavailableReason(QStringLiteral("No audio captured yet. <b>x</b>"));
    EXPECT_EQ(popover->state(), AudioPopover::State::readings);
    EXPECT_FALSE(popover->reasonNote()->isHidden());
    EXPECT_EQ(popover->reasonNote()->text(), QStringLiteral("No audio captured yet. <b>x</b>"));
    EXPECT_EQ(popover->reasonNote()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(popover->playingSection()->isHidden());
    model.setUnavailableReason(std::nullopt);
    EXPECT_TRUE(popover->reasonNote()->isHidden());

    // Hard: the crossed-out speaker and the reason; no rows, hint or playing list.
    model.setUnavailableReason(QStringLiteral("The sound server refused ZorVat."));
    settings.setInputEnabled(true);
    model.setInputNeedsMic(true);
    model.setHardUnavailable(true);
    EXPECT_EQ(popover->state(), AudioPopover::State::unavailable);
    EXPECT_FALSE(popover->unavailableState()->isHidden());
    EXPECT_EQ(popover->unavailableState()->height(), 84);
    EXPECT_TRUE(popover->readings()->isHidden());
    EXPECT_FALSE(popover->playingSection()->isVisible());
    EXPECT_FALSE(popover->inputHint()->isVisible());
    EXPECT_EQ(popover->reasonLabel()->text(), QStringLiteral("The sound server refused ZorVat."));

    // The footer stays and leads to the settings.
    auto* gear = popover->findChild<QToolButton*>(QStringLiteral("settingsButton"));
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->toolTip(), QStringLiteral("Settings"));
    gear->click();
    EXPECT_EQ(settingsOpened, 1);

    model.setHardUnavailable(false);
    EXPECT_TRUE(popover->playingSection()->isVisible());
}

TEST_F(SpectrumPopoverTest, PlayingList)
{
    EXPECT_FALSE(popover->nothingPlaying()->isHidden());
    EXPECT_EQ(popover->nothingPlaying()->text(), QStringLiteral("Nothing playing"));
    EXPECT_TRUE(popover->appRows().empty());

    model.setAudioApps({app(11, QStringLiteral("<i>Player</i>"), true, 5),
                        app(12, QStringLiteral("Stopped"), false, 3)});
    EXPECT_TRUE(popover->nothingPlaying()->isHidden());
    ASSERT_EQ(popover->appRows().size(), 2u);
    const ProcRow* playing = popover->appRows()[0];
    EXPECT_EQ(playing->stat().id, 11);
    EXPECT_EQ(playing->stat().name, QStringLiteral("<i>Player</i>"));
    EXPECT_EQ(playing->stat().value, 0);
    EXPECT_EQ(playing->trailing(), QString());
    EXPECT_EQ(playing->opacity(), 1.0);
    EXPECT_EQ(popover->appRows()[1]->opacity(), 0.4);
    // The name is shown as typed in its tooltip too, not as markup.
    EXPECT_TRUE(playing->toolTip().contains(QStringLiteral("&lt;i&gt;Player&lt;/i&gt;"))) << playing->toolTip().toStdString();

    // A new poll with the same rows keeps them; only when they were last heard changed.
    model.setAudioApps({app(11, QStringLiteral("<i>Player</i>"), true, 6),
                        app(12, QStringLiteral("Stopped"), false, 3)});
    EXPECT_EQ(popover->appRows()[0], playing);
    // One stops: the rows follow.
    model.setAudioApps({app(12, QStringLiteral("Stopped"), false, 3),
                        app(11, QStringLiteral("<i>Player</i>"), false, 6)});
    ASSERT_EQ(popover->appRows().size(), 2u);
    EXPECT_EQ(popover->appRows()[1]->stat().id, 11);
    EXPECT_EQ(popover->appRows()[1]->opacity(), 0.4);
    model.setAudioApps({});
    EXPECT_TRUE(popover->appRows().empty());
    EXPECT_FALSE(popover->nothingPlaying()->isHidden());
}

// Pixels of the view's picture: strongly red ones (the bars, in the single
// theme drawn in red) down column x, and blue ones (the peak colour).
bool red(const QColor& c) { return c.red() > 150 && c.green() < 100 && c.blue() < 100 && c.alpha() > 200; }
bool blue(const QColor& c) { return c.blue() > 150 && c.red() < 100 && c.green() < 100; }
int count(const QImage& image, int x, bool (*is)(const QColor&))
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += is(image.pixelColor(x, y));
    return n;
}
bool uniform(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

TEST(SpectrumViews, BarsRiseFromTheBottomWithTheirPeaks)
{
    SpectrumNSView view;
    view.resize(150, 40);
    view.setColor(QColor(255, 0, 0));
    view.setPeakColor(QColor(0, 0, 255));
    // Six bands 25 points apart, sampled at each bar's middle.
    view.setBands({0.5, 1.0, 0.004, 2.0, std::nan(""), -1.0});
    view.setPeaks(std::vector<double>{0.75, 0.02, 0.5, 1.5, 0.0, 0.0, 0.9}); // one more peak than bands
    const QImage img = view.grab().toImage();
    struct Case {
        int band;
        int barHeight;             // red pixels
        std::optional<int> peakAt; // image row of the peak line
    } cases[] = {
        {0, 20, 40 - 30 - 1}, // half height; peak 0.75 at 30 points up
        {1, 40, std::nullopt}, // full height; a peak of 0.02 is not drawn
        {2, 0, 40 - 20 - 1},  // 0.16 points: only the track
        {3, 40, 0},           // above 1: full; a peak above 1 one point below the top
        {4, 0, std::nullopt}, // not a number counts as 0
        {5, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const int x = 25 * c.band + 12;
        EXPECT_NEAR(count(img, x, red), c.barHeight, 1) << c.band;
        if (c.peakAt) {
            EXPECT_TRUE(blue(img.pixelColor(x, *c.peakAt))) << c.band;
            EXPECT_EQ(count(img, x, blue), 1) << c.band;
        } else {
            EXPECT_EQ(count(img, x, blue), 0) << c.band;
        }
    }
    EXPECT_TRUE(red(img.pixelColor(12, 38))); // from the bottom edge up
    EXPECT_FALSE(red(img.pixelColor(12, 2)));

    // A step below one point still draws bars one point wide.
    SpectrumNSView narrow;
    narrow.resize(5, 40);
    narrow.setColor(QColor(255, 0, 0));
    narrow.setBands(std::vector<double>(10, 1.0));
    const QImage packed = narrow.grab().toImage();
    for (int x = 0; x < 5; ++x)
        EXPECT_NEAR(count(packed, x, red), 40, 2) << x;

    // No bands: nothing at all, not even the tracks.
    view.setBands({});
    view.setPeaks(std::nullopt);
    EXPECT_TRUE(uniform(view.grab().toImage()));
}

TEST(SpectrumViews, GraphNeedleAndWaterfall)
{
    SpectrumNSView view;
    view.resize(100, 40);
    view.setColor(QColor(255, 0, 0));
    view.setStyle(SpectrumStyle::graph);
    view.setBands({0.7});
    EXPECT_TRUE(uniform(view.grab().toImage())); // one band makes no line
    view.setBands({0.0, 1.0});
    QImage img = view.grab().toImage();
    // From the bottom-left corner to the top-right one, through the middle.
    const auto lineNear = [&](int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            if (red(img.pixelColor(x, std::clamp(y + dy, 0, 39))))
                return true;
        return false;
    };
    EXPECT_TRUE(lineNear(2, 38));
    EXPECT_TRUE(lineNear(50, 20));
    EXPECT_TRUE(lineNear(97, 1));
    EXPECT_FALSE(lineNear(50, 3));

    // The waterfall style draws nothing in this view.
    view.setStyle(SpectrumStyle::waterfall);
    EXPECT_TRUE(uniform(view.grab().toImage()));

    // Needle: no bands is level 0, and a full level moves it.
    view.setStyle(SpectrumStyle::needle);
    view.setPeakColor(QColor(0, 0, 255));
    view.setBands({});
    const QImage empty = view.grab().toImage();
    view.setBands({0.0});
    EXPECT_EQ(view.grab().toImage(), empty);
    view.setBands({0.0, 1.0});
    EXPECT_NE(view.grab().toImage(), empty);

    WaterfallNSView waterfall;
    waterfall.resize(50, 20);
    waterfall.setColor(QColor(255, 0, 0));
    waterfall.setFrames({{1.0, 0.0}, {0.0, 1.0}});
    img = waterfall.grab().toImage();
    // Two frames in 50 points, the older on the left; the lowest band at the bottom.
    EXPECT_TRUE(red(img.pixelColor(10, 15)));
    EXPECT_FALSE(red(img.pixelColor(10, 5)));
    EXPECT_TRUE(red(img.pixelColor(40, 5)));
    EXPECT_FALSE(red(img.pixelColor(40, 15)));
}

} // namespace
