/*
 * Tests a registry of handlers keyed by notification name and by an owner pointer. addObserver
 * returns a token, post calls the matching handlers at once on the caller's thread, and handlers
 * are removed singly by token or all together by owner. Handlers may change the registry or post
 * again while a post is running, and several threads may use one center at the same time.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(NotificationCenterTest, PostDeliversSynchronouslyToObserversOfThatNameOnly)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    // The owners are plain ints used only for their addresses, which identify whose observers
    // removeObservers drops.
    int ownerA = 0, ownerB = 0;
    center.addObserver(&ownerA, "cpuSettingsChanged", [&] { calls.push_back("a1"); });
    center.addObserver(&ownerA, "globalSettingsChanged", [&] { calls.push_back("a2"); });
    center.addObserver(&ownerB, "cpuSettingsChanged", [&] { calls.push_back("b1"); });
    center.post("cpuSettingsChanged");
    // Handlers of other names are skipped; the two "cpuSettingsChanged" handlers are expected in
    // the order they were added.
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1"}));
    center.post("nobodyListens");
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(center.observerCount("cpuSettingsChanged"), 2);
}

TEST(NotificationCenterTest, RemovalByTokenAndByOwner)
{
    NotificationCenter center;
    int owner = 0, other = 0, count = 0;
    const auto t1 = center.addObserver(&owner, "n", [&] { count += 1; });
    center.addObserver(&owner, "m", [&] { count += 10; });
    center.addObserver(&other, "n", [&] { count += 100; });
    // Only the "n" handler behind t1 goes, so the post below adds just the 100 from other's
    // handler.
    center.removeObserver(t1);
    center.post("n");
    EXPECT_EQ(count, 100);
    // Drops owner's "m" handler as well; the later post then adds nothing and "m" has no observers
    // left.
    center.removeObservers(&owner);
    center.post("m");
    EXPECT_EQ(count, 100);
    EXPECT_EQ(center.observerCount("m"), 0);
    EXPECT_EQ(center.observerCount("n"), 1);
}

TEST(NotificationCenterTest, HandlersMayPostAddAndRemoveWhileBeingCalled)
{
    NotificationCenter center;
    int owner = 0, victim = 0;
    int inner = 0, victimCalls = 0, firstCalls = 0;
    center.addObserver(&owner, "outer", [&] {
        ++firstCalls;
        // The victim was registered for the post already running, so post must look again for
        // removed handlers before each call.
        center.removeObservers(&victim); // its handler must not run any more
        // The handler added during the outer post is found by the nested post, so inner becomes 1.
        center.addObserver(&owner, "inner", [&] { ++inner; });
        center.post("inner"); // re-entrant post: no deadlock
    });
    center.addObserver(&victim, "outer", [&] { ++victimCalls; });
    center.post("outer");
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(victimCalls, 0);
    EXPECT_EQ(inner, 1);
}

TEST(NotificationCenterTest, ConcurrentPostsAndRegistrationsAreSafe)
{
    NotificationCenter center;
    std::atomic<int> delivered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                const auto token = center.addObserver(&center, "x", [&] { ++delivered; });
                center.post("x");
                center.removeObserver(token);
            }
        });
    for (auto& th : threads)
        th.join();
    // Each post reaches at least the poster's own observer.
    EXPECT_GE(delivered.load(), 2000);
    // Each thread removes its own token after posting, so no observer survives the loop.
    EXPECT_EQ(center.observerCount("x"), 0);
}

TEST(NotificationCenterTest, DefaultCenterIsOneInstance)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

} // namespace
