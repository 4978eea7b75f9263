// Threads that cannot start (a process limit, low memory): the work is done
// by the threads that did start, and with none by the calling thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "builder/build_job.h"
#include "tests/builder/build_test_support.h"
#include "tests/support/failing_threads.h"
#include "work/work_pool.h"

namespace pivora {
namespace {

using testing::FailingThreads;

// Which threads ran the work.
struct Threads {
    std::mutex mutex;
    std::set<std::thread::id> ids;
    void here() {
        std::lock_guard lock(mutex);
        ids.insert(std::this_thread::get_id());
    }
};

TEST(ThreadLimit, EveryPieceRunsOnTheThreadsThatStarted) {
    for (const int allowed : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads may start");
        std::vector<std::atomic<int>> done(64);
        Threads on;
        {
            FailingThreads limit(allowed);
            runEach(done.size(), 8, [&](std::size_t i) {
                ++done[i];
                on.here();
            });
            EXPECT_GT(limit.refused(), 0);
        }
        for (std::size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i].load(), 1) << "piece " << i;
        EXPECT_LE(on.ids.size(), static_cast<std::size_t>(allowed) + 1);
        if (allowed == 0) EXPECT_EQ(on.ids, std::set<std::thread::id>{std::this_thread::get_id()});
    }
}

// The picture import starts its work in the background and takes the results
// as they come; with no thread at all, waiting for the run does the work.
TEST(ThreadLimit, BackgroundWorkWithNoThreadIsDoneByTheOneThatWaits) {
    std::vector<WorkTask> tasks(20, WorkTask{{}, {}, 0, TaskGate::NoPause});
    std::atomic<int> ran{0};
    Threads on;
    FailingThreads limit(0);
    WorkRun run(tasks, {}, [&](int) {
        ++ran;
        on.here();
        return true;
    });
    EXPECT_EQ(run.start(4), 0);
    const WorkOutcome outcome = run.wait();
    EXPECT_EQ(ran.load(), 20);
    EXPECT_FALSE(outcome.halted || outcome.cancelled);
    EXPECT_EQ(on.ids, std::set<std::thread::id>{std::this_thread::get_id()});
}

// A build asked for eight threads, of which none or two start (the disk's
// thread among them), writes the pack one thread writes, and every step.
TEST(ThreadLimit, ABuildWritesTheSamePackOnTheThreadsItGets) {
    testing::TemporaryFolder folder;
    const PackProject pack = testing::tinyPack();
    ASSERT_TRUE(testing::build(pack, folder / "one.tovi", testing::fakeOptions(1)).fileWritten);
    const std::vector<std::uint8_t> one = testing::fileBytes(folder / "one.tovi");
    for (const int allowed : {0, 2}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads may start");
        BuildResult result;
        {
            FailingThreads limit(allowed);
            result = testing::build(pack, folder / "many.tovi", testing::fakeOptions(8));
            EXPECT_GT(limit.refused(), 0);
        }
        EXPECT_TRUE(result.fileWritten);
        EXPECT_EQ(result.stepsDone, kBuildStepCount);
        EXPECT_EQ(testing::fileBytes(folder / "many.tovi"), one);
    }
}

}  // namespace
}  // namespace pivora
