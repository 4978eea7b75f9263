/*
 * Encodes JPEG pictures as stripes on threads started for each call, in two ways. For one picture,
 * the threads take stripe numbers from a shared counter and compress them, meet at a barrier where
 * one thread plans the join, then share out the joined writes; the stream is assembled after the
 * helpers have ended. For several pictures, one queue holds every stripe and there is no barrier.
 * Both run their work through the same helper, which copes with threads that fail to start.
 */
#include "bench/builder/striped_jpeg_runs.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <exception>
#include <latch>
#include <memory>
#include <thread>

#include "imaging/striped_jpeg.h"

namespace pivora {
namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A positive request is kept but never exceeds the tasks: 12 threads for 5 stripes give 5. With 0
// threads, 16 tasks on 8 cores give 8. No tasks still give 1, the calling thread.
int workerCount(int threads, int tasks) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(threads > 0 ? threads : std::min(tasks, cores), 1, std::max(tasks, 1));
}

// Runs work() on `workers` threads, the calling one among them; `ready` is
// told how many run before any starts (a helper that cannot be started
// leaves its share to the others).
template <typename Ready, typename Work>
void onThreads(int workers, const Ready& ready, const Work& work) {
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(static_cast<std::size_t>(workers - 1));
    } catch (const std::bad_alloc&) {
        workers = 1;
    }
    // Holds the helpers back until ready() has returned, since the number running is known only
    // after the last start attempt.
    std::latch go(1);
    for (int t = 1; t < workers; ++t) {
        try {
            helpers.emplace_back([&] {
                go.wait();
                work();
            });
        } catch (const std::exception&) {
            break;
        }
    }
    ready(static_cast<int>(helpers.size()) + 1);
    go.count_down();
    work();
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace

std::optional<JpegStream> encodeJpegInStripes(const Picture& picture, int packQuality, int stripeCount, int threads,
                                              StripedJpegPhases* phases) {
    const Clock::time_point begin = Clock::now();
    Clock::time_point planned{}, planStarted{};
    StripedJpegJob job;
    if (!job.start(picture, packQuality, stripeCount)) return std::nullopt;
    const int stripes = job.stripes();
    const int workers = workerCount(threads, stripes);
    std::vector<double> stripeSeconds(static_cast<std::size_t>(stripes));
    std::atomic<int> nextCompression{0}, nextWrite{0};
    // The barrier runs this once, on one thread, after the last stripe is compressed and before
    // any thread is released to write. It must be noexcept to serve as a completion step.
    const auto plan = [&]() noexcept {
        planStarted = Clock::now();
        job.planJoin();
        planned = Clock::now();
    };
    std::barrier between(workers, plan);
    const auto work = [&] {
        for (int k; (k = nextCompression.fetch_add(1)) < stripes;) {
            const Clock::time_point from = Clock::now();
            job.compress(k);
            stripeSeconds[static_cast<std::size_t>(k)] = secondsBetween(from, Clock::now());
        }
        between.arrive_and_wait();
        for (int k; (k = nextWrite.fetch_add(1)) < stripes;) job.writeJoined(k);
    };
    // The barrier waits only for the threads that run.
    onThreads(workers, [&](int running) {
        // With 8 workers wanted and 5 running, three drops leave the barrier expecting 5; without
        // them it would wait forever.
        for (int missing = workers - running; missing > 0; --missing) between.arrive_and_drop();
    }, work);
    const Clock::time_point written = Clock::now();
    std::optional<JpegStream> out = job.assemble();
    // When assembling gives nothing, the caller's phases stay untouched.
    if (out && phases != nullptr) {
        *phases = {secondsBetween(begin, planStarted), secondsBetween(planStarted, planned),
                   secondsBetween(planned, written), secondsBetween(written, Clock::now()),
                   *std::max_element(stripeSeconds.begin(), stripeSeconds.end())};
    }
    return out;
}

std::vector<std::optional<JpegStream>> encodeJpegsInStripes(const std::vector<const Picture*>& pictures,
                                                            int packQuality, int stripesEach, int threads) {
    std::vector<std::optional<JpegStream>> results(pictures.size());
    const auto jobs = std::make_unique<StripedJpegJob[]>(pictures.size());
    std::vector<std::pair<int, int>> tasks;  // (picture, stripe), pictures in order
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // A skipped picture adds no tasks, so its result stays empty and the others keep their
        // positions.
        if (pictures[i] == nullptr || !jobs[i].start(*pictures[i], packQuality, stripesEach)) continue;
        for (int k = 0; k < jobs[i].stripes(); ++k) tasks.emplace_back(static_cast<int>(i), k);
    }
    std::atomic<std::size_t> next{0};
    // The thread that compresses a picture's last stripe joins that picture
    // on its own, while the others go on with the next stripes.
    const auto work = [&] {
        for (std::size_t t; (t = next.fetch_add(1)) < tasks.size();) {
            const auto [i, k] = tasks[t];
            const auto p = static_cast<std::size_t>(i);
            // Threads write to different elements of results, so no lock is needed.
            if (jobs[p].compress(k)) results[p] = jobs[p].join();
        }
    };
    onThreads(workerCount(threads, static_cast<int>(tasks.size())), [](int) {}, work);
    return results;
}

}  // namespace pivora
