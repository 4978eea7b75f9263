#include "work/work_pool.h"

#include <algorithm>

#include "platform/cpus.h"
#include "platform/thread_priority.h"

namespace pivora {

int workThreadCount(int asked, std::size_t work) {
    const int n = asked > 0 ? asked : usableCpuCount();
    return static_cast<int>(std::clamp<std::size_t>(static_cast<std::size_t>(n), 1, std::max<std::size_t>(work, 1)));
}

void runEach(std::size_t count, int threads, const std::function<void(std::size_t)>& body) {
    WorkRun run(std::vector<WorkTask>(count, WorkTask{{}, {}, 0, TaskGate::Always}), {}, [&](int i) {
        body(static_cast<std::size_t>(i));
        return true;
    });
    run.runHere(workThreadCount(threads, count));
}

WorkRun::WorkRun(std::vector<WorkTask> tasks, StepHooks hooks, std::function<bool(int)> run, int room)
    : tasks_(std::move(tasks)), hooks_(std::move(hooks)), run_(std::move(run)),
      waitingFor_(tasks_.size()), tickets_(tasks_.size(), -1), dependents_(tasks_.size()), room_(std::max(room, 1)) {
    int lastStep = 0;
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
        const WorkTask& t = tasks_[i];
        waitingFor_[i] = static_cast<int>(t.after.size());
        for (const int before : t.after) dependents_[static_cast<std::size_t>(before)].push_back(static_cast<int>(i));
        for (const int step : t.starts) lastStep = std::max(lastStep, step);
        holding_ += t.holdsSteps ? 1 : 0;
    }
    started_.resize(static_cast<std::size_t>(lastStep) + 2);
}

WorkRun::~WorkRun() {
    stop();
    for (std::thread& t : threads_) t.join();
}

WorkOutcome WorkRun::runHere(int threads) {
    startOwnThread(false);
    for (int i = 1; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { work(false); });
        } catch (...) {
            break;  // fewer threads do the same work
        }
    }
    work(false);
    return wait();
}

int WorkRun::start(int threads) {
    startOwnThread(true);
    int started = 0;
    for (; started < threads; ++started) {
        try {
            threads_.emplace_back([this] {
                lowerThisThreadsPriority();
                work(false);
            });
        } catch (...) {
            break;
        }
    }
    return started;
}

WorkOutcome WorkRun::wait() {
    bool anyThread;
    {
        std::lock_guard lock(mutex_);
        anyThread = threads_.size() > (ownThreadRuns_ ? 1u : 0u);
    }
    if (!anyThread) work(false);  // no thread could start: the caller's does the work
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    return outcome();
}

void WorkRun::stop() {
    {
        std::lock_guard gate(gateMutex_);
        stopped_ = true;
    }
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

void WorkRun::startOwnThread(bool behind) {
    const bool wanted = std::any_of(tasks_.begin(), tasks_.end(), [](const WorkTask& t) { return t.ownThread; });
    if (!wanted) return;
    std::lock_guard lock(mutex_);
    try {
        threads_.emplace_back([this, behind] {
            if (behind) lowerThisThreadsPriority();
            work(true);
        });
        ownThreadRuns_ = true;
    } catch (...) {
        // Its tasks go to the other threads.
    }
}

void WorkRun::work(bool own) {
    for (int task; (task = take(own)) >= 0;) {
        bool ok = true;
        if (admit(task)) {
            try {
                ok = run_(task);
            } catch (...) {
                ok = false;  // nothing may leave a pool thread
            }
        }
        if (!ok) {
            std::lock_guard gate(gateMutex_);
            halted_ = true;
            stopped_ = true;
        }
        end(task);
    }
}

// The first task that may start on this thread (and for which there is room
// when it takes some), once there is one; -1 when none is left for it. The
// thread of its own takes its own tasks first, and those it may share only
// when none of its own may start.
int WorkRun::take(bool own) {
    std::unique_lock lock(mutex_);
    for (;;) {
        bool left = false;
        for (const bool shared : {false, true}) {
            if (shared && !own) break;
            for (std::size_t i = firstOpen_; i < tasks_.size(); ++i) {
                const WorkTask& t = tasks_[i];
                const bool mine = !own ? !t.ownThread || !ownThreadRuns_ : shared ? t.ownThreadToo : t.ownThread;
                if (!mine || waitingFor_[i] < 0) continue;
                left = left || t.ownThread || !own;
                if (waitingFor_[i] == 0 && (!t.takesRoom || room_ > 0)) {
                    waitingFor_[i] = -1;
                    while (firstOpen_ < tasks_.size() && waitingFor_[firstOpen_] < 0) ++firstOpen_;
                    if (t.takesRoom) --room_;
                    if (ticketed(static_cast<int>(i))) tickets_[i] = nextTicket_++;
                    return static_cast<int>(i);
                }
            }
        }
        if (!left && (own || ended_ == tasks_.size())) return -1;
        changed_.wait(lock);
    }
}

// Tasks that start steps or pause pass the gate one at a time, in the order
// they were taken, so that the steps start in list order.
bool WorkRun::ticketed(int task) const {
    const WorkTask& t = tasks_[static_cast<std::size_t>(task)];
    return t.gate == TaskGate::PauseFirst || !t.starts.empty();
}

// Whether the task runs: the gate, the steps it starts. A task left out ends
// at once, so that what waits for it comes to the gate in turn.
bool WorkRun::admit(int task) {
    const WorkTask& t = tasks_[static_cast<std::size_t>(task)];
    const auto inProgress = [&] { return t.partOf > 0 && t.partOf < nextStep_; };
    if (t.gate == TaskGate::Always) return true;
    if (!ticketed(task)) return !stopped_ || inProgress();
    std::unique_lock gate(gateMutex_);
    const int ticket = [&] {
        std::lock_guard lock(mutex_);
        return tickets_[static_cast<std::size_t>(task)];
    }();
    turn_.wait(gate, [&] { return passing_ == ticket; });
    if (t.gate == TaskGate::PauseFirst && !stopped_) {
        // The pause first: a cancel confirmed while it held this thread
        // stops the task.
        if (hooks_.pause) hooks_.pause();
        if (hooks_.cancelRequested != nullptr && hooks_.cancelRequested->load()) {
            stopped_ = true;
            cancelled_ = true;
        }
    }
    const bool runs = !stopped_ || inProgress();
    if (!stopped_) {
        for (const int step : t.starts) started_[static_cast<std::size_t>(step)] = true;
        announceStarted();
    }
    ++passing_;
    turn_.notify_all();
    return runs;
}

void WorkRun::end(int task) {
    const WorkTask& t = tasks_[static_cast<std::size_t>(task)];
    if (t.holdsSteps) {
        std::lock_guard gate(gateMutex_);
        if (--holding_ == 0 && !stopped_) announceStarted();
    }
    std::lock_guard lock(mutex_);
    ++ended_;
    // The threads waiting for work look again only when there may be some
    // for them: a task that became ready, room given back, or the end of all.
    bool wake = t.givesRoom || ended_ == tasks_.size();
    if (t.givesRoom) ++room_;
    for (const int next : dependents_[static_cast<std::size_t>(task)]) {
        wake = --waitingFor_[static_cast<std::size_t>(next)] == 0 || wake;
    }
    if (wake) changed_.notify_all();
}

// Under the gate: every step started whose steps before it were all
// announced, each only while no cancel is confirmed.
void WorkRun::announceStarted() {
    if (holding_ > 0) return;
    while (static_cast<std::size_t>(nextStep_) < started_.size() && started_[static_cast<std::size_t>(nextStep_)]) {
        if (hooks_.cancelRequested != nullptr && hooks_.cancelRequested->load()) {
            stopped_ = true;
            cancelled_ = true;
        }
        if (stopped_) return;
        if (hooks_.announce) {
            try {
                hooks_.announce(nextStep_);
            } catch (...) {
                // Only telling of the step: a sink that fails (out of memory
                // for its text) must not end a thread, and with it the program.
            }
        }
        ++nextStep_;
    }
}

WorkOutcome WorkRun::outcome() {
    std::lock_guard gate(gateMutex_);
    return {nextStep_ - 1, cancelled_, halted_};
}

}  // namespace pivora
