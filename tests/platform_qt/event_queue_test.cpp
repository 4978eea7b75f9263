// The event queue: blocking wait, posting from other threads, and the
// replacing of waiting size changes.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <thread>

#include "desktop_test_support.h"
#include "platform/windows.h"

namespace pivora {
namespace {

using namespace std::chrono_literals;

constexpr WindowId kWindow{0};
constexpr WindowId kOtherWindow{1};
constexpr CommandId kCommand{3};
// Long enough for any machine to deliver what is already on its way.
constexpr auto kWaitLimit = 30s;

void drainQueue() {
    test::processPending();
    while (hasEvent()) waitEvent();
}

Event sizeChange(WindowId window, bool fromMaximize) {
    return windowEvent(window, EventKind::SizeChange, fromMaximize);
}

TEST(EventQueue, WaitingSizeChangeIsReplacedUnlessTheNewOneComesFromMaximizing) {
    drainQueue();
    postEvent(sizeChange(kWindow, false));
    postEvent(commandEvent(kWindow, kCommand));
    postEvent(sizeChange(kWindow, false));      // replaces the first
    postEvent(sizeChange(kWindow, true));       // from maximizing: the waiting one stays
    postEvent(sizeChange(kOtherWindow, false));  // another window's does not touch this one's

    const Event first = waitEvent();
    EXPECT_EQ(first.kind, EventKind::Command);
    const Event second = waitEvent();
    EXPECT_EQ(second.kind, EventKind::SizeChange);
    EXPECT_FALSE(second.fromMaximize);
    const Event third = waitEvent();
    EXPECT_EQ(third.kind, EventKind::SizeChange);
    EXPECT_TRUE(third.fromMaximize);
    EXPECT_EQ(waitEvent().window, kOtherWindow);
    EXPECT_FALSE(hasEvent());

    // A maximize that is followed by an ordinary change is replaced like any.
    postEvent(sizeChange(kWindow, true));
    postEvent(sizeChange(kWindow, false));
    EXPECT_FALSE(waitEvent().fromMaximize);
    EXPECT_FALSE(hasEvent());
}

TEST(EventQueue, EventPostedFromAnotherThreadWakesTheWait) {
    drainQueue();
    std::latch waiting(1);
    std::thread worker([&] {
        waiting.wait();
        postEvent(windowEvent(kWindow, EventKind::BuildFinished));
    });
    waiting.count_down();
    Event e;
    {
        const test::EventWatchdog watchdog(kWaitLimit, "the worker's BuildFinished");
        e = waitEvent();  // blocks until the worker's event arrives
    }
    worker.join();
    EXPECT_EQ(e.kind, EventKind::BuildFinished);
    EXPECT_EQ(e.window, kWindow);
}

TEST(EventQueue, ManyPostersLoseNothing) {
    drainQueue();
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) postEvent(commandEvent(kWindow, CommandId{t * kEach + i}));
        });
    std::vector<int> seen(kThreads * kEach, 0);
    {
        const test::EventWatchdog watchdog(kWaitLimit, "all of the posters' commands");
        for (int i = 0; i < kThreads * kEach && !watchdog.fired(); ++i) {
            const Event e = waitEvent();
            if (!test::isWatchdogEvent(e)) ++seen[static_cast<std::size_t>(idNumber(e.command))];
        }
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kThreads * kEach);
    EXPECT_FALSE(hasEvent());
}

// The watchdog itself: its timer must run inside the loop a blocked wait runs.
TEST(EventWatchdog, EndsAWaitThatNothingEndsWithAFailure) {
    drainQueue();
    bool calledBack = false;
    bool fired = false;
    Event e;
    const auto waitAlone = [&] {
        const test::EventWatchdog watchdog(20ms, "an event nobody posts", [&] { calledBack = true; });
        e = waitEvent();
        fired = watchdog.fired();
    };
    EXPECT_NONFATAL_FAILURE(waitAlone(), "nothing arrived within 20 ms: an event nobody posts");
    EXPECT_TRUE(fired);
    EXPECT_TRUE(calledBack);
    EXPECT_TRUE(test::isWatchdogEvent(e));
    EXPECT_FALSE(hasEvent());
}

TEST(EventWatchdog, EndedInTimeItLeavesNothingBehind) {
    drainQueue();
    bool calledBack = false;
    {
        // Due at once, but the event is already there: the wait returns
        // without running the window system, so the timer cannot have run.
        const test::EventWatchdog watchdog(0ms, "the command", [&] { calledBack = true; });
        postEvent(commandEvent(kWindow, kCommand));
        EXPECT_EQ(waitEvent().command, kCommand);
        EXPECT_FALSE(watchdog.fired());
    }
    // The timer went with the watchdog: letting the window system run now
    // neither fails the test nor queues anything.
    test::processPending();
    EXPECT_FALSE(calledBack);
    EXPECT_FALSE(hasEvent());
}

}  // namespace
}  // namespace pivora
