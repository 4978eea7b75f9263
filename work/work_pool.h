#pragma once
// One pool of threads for a list of tasks: a task starts once every task it
// waits for has ended, and of the tasks that may start, the first in the
// list goes first. The pool can announce numbered steps (1, 2, ...) for the
// tasks that start them, in order, and stop at a cancel:
//
// - Before a task of the PauseFirst kind the pause hook runs, and then the
//   cancel flag is tested, one thread at a time: a cancel confirmed while the
//   hook held the thread stops that task. After a stop (a confirmed cancel, a
//   task that gave false, or stop()) no step is started or announced any
//   more, and a task runs only when it is part of a step already announced
//   (a step in progress completes) or it is of the Always kind.
// - A step is announced once it and every step before it have started, and
//   no task that holds the steps is still to end.
// - The run has room for a number of things (the pictures in memory, say): a
//   task that takes room starts only while some is left, and holds it until
//   a task that gives room back ends, ended or left out alike.
//
// Threads that join the caller's work (runHere) run at the caller's
// priority, which a new thread inherits: the window's build thread lowers its
// own first. Threads that work while the caller goes on (start) run behind
// the program's others, the window's among them. A thread that cannot start
// leaves its work to the others.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace pivora {

// The threads for `work` tasks that can run side by side: `asked`, or the
// processors this process may use when it is 0 or less; never more than the
// work, at least one.
int workThreadCount(int asked, std::size_t work);

// body(0), body(1), ... body(count - 1), each once, on the calling thread
// and others (workThreadCount(threads, count) in all), in no set order;
// returns when every one has ended. Nothing may leave body.
void runEach(std::size_t count, int threads, const std::function<void(std::size_t)>& body);

enum class TaskGate {
    PauseFirst,  // the pause hook, then the cancel test
    NoPause,     // neither; after a stop it runs only as part of an announced step
    Always,      // neither, and it runs after a stop too
};

struct WorkTask {
    std::vector<int> after;   // the tasks (their places in the list) that end before it starts
    std::vector<int> starts;  // the steps it starts
    int partOf = 0;           // the step whose work it does (0: none)
    TaskGate gate = TaskGate::PauseFirst;
    bool ownThread = false;   // runs on the pool's thread of its own, in list order (for the disk)
    bool holdsSteps = false;  // no step is announced before it ends
    bool takesRoom = false;   // starts only while the run has room left, and takes one place of it
    bool givesRoom = false;   // gives one place back when it ends
    bool ownThreadToo = false;  // may run on the thread of its own too, when none of that thread's own tasks may start
};

struct StepHooks {
    const std::atomic<bool>* cancelRequested = nullptr;  // may be null
    std::function<void()> pause;                         // may block; no task passes the gate meanwhile
    std::function<void(int step)> announce;              // under the same exclusion; what it throws is dropped
};

struct WorkOutcome {
    int announced = 0;       // steps 1 .. announced were announced
    bool cancelled = false;  // a confirmed cancel stopped the work
    bool halted = false;     // a task gave false (or threw)
};

class WorkRun {
public:
    // `run(i)` does task i; false stops the work. `room`: the places for the
    // tasks that take room (at least one when any does).
    WorkRun(std::vector<WorkTask> tasks, StepHooks hooks, std::function<bool(int task)> run,
            int room = std::numeric_limits<int>::max());
    ~WorkRun();  // stops, and waits for the threads
    WorkRun(const WorkRun&) = delete;
    WorkRun& operator=(const WorkRun&) = delete;

    // On the calling thread and threads - 1 others (and the thread of its
    // own when a task asks for it), until every task has ended or was left.
    WorkOutcome runHere(int threads);
    // On `threads` threads of the pool's (and the one of its own), while the
    // caller goes on; how many started. With none, wait() runs the work.
    int start(int threads);
    WorkOutcome wait();
    // No task starts any more but those that run after a stop.
    void stop();

private:
    void work(bool own);
    int take(bool own);
    bool admit(int task);
    bool ticketed(int task) const;
    void end(int task);
    void announceStarted();
    void startOwnThread(bool behind);
    WorkOutcome outcome();

    std::vector<WorkTask> tasks_;
    StepHooks hooks_;
    std::function<bool(int)> run_;

    std::mutex mutex_;  // the tasks' states
    std::condition_variable changed_;
    std::vector<int> waitingFor_;  // tasks each still waits for; -1 once taken
    std::vector<int> tickets_;     // the turn at the gate of a task that passes it, in the order taken
    int nextTicket_ = 0;
    std::vector<std::vector<int>> dependents_;
    std::size_t ended_ = 0;
    std::size_t firstOpen_ = 0;  // no task before it is still to be taken
    bool ownThreadRuns_ = false;
    int room_;

    std::mutex gateMutex_;  // the hooks, the steps
    std::condition_variable turn_;
    int passing_ = 0;  // the ticket whose turn it is
    std::vector<bool> started_;
    std::atomic<int> nextStep_{1};
    int holding_ = 0;
    std::atomic<bool> stopped_{false};
    bool cancelled_ = false;
    bool halted_ = false;

    std::vector<std::thread> threads_;
};

}  // namespace pivora
