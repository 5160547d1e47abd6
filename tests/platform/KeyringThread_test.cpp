// The keyring's own thread: answers on the main thread, in order, off the
// main thread and Qt's global pool; a call past its deadline is answered with
// the failure and then, once it ends, with its result; work whose deadline
// passed before its turn is not run; nothing reaches an owner that is gone.

#include "platform/KeyringThread.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

using namespace std::chrono_literals;

namespace {

using Answer = KeyringThread::Answer;

struct Reply {
    int value;
    Answer how;
    bool operator==(const Reply&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reply& r) { return out << r.value << '/' << int(r.how); }

// Holds the work until released, or until the test ends.
struct Hold {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> open{false};
    void let()
    {
        if (!open.exchange(true))
            release.set_value();
    }
    ~Hold() { let(); }
};

TEST(KeyringThread, AnswersOnceOnTheMainThreadFromAThreadOfItsOwn)
{
    QObject owner;
    std::vector<Reply> replies;
    bool answeredOnMain = false;
    auto worker = std::make_shared<std::atomic<QThread*>>(nullptr);
    for (int i = 0; i < 3; ++i)
        KeyringThread::run<int>(
            &owner, 10s,
            [i, worker] {
                *worker = QThread::currentThread();
                return i;
            },
            -1,
            [&](int value, Answer how) {
                replies.push_back({value, how});
                answeredOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            });
    EXPECT_TRUE(replies.empty()) << "answered inside run()";
    ASSERT_TRUE(zvtest::waitUntil([&] { return replies.size() == 3; }, 10s));
    zvtest::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(replies, (std::vector<Reply>{{0, Answer::onTime}, {1, Answer::onTime}, {2, Answer::onTime}}));
    EXPECT_TRUE(answeredOnMain);
    EXPECT_NE(worker->load(), QCoreApplication::instance()->thread());
    EXPECT_FALSE(QThreadPool::globalInstance()->contains(worker->load()));
}

TEST(KeyringThread, PastTheDeadlineTheFailureThenTheLateResultAndWorkWhoseTurnCameTooLateIsNotRun)
{
    QObject owner;
    Hold hold;
    std::vector<Reply> first, second;
    auto secondRan = std::make_shared<std::atomic<bool>>(false);
    KeyringThread::run<int>(
        &owner, 100ms,
        [released = hold.released] {
            released.wait();
            return 7;
        },
        -1, [&](int value, Answer how) { first.push_back({value, how}); });
    KeyringThread::run<int>(
        &owner, 100ms,
        [secondRan] {
            *secondRan = true;
            return 8;
        },
        -2, [&](int value, Answer how) { second.push_back({value, how}); });

    ASSERT_TRUE(zvtest::waitUntil([&] { return first.size() == 1 && second.size() == 1; }, 10s));
    EXPECT_EQ(first[0], (Reply{-1, Answer::overdue}));
    EXPECT_EQ(second[0], (Reply{-2, Answer::overdue}));

    // The first ends after all: its result; the second's turn came too late: not run.
    hold.let();
    ASSERT_TRUE(zvtest::waitUntil([&] { return first.size() == 2 && second.size() == 2; }, 10s));
    zvtest::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(first, (std::vector<Reply>{{-1, Answer::overdue}, {7, Answer::late}}));
    EXPECT_EQ(second, (std::vector<Reply>{{-2, Answer::overdue}, {-2, Answer::late}}));
    EXPECT_FALSE(*secondRan);
}

TEST(KeyringThread, NothingReachesAnOwnerThatIsGone)
{
    Hold hold;
    auto owner = std::make_unique<QObject>();
    auto calls = std::make_shared<int>(0);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    KeyringThread::run<int>(
        owner.get(), 100ms,
        [released = hold.released, ended] {
            released.wait();
            *ended = true;
            return 1;
        },
        -1, [calls](int, Answer) { ++*calls; });
    owner.reset();
    zvtest::waitUntil([] { return false; }, 200ms); // past the deadline
    hold.let();
    ASSERT_TRUE(zvtest::waitUntil([&] { return ended->load(); }, 10s));
    zvtest::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(*calls, 0);
}

} // namespace
