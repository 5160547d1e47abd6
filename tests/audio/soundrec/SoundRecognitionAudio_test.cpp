// The sound-recognition module with real services: clips played into the
// microphone bus of the test's sound server are labelled by the module's own
// capture and classifier; a detection's command runs through /bin/sh (label
// quoting, time-out ending the whole group) and its notification reaches the
// session's notification daemon.

#include "audio/AudioTestSupport.h"
#include "SoundClips.h"
#include "audio/soundrec/SoundRecognitionModule.h"
#include "audio/soundrec/SoundRecognitionSettings.h"

#include <QFile>
#include "TestSupport.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

using namespace std::chrono_literals;

namespace {

class SoundRecAudioTest : public ::testing::Test {
protected:
    std::unique_ptr<SoundRecognitionModule> make(SoundRecognitionModule::Dependencies deps = {})
    {
        deps.settings = &settings;
        return std::make_unique<SoundRecognitionModule>(std::move(deps));
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("d.plist")};
    GlobalSettings global{defaults};
    SoundRecognitionSettings settings{defaults, &global};
};

// Each clip plays once into the microphone bus; the label heard most often
// while it played (silence aside) must be its own.
TEST_F(SoundRecAudioTest, MicrophoneBusSpeechBeepClapsAndMusic)
{
    ZV_REQUIRE_SERVICE("pulse");
    settings.setNotify(false);
    auto m = make({.runCommand = [](const QString&) {}});
    std::map<QString, int> heard;
    m->recognizer().onClassification = [&](const QString& id, double conf) {
        ++heard[id];
        m->handle(id, conf);
    };
    m->start();
    ASSERT_TRUE(zvtest::waitUntil([&] { return m->recognizer().running(); }, 5s)) << "the capture did not start";
    ASSERT_FALSE(m->hardUnavailable());
    // Running is not yet listening: the first clip plays once the silent bus
    // has been heard.
    ASSERT_TRUE(zvtest::waitUntil([&] { return heard.count("silence") != 0; }, 30s)) << "no audio came";

    const QString sink = audiotest::envString("ZV_MIC_SINK", "zv_mic");
    constexpr int rate = 48000;
    for (const char* label : {"speech", "beep", "clapping", "music"}) {
        SCOPED_TRACE(label);
        const std::vector<float> clip = soundclips::make(label, 3, rate);
        ASSERT_GT(clip.size(), std::size_t(rate));
        heard.clear();
        ASSERT_TRUE(audiotest::playToSink(sink, clip, rate, 1));
        // Windows are labelled in order, so once one more window of the
        // silent bus after the clip is labelled, every window of the clip is.
        const int silentBefore = heard["silence"];
        EXPECT_TRUE(zvtest::waitUntil([&] { return heard["silence"] > silentBefore; }, 30s));
        QString top;
        int most = 0;
        QStringList all;
        for (const auto& [id, n] : heard) {
            all << QStringLiteral("%1 %2").arg(id).arg(n);
            if (id != "silence" && n > most) {
                most = n;
                top = id;
            }
        }
        EXPECT_EQ(top, label) << all.join(", ").toStdString();
        std::printf("microphone bus, %s: %s\n", label, all.join(", ").toUtf8().constData());
    }
    EXPECT_TRUE(m->gotAudio());
    m->stop();
}

// The label goes into the command as one quoted word and reaches it intact.
TEST_F(SoundRecAudioTest, LabelWithAnApostropheReachesTheCommandIntact)
{
    const QString out = dir.filePath("heard");
    settings.setNotify(false);
    settings.setWatch({"owner's_dog"});
    settings.setCommand(QStringLiteral("printf '%s|' {sound} >> ") + SoundRecognitionModule::shellQuoted(out));
    auto m = make();
    m->handle("owner's_dog", 0.95);
    ASSERT_TRUE(zvtest::waitUntil([&] { return QFile::exists(out); }, 5s));
    ASSERT_TRUE(zvtest::waitUntil([&] { return zvtest::readFile(out).endsWith('|'); }, 5s));
    EXPECT_EQ(QString::fromUtf8(zvtest::readFile(out)), "Owner's Dog|");
}

// A command that leaves a job behind: at its time-out the whole group ends.
TEST_F(SoundRecAudioTest, CommandLeftRunningEndsAtItsTimeOut)
{
    const QString pidFile = dir.filePath("job");
    settings.setNotify(false);
    settings.setWatch({"beep"});
    settings.setCommand(QStringLiteral("sleep 60 & echo $! > ") + SoundRecognitionModule::shellQuoted(pidFile));
    auto m = make({.commandTimeout = 1.0});
    m->handle("beep", 0.9);
    ASSERT_TRUE(zvtest::waitUntil([&] { return zvtest::readFile(pidFile).trimmed().toLongLong() > 0; }, 5s));
    const pid_t job = pid_t(zvtest::readFile(pidFile).trimmed().toLongLong());
    EXPECT_EQ(::kill(job, 0), 0) << "runs until the time-out";
    const auto gone = [job] {
        if (::kill(job, 0) != 0)
            return true;
        const QByteArray stat = zvtest::readFile(QStringLiteral("/proc/%1/stat").arg(job));
        return stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
    };
    EXPECT_TRUE(zvtest::waitUntil(gone, 4s));
}

// The notification of a detection reaches the session's daemon (dunst).
TEST_F(SoundRecAudioTest, NotificationReachesTheNotificationService)
{
    ZV_REQUIRE_SERVICE("notifications");
    if (QStandardPaths::findExecutable("dunstctl").isEmpty())
        GTEST_SKIP() << "dunstctl is missing";
    const QString id = QStringLiteral("zv_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    settings.setWatch({id});
    settings.setNotify(true);
    auto m = make({.runCommand = [](const QString&) {}});
    m->handle(id, 0.873);
    const QString title = QStringLiteral("Heard: ") + SoundLabel::friendly(id);
    QString body;
    const bool found = zvtest::waitUntil(
        [&] {
            QProcess::execute("dunstctl", {"close-all"});
            QProcess p;
            p.start("dunstctl", {"history"});
            p.waitForFinished(5000);
            const QJsonArray all = QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("data").toArray();
            for (const QJsonValue& v : all.isEmpty() ? QJsonArray() : all.at(0).toArray()) {
                const QJsonObject n = v.toObject();
                if (n.value("summary").toObject().value("data").toString() == title) {
                    body = n.value("body").toObject().value("data").toString();
                    return true;
                }
            }
            return false;
        },
        10s);
    ASSERT_TRUE(found);
    EXPECT_EQ(body, "ZorVat recognized this sound (87% sure).");
}

} // namespace
