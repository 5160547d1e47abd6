// The sound-recognition module without real audio: the trigger step with an
// injected clock (threshold, repeat suppression, log, flash), the texts of
// the notification and the command, the status images, the capture state
// as the microphone answers, and the popover's states.

#include "audio/AudioTestSupport.h"
#include "DesktopTestSupport.h"
#include "TestSupport.h"
#include "app/SettingsWindowController.h"
#include "audio/FakeMicAccess.h"
#include "audio/soundrec/SoundRecognitionModule.h"
#include "audio/soundrec/SoundRecognitionPopover.h"
#include "audio/soundrec/SoundRecognitionSettings.h"
#include "platform/Popover.h"
#include "platform/PulseContext.h"
#include "platform/StatusBar.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"

#include "audio/MicPermission.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QToolButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <limits>

using namespace std::chrono_literals;

namespace {

// A confidence that is not a number; the trigger step must never fire on it, and the popover's
// percent text for it is empty.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each test gets its own settings file in a temporary directory and a fake microphone gate,
// installed through ScopedMicAccess for the fixture's lifetime.
class SoundRecTest : public ::testing::Test {
protected:
    // Red foreground and green text let redAndGreen tell which of the two colours drew a label in
    // a status image. Only "speech" and "clapping" are watched, so any other label must not fire.
    void SetUp() override
    {
        settings.setForegroundHexOverride(QStringLiteral("#FF0000FF"));
        settings.setTextHexOverride(QStringLiteral("#00FF00FF"));
        settings.setMonochromeOverride(false);
        settings.setWatch({"speech", "clapping"});
        settings.setNotify(true);
    }
    // The unreachable pulse server means no real capture can start. Clock and wall-clock time come
    // from fixture fields, so a test moves time by assigning to them. Notifications, sounds and
    // commands are recorded rather than performed.
    std::unique_ptr<SoundRecognitionModule> make()
    {
        return std::make_unique<SoundRecognitionModule>(SoundRecognitionModule::Dependencies{
            .settings = &settings,
            .pulse = std::make_shared<PulseContext>(audiotest::unreachableServer()),
            .now = [this] { return clock; },
            .timeOfDay = [this] { return wall; },
            .notify = [this](const QString& t, const QString& b) { notes.push_back({t, b}); },
            .playSound = [this] { ++sounds; },
            .runCommand = [this](const QString& c) { commands << c; },
        });
    }
    // Pixels that are mostly red (the foreground) and mostly green (the text colour).
    static std::pair<int, int> redAndGreen(const QImage& image)
    {
        // Pixels under half alpha are skipped so anti-aliased edges and the transparent background
        // count for neither colour.
        int red = 0, green = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 128)
                    continue;
                red += c.red() > 180 && c.green() < 80;
                green += c.green() > 180 && c.red() < 80;
            }
        return {red, green};
    }

    // Members are built in declaration order: the directory must exist before the defaults file in
    // it, and the defaults before the settings objects that read it.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("d.plist")};
    GlobalSettings global{defaults};
    SoundRecognitionSettings settings{defaults, &global};
    FakeMicAccess access;
    ScopedMicAccess scopedAccess{&access};
    // Starts at 1000 rather than 0, so a firing at offset 0 is never mistaken for "no last firing
    // yet".
    double clock = 1000;
    // 15:04:05 is the wall time that log entries show as "3:04:05 PM".
    QTime wall{15, 4, 5};
    std::vector<std::pair<QString, QString>> notes;
    int sounds = 0;
    QStringList commands;
};

// Each step sets the clock to an absolute offset from 1000 s and compares the running total of
// firings against both the log and the notifications. Only "speech" repeats, so the trace reads:
// fired at 0.0, suppressed at 4.9, fired at 5.0, suppressed at 7.0 and 9.9 because 7.0 did not
// move the mark, fired again at 10.0.
TEST_F(SoundRecTest, ThresholdAndRepeatSuppression)
{
    settings.setThreshold(0.7);
    auto m = make();
    struct Step {
        double at;
        const char* id;
        double conf;
        bool fires;
    };
    const Step steps[] = {
        {0.0, "speech", 0.6999, false},  // just below
        {0.0, "speech", kNaN, false},    // never a number
        {0.0, "music", 0.99, false},     // not watched
        {0.0, "speech", 0.7, true},      // exactly the threshold
        {4.9, "speech", 0.9, false},     // 4.9 s later
        {4.9, "clapping", 0.9, true},    // another sound is not suppressed
        {5.0, "speech", 0.9, true},      // 5.0 s after its last firing
        {7.0, "speech", 0.9, false},     // suppressed ones do not move the last firing
        {9.9, "speech", 0.9, false},
        {10.0, "speech", 0.9, true},     // continuous: every 5 s
    };
    // Cumulative count of steps marked as firing, which the log size and the notification count
    // must both match after each step.
    int fired = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.at << " " << s.id << " " << s.conf);
        clock = 1000 + s.at;
        m->handle(s.id, s.conf);
        fired += s.fires;
        EXPECT_EQ(int(m->model().events().size()), fired);
        EXPECT_EQ(int(notes.size()), fired);
    }
    // The live label and confidence follow the last classification handled, here speech at 0.9.
    EXPECT_EQ(m->liveLabel(), "Speech");
    EXPECT_EQ(m->liveConfidence(), 0.9);
}

TEST_F(SoundRecTest, TriggerStepFlashLogNotificationSoundCommand)
{
    settings.setPlaySound(true);
    // Leading blanks and the trailing newline are trimmed, and {sound} is replaced by the
    // single-quoted friendly label.
    settings.setCommand(QStringLiteral("  say {sound} now\n"));
    auto m = make();
    m->handle("clapping", 0.873);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].first, "Heard: Clapping");
    // 0.873 shows as 87%, so the percentage is truncated rather than rounded up.
    EXPECT_EQ(notes[0].second, "ZorVat recognized this sound (87% sure).");
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(commands, QStringList{"say 'Clapping' now"});
    ASSERT_EQ(m->model().events().size(), 1u);
    EXPECT_EQ(m->model().events()[0].label, "Clapping");
    EXPECT_EQ(m->model().events()[0].time, "3:04:05 PM");
    // The flash: 4.0 s in the image, cleared by a 4.1-s one-shot timer.
    EXPECT_EQ(m->flashLabel(), QStringLiteral("Clapping"));
    // The flash end is 4.0 s after the injected clock, while the timer runs 4100 ms, so the image
    // stops showing the flash slightly before the timer clears the label.
    EXPECT_EQ(m->flashUntil(), clock + 4.0);
    EXPECT_TRUE(m->flashTimer()->isActive());
    EXPECT_TRUE(m->flashTimer()->isSingleShot());
    EXPECT_EQ(m->flashTimer()->interval(), 4100);

    // A second detection during the flash replaces it and moves its end.
    clock += 2;
    // A different sound is not suppressed by the earlier clapping, so this fires, and with notify
    // and sound still on it brings notes and sounds to 2 each.
    m->handle("speech", 0.95);
    EXPECT_EQ(m->flashLabel(), QStringLiteral("Speech"));
    EXPECT_EQ(m->flashUntil(), clock + 4.0);
    EXPECT_EQ(m->model().events().front().label, "Speech");

    // Everything off: still a flash and a log entry.
    settings.setNotify(false);
    settings.setPlaySound(false);
    // A command of only whitespace counts as no command, so the command count stays at 2.
    settings.setCommand(QStringLiteral(" \n\t "));
    clock += 10;
    m->handle("clapping", 1.0);
    EXPECT_EQ(notes.size(), 2u);
    EXPECT_EQ(sounds, 2);
    EXPECT_EQ(commands.size(), 2);
    EXPECT_EQ(m->model().events().size(), 3u);
    EXPECT_EQ(m->flashLabel(), QStringLiteral("Clapping"));
    m->clearFlash();
    EXPECT_EQ(m->flashLabel(), std::nullopt);
    EXPECT_FALSE(m->flashTimer()->isActive());

    // Twenty-one detections keep twenty, newest first.
    for (int i = 0; i < 21; ++i) {
        // Six seconds apart keeps every speech detection past the 5 s suppression, so all 21 fire.
        // Adding them to the 3 already logged gives 24, and the log keeps the newest 20.
        clock += 6;
        wall = wall.addSecs(1);
        m->handle("speech", 0.9);
    }
    ASSERT_EQ(m->model().events().size(), 20u);
    EXPECT_EQ(m->model().events().front().time, wall.toString("h:mm:ss AP"));
}

TEST_F(SoundRecTest, NotificationAndCommandTexts)
{
    // 0.999 gives 99%, which confirms truncation; only exactly 1.0 reaches 100%.
    const std::pair<double, const char*> bodies[] = {
        {0.999, "ZorVat recognized this sound (99% sure)."},
        {0.5, "ZorVat recognized this sound (50% sure)."},
        {1.0, "ZorVat recognized this sound (100% sure)."},
        {0.873, "ZorVat recognized this sound (87% sure)."},
    };
    for (const auto& [conf, body] : bodies)
        EXPECT_EQ(SoundRecognitionModule::notificationBody(conf), body) << conf;

    struct Case {
        const char* command;
        const char* label;
        std::optional<QString> want;
    };
    // The apostrophe case shows the quoting: each ' in the label becomes '\'' inside the
    // single-quoted word. {SOUND} and an unclosed {sound are left as typed, since the placeholder
    // match is exact. Shell metacharacters in a label stay inside the quotes, and empty or blank
    // commands yield no command.
    const Case cases[] = {
        {"say {sound} now", "Dog Bark", QStringLiteral("say 'Dog Bark' now")},
        {"echo {sound}", "Owner's Dog", QStringLiteral("echo 'Owner'\\''s Dog'")},
        {"echo {sound} {sound}", "Beep", QStringLiteral("echo 'Beep' 'Beep'")},
        {"  notify-send hi  \n", "Beep", QStringLiteral("notify-send hi")},
        {"echo {SOUND} {sound", "Beep", QStringLiteral("echo {SOUND} {sound")},
        {"echo {sound}", "$(rm -rf /) `x` \"y\"", QStringLiteral("echo '$(rm -rf /) `x` \"y\"'")},
        {" \n\t ", "Beep", std::nullopt},
        {"", "Beep", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundRecognitionModule::commandFor(QString::fromUtf8(c.command), QString::fromUtf8(c.label)), c.want)
            << c.command;
}

// The idle image is the ear symbol as a 24-point-wide template at the bar's thickness. A live
// label is drawn only with live display on and a confidence of at least 0.5.
TEST_F(SoundRecTest, StatusImagesIdleLiveFlashAndUnavailable)
{
    auto m = make();
    const double H = StatusBar::thickness();
    const StatusImage idle = AudioModule::symbolImage("ear", 1);
    const auto same = [](const StatusImage& a, const StatusImage& b) {
        return a.image == b.image && a.isTemplate == b.isTemplate;
    };
    EXPECT_TRUE(same(m->image(Appearance::Dark, 1), idle));
    EXPECT_TRUE(idle.isTemplate);
    EXPECT_EQ(idle.image.deviceIndependentSize(), QSizeF(24, H));

    // Live: only with the live display on and a confidence of 0.5 or more.
    m->handle("music", 0.9);
    EXPECT_TRUE(same(m->image(Appearance::Dark, 1), idle));
    settings.setShowLive(true);
    m->handle("music", 0.49);
    EXPECT_TRUE(same(m->image(Appearance::Dark, 1), idle));
    const int before = m->redraws();
    m->handle("music", 0.5);
    EXPECT_GT(m->redraws(), before);
    const StatusImage live = m->image(Appearance::Dark, 1);
    // The font size is (H - 2) * 0.62 with a floor of 9 points; for H = 24 that is 13.64. The
    // image width is the text width rounded up plus 18.
    const QFont regular = AudioModule::imageFont(std::max((H - 2) * 0.62, 9.0), QFont::Normal, false);
    EXPECT_EQ(live.image.deviceIndependentSize().width(), std::ceil(AudioModule::textWidth(regular, "Music")) + 18);
    EXPECT_FALSE(live.isTemplate);
    const auto [liveRed, liveGreen] = redAndGreen(live.image);
    // The live label uses only the green text colour and is not a template, so it keeps its
    // colours in the bar.
    EXPECT_EQ(liveRed, 0);   // drawn in the text colour
    EXPECT_GT(liveGreen, 20);

    // A flash draws the detected label in semibold, in the foreground colour.
    m->handle("speech", 0.8);
    const StatusImage flash = m->image(Appearance::Dark, 1);
    const QFont semibold = AudioModule::imageFont(std::max((H - 2) * 0.62, 9.0), QFont::DemiBold, false);
    EXPECT_EQ(flash.image.deviceIndependentSize().width(), std::ceil(AudioModule::textWidth(semibold, "Speech")) + 18);
    const auto [flashRed, flashGreen] = redAndGreen(flash.image);
    EXPECT_GT(flashRed, 20);
    EXPECT_EQ(flashGreen, 0);
    // While the flash label is set, live classifications do not redraw.
    const int during = m->redraws();
    // While a flash is set, a live classification changes the live label but must not trigger a
    // redraw.
    m->handle("music", 0.9);
    EXPECT_EQ(m->redraws(), during);
    // From 4.0 s on the image shows the live label again, before the timer clears the flash.
    clock += 4.0;
    EXPECT_EQ(m->image(Appearance::Dark, 1).image.deviceIndependentSize().width(),
              std::ceil(AudioModule::textWidth(regular, "Music")) + 18);

    // Monochrome: a template.
    settings.setMonochromeOverride(true);
    EXPECT_TRUE(m->image(Appearance::Dark, 1).isTemplate);
}

// An undetermined microphone permission makes the model ask for it, and starting the module queues
// exactly one request with the fake gate.
TEST_F(SoundRecTest, CaptureStateFollowsTheMicrophoneAnswer)
{
    access.status = MicAccess::Status::notDetermined;
    auto m = make();
    m->start();
    EXPECT_TRUE(m->model().needsMicPermission());
    ASSERT_EQ(access.pending.size(), 1u);

    // Refused: hard-unavailable with the sentence; the idle symbol with a badge,
    // also during a flash or with the live display on.
    access.status = MicAccess::Status::denied;
    access.answer(false);
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->hardUnavailable(); }, 2s));
    EXPECT_TRUE(m->model().hardUnavailable());
    EXPECT_EQ(m->model().unavailableReason(), SoundRecognitionModule::microphoneSentence());
    settings.setShowLive(true);
    m->handle("speech", 0.99);
    EXPECT_EQ(m->flashLabel(), QStringLiteral("Speech"));
    // Once hard-unavailable, the badged ear symbol replaces both the flash label and the live
    // label in the image.
    EXPECT_EQ(m->image(Appearance::Dark, 1).image, AudioModule::symbolImage("ear.badge.checkmark", 1).image);

    // Access granted later: "micPermissionChanged" starts a new capture and clears the state.
    access.status = MicAccess::Status::authorized;
    // A new permission request with access granted restarts capture; the fresh pending request is
    // the sign that a new capture asked.
    MicPermission::request();
    ASSERT_TRUE(zvtest::waitUntil([&] { return access.pending.size() == 1; }, 2s));
    EXPECT_FALSE(m->hardUnavailable());
    EXPECT_FALSE(m->model().hardUnavailable());
    EXPECT_EQ(m->model().unavailableReason(), std::nullopt);
    EXPECT_FALSE(m->model().needsMicPermission());

    // A stale answer of a capture that was replaced meanwhile changes nothing.
    auto stale = std::move(access.pending);
    access.pending.clear();
    MicPermission::request();
    ASSERT_TRUE(zvtest::waitUntil([&] { return access.pending.size() == 1; }, 2s));
    for (auto& answer : stale)
        answer(false);
    // Waiting on a condition that is never true just spins the event loop for 100 ms so any queued
    // reaction to the stale answers runs.
    zvtest::waitUntil([] { return false; }, 100ms);
    EXPECT_FALSE(m->hardUnavailable());
    m->stop();
}

// Granted, but the input delivers nothing: 3.5 s after the answer the
// sentence becomes the unavailable reason (the popover keeps listening).
TEST_F(SoundRecTest, NoAudioAfterTheAnswerSetsOnlyTheReason)
{
    access.status = MicAccess::Status::authorized;
    auto m = make();
    m->start();
    // With the unreachable server, even a granted answer ends in hard-unavailable, because the
    // capture itself cannot start.
    access.answer(true); // the unreachable server makes capture fail: answer false
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->hardUnavailable(); }, 2s));
    m->stop();

    // With a server that answers, but no buffer: only the reason, after 3.5 s.
    if (!zvtest::serviceAvailable("pulse"))
        GTEST_SKIP() << "needs the pulse service for a capture that runs";
    auto real = std::make_unique<SoundRecognitionModule>(SoundRecognitionModule::Dependencies{
        .settings = &settings, .runCommand = [](const QString&) {}});
    real->start();
    // Suspend the microphone bus so that nothing is delivered.
    audiotest::pactl({"suspend-sink", audiotest::envString("ZV_MIC_SINK", "zv_mic"), "1"});
    access.answer(true);
    ASSERT_TRUE(zvtest::waitUntil([&] { return real->capture().active(); }, 2s));
    // At 3.0 s after the answer the reason must still be unset; the extra 2 s window then catches
    // it appearing around 3.5 s.
    zvtest::waitUntil([] { return false; }, 3000ms);
    EXPECT_EQ(real->model().unavailableReason(), std::nullopt);
    const bool got = zvtest::waitUntil([&] { return real->model().unavailableReason().has_value(); }, 2s);
    // The bus is resumed before the skip and the checks below, so later tests find it running.
    audiotest::pactl({"suspend-sink", audiotest::envString("ZV_MIC_SINK", "zv_mic"), "0"});
    if (real->gotAudio())
        GTEST_SKIP() << "the suspended bus still delivered";
    EXPECT_TRUE(got);
    EXPECT_FALSE(real->model().hardUnavailable());
    real->stop();
}

TEST_F(SoundRecTest, LiveLabelReachesTheModelOnlyWhilePopoverShows)
{
    access.status = MicAccess::Status::authorized;
    auto m = make();
    m->start();
    // With the popover closed, a classification leaves the model's now-fields at the em dash and
    // zero.
    m->handle("music", 0.4);
    EXPECT_EQ(m->model().nowLabel(), QString::fromUtf8("\u2014"));
    EXPECT_EQ(m->model().nowConfidence(), 0);
    m->model().setUnavailableReason(QStringLiteral("quiet"));
    m->togglePopover();
    if (!m->detailPopover()->isShown())
        GTEST_SKIP() << "no status item to open a popover from";
    // With the popover shown, the friendly label and raw confidence reach the model, and an audio
    // reading clears the earlier unavailable reason.
    m->handle("dog_bark", 0.874);
    EXPECT_EQ(m->model().nowLabel(), "Dog Bark");
    EXPECT_EQ(m->model().nowConfidence(), 0.874);
    EXPECT_EQ(m->model().unavailableReason(), std::nullopt);
    m->togglePopover();
    m->stop();
}

TEST_F(SoundRecTest, SettingsEntryAndGearAskForTheSoundrecPanel)
{
    access.status = MicAccess::Status::authorized;
    auto m = make();
    m->start();
    // Both the menu entry and the popover's gear button must open the settings window on the
    // "soundrec" panel. The window is closed between them so the second check sees a fresh
    // request.
    m->openSettingsFromMenu();
    EXPECT_TRUE(SettingsWindowController::shared().isOpen());
    EXPECT_EQ(SettingsWindowController::shared().requestedPanel(), std::optional<QString>("soundrec"));
    if (QWidget* w = SettingsWindowController::shared().window())
        w->close();
    auto* gear = m->popoverView()->findChild<QToolButton*>("settingsButton");
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->toolTip(), "Settings");
    gear->click();
    EXPECT_TRUE(SettingsWindowController::shared().isOpen());
    EXPECT_EQ(SettingsWindowController::shared().requestedPanel(), std::optional<QString>("soundrec"));
    if (QWidget* w = SettingsWindowController::shared().window())
        w->close();
    m->stop();
}

TEST_F(SoundRecTest, PopoverStates)
{
    auto m = make();
    m->start();
    SoundRecognitionPopover* view = m->popoverView();
    ASSERT_NE(view, nullptr);
    SoundRecognitionViewModel& model = m->model();
    Popover* popover = m->detailPopover();
    popover->show(QRect(500, 0, 30, 24));
    ASSERT_TRUE(view->isVisible());

    // Both flags: permission first.
    model.setNeedsMicPermission(true);
    model.setHardUnavailable(true);
    model.setUnavailableReason(QStringLiteral("Reason"));
    view->refresh();
    EXPECT_EQ(view->state(), AudioPopover::State::permission);
    access.status = MicAccess::Status::notDetermined;
    view->refresh();
    EXPECT_EQ(view->micButton()->text(), "Grant Microphone Access");
    access.status = MicAccess::Status::denied;
    view->refresh();
    EXPECT_EQ(view->micButton()->text(), QString::fromUtf8("Open Microphone Settings\u2026"));
    EXPECT_EQ(view->permissionState()->height(), 96);
    // Each state is saved as a screenshot after posted layout events run, so the grab shows the
    // settled layout.
    const auto shoot = [popover](const char* name) {
        QCoreApplication::processEvents(); // the layout settles on posted events
        popover->grab().save(zvtest::desktop::screens("soundrec") + "/state-" + name + ".png");
    };
    shoot("permission");

    model.setNeedsMicPermission(false);
    view->refresh();
    EXPECT_EQ(view->state(), AudioPopover::State::unavailable);
    EXPECT_EQ(view->reasonLabel()->text(), "Reason");
    EXPECT_EQ(view->unavailableState()->height(), 96);
    model.setUnavailableReason(SoundRecognitionModule::microphoneSentence());
    view->refresh();
    shoot("unavailable");

    // A reason without hard-unavailable (no audio yet) keeps the listening state.
    model.setHardUnavailable(false);
    view->refresh();
    EXPECT_EQ(view->state(), AudioPopover::State::readings);
    EXPECT_EQ(view->nowLabel()->text(), QString::fromUtf8("\u2014"));
    EXPECT_FALSE(view->percentLabel()->isVisibleTo(view));
    EXPECT_TRUE(view->emptyLogLabel()->isVisibleTo(view));
    EXPECT_EQ(view->emptyLogLabel()->text(), "No detections yet.");
    shoot("fresh");

    // With no watched sounds the watch line becomes a hint; otherwise it counts them with the
    // plural chosen by number.
    settings.setWatch({});
    view->refresh();
    EXPECT_EQ(view->watchLabel()->text(),
              QString::fromUtf8("Pick sounds to listen for in Settings \u2014 you\u2019ll be alerted when one is heard."));
    settings.setWatch({"speech"});
    view->refresh();
    EXPECT_EQ(view->watchLabel()->text(), "Watching 1 sound");
    settings.setWatch({"speech", "beep"});
    view->refresh();
    EXPECT_EQ(view->watchLabel()->text(), "Watching 2 sounds");

    model.setNowLabel("Dog Bark");
    model.setNowConfidence(0.874);
    view->refresh();
    EXPECT_EQ(view->nowLabel()->text(), "Dog Bark");
    EXPECT_EQ(view->percentLabel()->text(), "87%");
    EXPECT_TRUE(view->percentLabel()->isVisibleTo(view));
    // Percent text truncates as the notification does (0.004 gives "0%"), while exactly 0 and NaN
    // give an empty string rather than "0%".
    const std::pair<double, const char*> percents[] = {{0.874, "87%"}, {0.004, "0%"}, {0, ""}, {kNaN, ""}, {1.0, "100%"}};
    for (const auto& [conf, text] : percents)
        EXPECT_EQ(SoundRecognitionPopover::percentText(conf), text) << conf;

    // Seven entries are added oldest first; the view shows the newest five, so rows run from Sound
    // 7 down to Sound 3, each row a label and a time.
    for (int i = 1; i <= 7; ++i)
        model.addEvent({QStringLiteral("3:04:0%1 PM").arg(i), QStringLiteral("Sound %1").arg(i)});
    view->refresh();
    ASSERT_EQ(view->logRows().size(), 5u);
    EXPECT_EQ(view->logRows()[0].first->text(), "Sound 7");
    EXPECT_EQ(view->logRows()[0].second->text(), "3:04:07 PM");
    EXPECT_EQ(view->logRows()[4].first->text(), "Sound 3");
    EXPECT_FALSE(view->emptyLogLabel()->isVisibleTo(view));
    EXPECT_EQ(view->width(), 300);
    // Rows added while the popover shows make it taller, each at its full height.
    const auto settled = [&] {
        for (const auto& [label, time] : view->logRows())
            if (label->height() < label->sizeHint().height())
                return false;
        return popover->height() >= view->sizeHint().height();
    };
    EXPECT_TRUE(zvtest::waitUntil(settled, 2s));
    shoot("log");
    popover->performClose();
    m->stop();
}

} // namespace

// Commands that would run long end with the module (the application stops
// every module at quit), well before their time-out: each leaves a job behind
// in its group, and its last program ignores SIGTERM.
TEST_F(SoundRecTest, StoppingTheModuleEndsTheCommandsItStarted)
{
    // This test still uses the fixture, so the same settings file and fake microphone gate apply.
    // The 600 s command time-out means only stopping the module can end the commands within the
    // test's waits.
    access.status = MicAccess::Status::authorized;
    auto m = std::make_unique<SoundRecognitionModule>(SoundRecognitionModule::Dependencies{
        .settings = &settings,
        .pulse = std::make_shared<PulseContext>(audiotest::unreachableServer()),
        .notify = [](const QString&, const QString&) {},
        .playSound = [] {},
        .commandTimeout = 600,
    });
    settings.setNotify(false);
    const QString marks = dir.filePath("marks");
    ASSERT_TRUE(QDir().mkpath(marks));
    // {sound} becomes the quoted label: one file per command, holding its group.
    settings.setCommand(QStringLiteral("echo $$ > %1/{sound}; sleep 600 & trap '' TERM; sleep 600").arg(marks));
    m->start();
    // fireTriggers takes the label directly, so the two commands write the files "first" and
    // "second".
    m->fireTriggers("speech", "first", 0.9);
    m->fireTriggers("clapping", "second", 0.9);
    std::vector<pid_t> groups;
    for (const char* name : {"first", "second"}) {
        const QString file = marks + "/" + name;
        ASSERT_TRUE(zvtest::waitUntil([&] { return zvtest::readFile(file).endsWith('\n'); }, 10s)) << name;
        groups.push_back(pid_t(zvtest::readFile(file).trimmed().toLongLong()));
        ASSERT_GT(groups.back(), 0);
    }
    // Signal 0 to the negative ID probes the whole process group; ESRCH means no member of it is
    // left.
    const auto groupGone = [](pid_t g) { return ::kill(-g, 0) == -1 && errno == ESRCH; };
    for (const pid_t g : groups)
        EXPECT_FALSE(groupGone(g));

    m->stop();
    for (const pid_t g : groups)
        EXPECT_TRUE(zvtest::waitUntil([&] { return groupGone(g); }, 10s)) << g;
    m.reset();
    // A last SIGKILL to each group keeps its sleeps from outliving the test when a check above
    // failed.
    for (const pid_t g : groups)
        ::kill(-g, SIGKILL);
}
