#include "work/work_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/cpus.h"

namespace pivora {
namespace {

// What a run did: the order in which tasks started and ended, and the steps
// it told of.
struct Log {
    std::mutex mutex;
    std::vector<int> startedTasks, endedTasks, steps;
    std::set<std::thread::id> ownThreads;
    void started(int task) {
        std::lock_guard lock(mutex);
        startedTasks.push_back(task);
    }
    void ended(int task) {
        std::lock_guard lock(mutex);
        endedTasks.push_back(task);
    }
    StepHooks hooks(const std::atomic<bool>* cancel = nullptr, std::function<void()> pause = {}) {
        return {cancel, std::move(pause), [this](int step) {
                    std::lock_guard lock(mutex);
                    steps.push_back(step);
                }};
    }
};

std::vector<int> oneTo(int n) {
    std::vector<int> out;
    for (int i = 1; i <= n; ++i) out.push_back(i);
    return out;
}

// A random list of tasks, each waiting for up to three earlier or later
// ones (no cycles: only for tasks of a random order before it), each
// starting one step in a random order of its own.
std::vector<WorkTask> randomTasks(unsigned seed, int count) {
    std::mt19937 random(seed);
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), random);  // a task waits only for tasks before it here
    std::vector<WorkTask> tasks(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        WorkTask& t = tasks[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
        for (int d = 0; k > 0 && d < 3; ++d) {
            const int before = order[static_cast<std::size_t>(random() % static_cast<unsigned>(k))];
            if (std::find(t.after.begin(), t.after.end(), before) == t.after.end()) t.after.push_back(before);
        }
        t.starts = {k + 1};
        t.partOf = k + 1;
        t.ownThread = random() % 5 == 0;
    }
    return tasks;
}

TEST(WorkPool, EveryTaskRunsOnceAfterWhatItWaitsForAndTheStepsComeInOrder) {
    for (const int threads : {1, 2, 3, 8, 16}) {
        for (const unsigned seed : {1u, 2u, 3u}) {
            const std::vector<WorkTask> tasks = randomTasks(seed, 60);
            Log log;
            std::vector<std::atomic<bool>> done(tasks.size());
            std::atomic<bool> early{false};
            WorkRun run(tasks, log.hooks(), [&](int task) {
                for (const int before : tasks[static_cast<std::size_t>(task)].after) early = early || !done[static_cast<std::size_t>(before)];
                if (tasks[static_cast<std::size_t>(task)].ownThread) {
                    std::lock_guard lock(log.mutex);
                    log.ownThreads.insert(std::this_thread::get_id());
                }
                log.started(task);
                done[static_cast<std::size_t>(task)] = true;
                return true;
            });
            const WorkOutcome outcome = run.runHere(threads);
            const std::string what = std::to_string(threads) + " threads, seed " + std::to_string(seed);
            EXPECT_FALSE(early) << what;
            EXPECT_EQ(std::set<int>(log.startedTasks.begin(), log.startedTasks.end()).size(), tasks.size()) << what;
            EXPECT_EQ(log.startedTasks.size(), tasks.size()) << what;
            EXPECT_EQ(log.steps, oneTo(60)) << what;
            EXPECT_EQ(outcome.announced, 60) << what;
            EXPECT_FALSE(outcome.cancelled || outcome.halted) << what;
            EXPECT_EQ(log.ownThreads.size(), 1u) << what << ": the disk's tasks on one thread of their own";
            EXPECT_FALSE(log.ownThreads.contains(std::this_thread::get_id())) << what;
        }
    }
}

// Five tasks in a chain, each starting its step; a cancel confirmed while
// the pause hook holds the thread before task `during` (counted from 1).
TEST(WorkPool, ACancelAnsweredInThePauseStopsTheTaskItHeld) {
    for (const int threads : {1, 4}) {
        for (const int during : {1, 3, 5}) {
            std::vector<WorkTask> tasks(5);
            for (int i = 0; i < 5; ++i) {
                tasks[static_cast<std::size_t>(i)].starts = {i + 1};
                tasks[static_cast<std::size_t>(i)].partOf = i + 1;
                if (i > 0) tasks[static_cast<std::size_t>(i)].after = {i - 1};
            }
            std::atomic<bool> cancel{false};
            int pauses = 0;
            Log log;
            WorkRun run(tasks, log.hooks(&cancel, [&] {
                if (++pauses == during) cancel = true;  // the user says Yes while the thread is held
            }),
                        [&](int task) {
                            log.started(task);
                            return true;
                        });
            const WorkOutcome outcome = run.runHere(threads);
            EXPECT_TRUE(outcome.cancelled);
            EXPECT_EQ(outcome.announced, during - 1) << during;
            EXPECT_EQ(log.steps, oneTo(during - 1)) << during;
            EXPECT_EQ(log.startedTasks.size(), static_cast<std::size_t>(during - 1)) << during;
            EXPECT_EQ(pauses, during) << "no pause after the cancel";
        }
    }
}

// After a cancel: a task that is part of an announced step still runs (the
// step completes), one of a step not announced does not, one that always
// runs does. A task that gives false stops the rest the same way.
TEST(WorkPool, AfterAStopOnlyTheStepsInProgressAndWhatAlwaysRunsGoOn) {
    for (const bool byCancel : {true, false}) {
        // 0 starts step 1; 1 is more of step 1; 2 starts step 2 and stops;
        // 3 is more of step 1 after it; 4 is of step 3, never started; 5
        // always runs.
        std::vector<WorkTask> tasks(6);
        tasks[0].starts = {1};
        tasks[0].partOf = 1;
        tasks[1] = {{0}, {}, 1};
        tasks[2] = {{1}, {2}, 2};
        tasks[3] = {{2}, {}, 1};
        tasks[4] = {{2}, {}, 3};
        tasks[5] = {{2}, {}, 0, TaskGate::Always};
        std::atomic<bool> cancel{false};
        Log log;
        WorkRun run(tasks, log.hooks(&cancel), [&](int task) {
            log.started(task);
            if (task == 2 && byCancel) cancel = true;
            return task != 2 || byCancel;
        });
        const WorkOutcome outcome = run.runHere(2);
        std::sort(log.startedTasks.begin(), log.startedTasks.end());
        EXPECT_EQ(log.startedTasks, (std::vector<int>{0, 1, 2, 3, 5})) << byCancel;
        EXPECT_EQ(outcome.cancelled, byCancel);
        EXPECT_EQ(outcome.halted, !byCancel);
        EXPECT_EQ(outcome.announced, 2);
    }
}

// Tasks that hold the steps (pictures coming in): what starts meanwhile is
// told of once the last of them ends, in order.
TEST(WorkPool, NoStepIsAnnouncedWhileATaskThatHoldsThemRuns) {
    std::vector<WorkTask> tasks(4);
    tasks[0] = {{}, {}, 0, TaskGate::Always, false, true};
    tasks[1] = {{}, {1}, 1};
    tasks[2] = {{}, {2}, 2};
    tasks[3] = {{0}, {3}, 3};
    Log log;
    std::atomic<int> toldWhileHeld{-1}, others{0};
    WorkRun run(tasks, log.hooks(), [&](int task) {
        if (task == 1 || task == 2) ++others;
        if (task == 0) {
            while (others < 2) std::this_thread::yield();  // tasks 1 and 2 started
            std::lock_guard lock(log.mutex);
            toldWhileHeld = static_cast<int>(log.steps.size());
        }
        if (task != 0) log.started(task);
        return true;
    });
    const WorkOutcome outcome = run.runHere(3);
    EXPECT_EQ(toldWhileHeld.load(), 0);
    EXPECT_EQ(log.steps, oneTo(3));
    EXPECT_EQ(outcome.announced, 3);
}

// Room for two: of the tasks that take room, no more than two run or wait
// for the one that gives it back; after a stop the room still comes back, so
// every task that always runs does.
TEST(WorkPool, TasksThatTakeRoomWaitForItAndAStopStillGivesItBack) {
    for (const bool stopEarly : {false, true}) {
        for (const int threads : {1, 3, 8}) {
            // Task 2k takes room (a picture loaded), 2k + 1 uses it and gives it back.
            std::vector<WorkTask> tasks;
            for (int k = 0; k < 10; ++k) {
                WorkTask take{{}, {}, 0, TaskGate::Always};
                take.takesRoom = true;
                WorkTask give{{2 * k}, {k + 1}, k + 1, TaskGate::PauseFirst};
                tasks.push_back(take);
                tasks.push_back(give);
            }
            for (int k = 0; k < 10; ++k) {
                WorkTask back{{2 * k + 1}, {}, 0, TaskGate::Always};
                back.givesRoom = true;
                tasks.push_back(back);
            }
            std::atomic<int> held{0}, mostHeld{0}, taken{0};
            WorkRun run(tasks, {}, [&](int task) {
                if (task < 20 && task % 2 == 0) {
                    ++taken;
                    const int now = ++held;
                    for (int most = mostHeld; now > most && !mostHeld.compare_exchange_weak(most, now);) {
                    }
                } else if (task >= 20) {
                    --held;
                }
                return !(stopEarly && task == 1);  // the first use stops the work
            }, 2);
            run.runHere(threads);
            EXPECT_LE(mostHeld.load(), 2) << threads << " threads";
            EXPECT_EQ(taken.load(), 10) << threads << " threads";
            EXPECT_EQ(held.load(), 0) << threads << " threads";
        }
    }
}

// The thread of its own takes a task it may share while none of its own may
// start: two such tasks that each wait for the other to start both run, on
// one thread of the caller's and the pool's own; its own task still runs
// there, after them.
TEST(WorkPool, TheThreadOfItsOwnSharesTasksWhileItHasNoneOfItsOwn) {
    std::vector<WorkTask> tasks(3);
    tasks[0].ownThreadToo = tasks[1].ownThreadToo = true;
    tasks[0].gate = tasks[1].gate = TaskGate::Always;
    tasks[2] = {{0, 1}, {}, 0, TaskGate::NoPause, true};
    std::atomic<int> started{0};
    std::atomic<bool> overlapped{true};
    std::thread::id ownThread;
    WorkRun run(tasks, {}, [&](int task) {
        if (task == 2) {
            ownThread = std::this_thread::get_id();
            return true;
        }
        ++started;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (started < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        if (started < 2) overlapped = false;
        return true;
    });
    run.runHere(1);
    EXPECT_TRUE(overlapped.load());
    EXPECT_NE(ownThread, std::this_thread::get_id());
}

TEST(WorkPool, BackgroundWorkStopsWhenAskedAndReturnsWhatItDid) {
    std::vector<WorkTask> tasks(50);
    for (std::size_t i = 1; i < tasks.size(); ++i) tasks[i].after = {static_cast<int>(i - 1)};
    std::atomic<int> ran{0};
    std::atomic<bool> atTen{false}, stopped{false};
    WorkRun run(tasks, {}, [&](int) {
        if (++ran == 10) {
            atTen = true;
            while (!stopped) std::this_thread::yield();  // the tenth runs while the caller stops the rest
        }
        return true;
    });
    EXPECT_EQ(run.start(3), 3);
    while (!atTen) std::this_thread::yield();
    run.stop();
    stopped = true;
    const WorkOutcome outcome = run.wait();
    EXPECT_EQ(ran.load(), 10);
    EXPECT_FALSE(outcome.cancelled || outcome.halted);
}

TEST(WorkPool, RunEachDoesEveryIndexOnceOnAnyNumberOfThreads) {
    for (const int threads : {0, 1, 3, 64}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{37}}) {
            std::vector<std::atomic<int>> done(count);
            std::mutex mutex;
            std::set<std::thread::id> on;
            runEach(count, threads, [&](std::size_t i) {
                ++done[i];
                std::lock_guard lock(mutex);
                on.insert(std::this_thread::get_id());
            });
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(done[i].load(), 1) << threads << " threads, index " << i;
            EXPECT_LE(on.size(), std::max<std::size_t>(count, 1)) << "never more threads than the work";
        }
    }
}

TEST(WorkThreads, AskedOrTheUsableCpusNeverMoreThanTheWork) {
    const int cpus = usableCpuCount();
    EXPECT_GE(cpus, 1);
    EXPECT_LE(cpus, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    struct Case {
        int asked;
        std::size_t work;
        int threads;
    } const cases[] = {
        {4, 100, 4}, {4, 3, 3}, {32, 16, 16}, {0, 1000, cpus}, {-1, 1000, cpus}, {0, 1, 1}, {5, 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(workThreadCount(c.asked, c.work), c.threads) << c.asked << " " << c.work;
}

}  // namespace
}  // namespace pivora
