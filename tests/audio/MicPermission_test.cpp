/*
 * Checks that MicPermission routes each request through whichever MicAccess a ScopedMicAccess has
 * made current, and when it opens settings, completes and posts micPermissionChanged. It also
 * checks PulseMicAccess against a real sound server and an unreachable one. PostCounter counts the
 * notifications, and FakeMicAccess holds answers until the test hands them out from another
 * thread. A fake is created fresh for each run, so its counters start at zero, and the scope
 * clears the current access on exit.
 */
#include "audio/MicPermission.h"
#include "platform/NotificationCenter.h"
#include "platform/PulseContext.h"

#include "AudioTestSupport.h"
#include "FakeMicAccess.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace std::chrono_literals;
using Status = MicAccess::Status;

namespace {
// Counts micPermissionChanged posts on the default center while it lives; it registers with itself
// as the observer key, so the destructor removes only its own observer.
struct PostCounter {
    int posts = 0;
    PostCounter()
    {
        NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(micPermissionChanged),
                                                        [this] { ++posts; });
    }
    ~PostCounter() { NotificationCenter::defaultCenter().removeObservers(this); }
};
} // namespace

// What request() does for each status, with and without a completion.
TEST(MicPermission, RequestFollowsTheStatusTable)
{
    // The expected outcome for one status: whether access is asked for, how many posts happen
    // synchronously, whether settings open, and the completion value seen before request() returns
    // (nullopt means still pending).
    struct Case {
        Status status;
        bool asks;
        int postsAtOnce;
        bool opensSettings;
        std::optional<bool> completedAtOnce;
    };
    // Authorized posts once and completes true; denied and restricted open settings and complete
    // false without posting; notDetermined only asks and leaves the completion pending.
    const Case cases[] = {
        {Status::authorized, false, 1, false, true},
        {Status::denied, false, 0, true, false},
        {Status::restricted, false, 0, true, false},
        {Status::notDetermined, true, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each status runs with and without a completion, so leaving the completion out must not
        // change what is asked, posted or opened.
        for (bool withCompletion : {true, false}) {
            FakeMicAccess fake;
            fake.status = c.status;
            ScopedMicAccess scope(&fake);
            PostCounter counter;
            std::optional<bool> result;
            if (withCompletion)
                MicPermission::request([&](bool ok) { result = ok; });
            else
                MicPermission::request();
            // Streaming int(c.status) names the failing row of the table.
            EXPECT_EQ(fake.requests, c.asks ? 1 : 0) << int(c.status);
            EXPECT_EQ(counter.posts, c.postsAtOnce) << int(c.status);
            EXPECT_EQ(fake.settingsOpened, c.opensSettings ? 1 : 0) << int(c.status);
            if (withCompletion) {
                EXPECT_EQ(result, c.completedAtOnce) << int(c.status);
            }
            // Flushing queued main-thread work must add no post: with no answer given, a
            // notDetermined request never posts on its own.
            QCoreApplication::processEvents();
            EXPECT_EQ(counter.posts, c.postsAtOnce) << "nothing more without an answer";
        }
    }
}

// Not determined: the answer, granted or not, is posted on the main thread
// after it arrives, and only then completes.
TEST(MicPermission, UndecidedAccessPostsOnTheMainThreadAfterTheAnswer)
{
    for (bool granted : {true, false}) {
        FakeMicAccess fake;
        ScopedMicAccess scope(&fake);
        PostCounter counter;
        std::optional<bool> result;
        bool completedOnMain = false;
        MicPermission::request([&](bool ok) {
            result = ok;
            completedOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        ASSERT_EQ(fake.pending.size(), 1u);
        // The answer comes from a separate thread, as the system's would; join() guarantees it has
        // run fully before the checks that follow.
        std::thread answerer([&] { fake.answer(granted); });
        answerer.join();
        // Straight after the answer neither a post nor the completion has happened: both wait for
        // the main thread's event loop.
        EXPECT_EQ(counter.posts, 0);
        EXPECT_FALSE(result.has_value());
        // waitUntil spins the event loop, which is what lets the queued post and completion run.
        ASSERT_TRUE(zvtest::waitUntil([&] { return result.has_value(); }, 2s));
        EXPECT_EQ(*result, granted);
        EXPECT_EQ(counter.posts, 1);
        EXPECT_TRUE(completedOnMain);
    }
}

// authorizationStatus reads the current access on each call: changing fake.status changes the
// result without any new request.
TEST(MicPermission, OpenSystemSettingsGoesToTheCurrentAccess)
{
    FakeMicAccess fake;
    ScopedMicAccess scope(&fake);
    MicPermission::openSystemSettings();
    EXPECT_EQ(fake.settingsOpened, 1);
    EXPECT_EQ(MicPermission::authorizationStatus(), Status::notDetermined);
    fake.status = Status::denied;
    EXPECT_EQ(MicPermission::authorizationStatus(), Status::denied);
}

// The sound server's answer: not determined until asked, authorized once it
// accepts the client; a server that is not there is no refusal.
TEST(PulseMicAccess, StatusFollowsTheServersAnswer)
{
    // A context pointing at a server that is not there.
    auto unreachable = std::make_shared<PulseContext>(audiotest::unreachableServer());
    PulseMicAccess none(unreachable);
    EXPECT_EQ(none.authorizationStatus(), Status::notDetermined);
    std::optional<bool> answer;
    none.requestAccess([&](bool ok) { answer = ok; });
    ASSERT_TRUE(zvtest::waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_FALSE(*answer);
    // A failed connection leaves the status notDetermined, and refused() stays false: a missing
    // server is not taken as a refusal.
    EXPECT_EQ(none.authorizationStatus(), Status::notDetermined);
    EXPECT_FALSE(unreachable->refused());
}

TEST(PulseMicAccess, AuthorizedWhenTheServerAcceptsTheClient)
{
    ZV_REQUIRE_SERVICE("pulse");
    auto ctx = std::make_shared<PulseContext>();
    PulseMicAccess access(ctx);
    EXPECT_EQ(access.authorizationStatus(), Status::notDetermined);
    // Atomics keep the checks sound whichever thread the answer arrives on.
    std::atomic<int> answers{0};
    std::atomic<bool> granted{false};
    access.requestAccess([&](bool ok) {
        granted = ok;
        ++answers;
    });
    ASSERT_TRUE(zvtest::waitUntil([&] { return answers.load() == 1; }, 3s));
    EXPECT_TRUE(granted.load());
    EXPECT_EQ(access.authorizationStatus(), Status::authorized);
    // Asking again answers at once.
    bool again = false;
    // Once authorized, a further request is answered synchronously, before requestAccess returns.
    access.requestAccess([&](bool ok) { again = ok; });
    EXPECT_TRUE(again);
}

// A pane that asks for the status before any capture has connected: the
// first question starts finding the answer (without waiting for it), and
// micPermissionChanged tells the pane once the server has accepted.
TEST(MicPermission, FirstQuestionFindsTheServersAnswer)
{
    // On a fresh access, authorizationStatus returns notDetermined at once but starts a lookup
    // whose result arrives later as a post.
    ZV_REQUIRE_SERVICE("pulse");
    PulseMicAccess access(std::make_shared<PulseContext>());
    ScopedMicAccess scope(&access);
    PostCounter counter;
    EXPECT_EQ(MicPermission::authorizationStatus(), Status::notDetermined);
    ASSERT_TRUE(zvtest::waitUntil([&] { return counter.posts > 0; }, 3s)) << "the answer was never looked for";
    // The lookup posts exactly once; a further event-loop pass must not add a second post.
    EXPECT_EQ(counter.posts, 1);
    EXPECT_EQ(MicPermission::authorizationStatus(), Status::authorized);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.posts, 1);
}

// Without a server there is nothing to tell: no post, and the status stays
// not determined (the grant button asks again).
TEST(MicPermission, FirstQuestionWithoutAServerPostsNothing)
{
    PulseMicAccess access(std::make_shared<PulseContext>(audiotest::unreachableServer()));
    ScopedMicAccess scope(&access);
    PostCounter counter;
    EXPECT_EQ(MicPermission::authorizationStatus(), Status::notDetermined);
    // Spins the loop for 300 ms, giving the failed lookup time to post if it were going to.
    zvtest::waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(MicPermission::authorizationStatus(), Status::notDetermined);
    EXPECT_EQ(counter.posts, 0);
}

// "Open settings" runs pavucontrol on its input-devices tab where it is
// installed, and does nothing where it is not.
TEST(PulseMicAccess, OpenSettingsLaunchesPavucontrolOnItsInputTab)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString marker = bin.filePath(QStringLiteral("args"));
    const QString script = bin.filePath(QStringLiteral("pavucontrol"));
    zvtest::writeFile(script, QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(marker).toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // PATH is saved and replaced only around each openSettings call; the access is built before
    // the change.
    const QByteArray oldPath = qgetenv("PATH");
    PulseMicAccess access(std::make_shared<PulseContext>(audiotest::unreachableServer()));

    qputenv("PATH", bin.path().toUtf8());
    access.openSettings();
    // The launch is asynchronous, so this waits for a non-empty marker. PATH is restored before
    // the assert, so a failure does not leave it broken.
    const bool launched = zvtest::waitUntil([&] { return QFile::exists(marker) && QFileInfo(marker).size() > 0; }, 5s);
    qputenv("PATH", oldPath);
    ASSERT_TRUE(launched);
    // trimmed() drops the newline that echo writes.
    EXPECT_EQ(zvtest::readFile(marker).trimmed(), QByteArray("--tab=4"));

    QFile::remove(script);
    QFile::remove(marker);
    QTemporaryDir empty;
    // An empty directory on PATH leaves no pavucontrol to find; after a 100 ms pause, the marker
    // must not have been written.
    qputenv("PATH", empty.path().toUtf8());
    access.openSettings();
    qputenv("PATH", oldPath);
    QThread::msleep(100);
    EXPECT_FALSE(QFile::exists(marker));
}
