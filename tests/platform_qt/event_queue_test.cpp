// The event queue: blocking wait, posting from other threads, and the
// replacing of waiting size changes.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "desktop_test_support.h"
#include "platform/windows.h"

namespace pivora {
namespace {

void drainQueue() {
    test::processPending();
    while (hasEvent()) waitEvent();
}

Event sizeChange(int window, bool fromMaximize) {
    return {window, EventKind::SizeChange, 0, ControlEventType::None, fromMaximize};
}

TEST(EventQueue, WaitingSizeChangeIsReplacedUnlessTheNewOneComesFromMaximizing) {
    drainQueue();
    postEvent(sizeChange(0, false));
    postEvent({0, EventKind::Command, 3});
    postEvent(sizeChange(0, false));  // replaces the first
    postEvent(sizeChange(0, true));   // from maximizing: the waiting one stays
    postEvent(sizeChange(1, false));  // another window's does not touch window 0's

    const Event first = waitEvent();
    EXPECT_EQ(first.kind, EventKind::Command);
    const Event second = waitEvent();
    EXPECT_EQ(second.kind, EventKind::SizeChange);
    EXPECT_FALSE(second.fromMaximize);
    const Event third = waitEvent();
    EXPECT_EQ(third.kind, EventKind::SizeChange);
    EXPECT_TRUE(third.fromMaximize);
    EXPECT_EQ(waitEvent().window, 1);
    EXPECT_FALSE(hasEvent());

    // A maximize that is followed by an ordinary change is replaced like any.
    postEvent(sizeChange(0, true));
    postEvent(sizeChange(0, false));
    EXPECT_FALSE(waitEvent().fromMaximize);
    EXPECT_FALSE(hasEvent());
}

TEST(EventQueue, EventPostedFromAnotherThreadWakesTheWait) {
    drainQueue();
    std::latch waiting(1);
    std::thread worker([&] {
        waiting.wait();
        postEvent({0, EventKind::BuildFinished});
    });
    waiting.count_down();
    const Event e = waitEvent();  // blocks until the worker's event arrives
    worker.join();
    EXPECT_EQ(e.kind, EventKind::BuildFinished);
    EXPECT_EQ(e.window, 0);
}

TEST(EventQueue, ManyPostersLoseNothing) {
    drainQueue();
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) postEvent({0, EventKind::Command, t * kEach + i});
        });
    std::vector<int> seen(kThreads * kEach, 0);
    for (int i = 0; i < kThreads * kEach; ++i) ++seen[static_cast<std::size_t>(waitEvent().id)];
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kThreads * kEach);
    EXPECT_FALSE(hasEvent());
}

}  // namespace
}  // namespace pivora
