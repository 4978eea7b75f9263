// pivora-bench-window-build: building a pack of sixteen photo-like 3840 x 2160
// pictures (4 with transparency) from the desktop program (offscreen), as
// ratios against baselines measured in the same run (medians; bare times
// follow in brackets).
//
//   a  from startBuildTo until BuildFinished is handled (endBuild), every event
//      dispatched as the main loop does, against runBuild alone on the same
//      pack into the same folder; both on every core
//   b  the user-interface thread's longest stall while a build runs: the
//      longest gap between two ticks of a 1 ms timer on that thread, against
//      one frame (16 ms); and the longest a single handler held the thread
//      (startBuildTo, each dispatched event, endBuild); for a new file and
//      for one replacing an earlier pack file
//
// The timer runs only in the runs of (b), so that (a) measures the program as
// it is. The bench drives the toolkit's timer directly: it is a harness, not
// part of the program.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/build_window.h"
#include "app/desktop_program.h"
#include "app/ids.h"
#include "app/main_loop.h"
#include "bench/app/offscreen_toolkit.h"
#include "bench/builder/photo_pictures.h"
#include "builder/build_job.h"
#include "core/text.h"
#include "pack/pack_project.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "platform/windows.h"

// After the program's headers: the toolkit defines "slots" as a word of its own.
#include <QEventLoop>
#include <QTimer>

namespace pivora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kQuality = 7;  // the build benchmark's pack
constexpr int kRuns = 15;
constexpr int kStallRuns = 7;
constexpr double kFrameSeconds = 0.016;

bool hasAlpha(int slot) { return slot % 4 == 3; }  // 4 of the 16 pictures carry transparency

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The pictures are made on every core, then put into the slots in order.
void fillPhotoPack(PackProject& pack) {
    resetPack(pack);
    setHeaderFields(pack, u"Benchmark", u"Bench", kQuality);
    std::array<Picture, kSlotCount> pictures;
    {
        std::vector<std::thread> makers;
        for (int i = 0; i < kSlotCount; ++i) {
            makers.emplace_back([&pictures, i] {
                pictures[slotIndex(i)] = makePhotoLikePicture(static_cast<unsigned>(i + 1), hasAlpha(i));
            });
        }
        for (std::thread& t : makers) t.join();
    }
    for (int i = 0; i < kSlotCount; ++i) fillSlot(pack, i, std::move(pictures[slotIndex(i)]), u"photo");
}

fs::path scratchFolder() {
    std::random_device random;
    fs::path folder = fs::temp_directory_path() / ("pivora-bench-window-build-" + std::to_string(random()));
    fs::create_directories(folder);
    return folder;
}

// Done before a run that writes a new file, outside what is measured: freeing
// the last run's blocks is not the build's work.
void removeTarget(const fs::path& target) {
    std::error_code ec;
    fs::remove(target, ec);
}

void failIf(bool failed, const char* what) {
    if (!failed) return;
    std::fprintf(stderr, "window-build: %s\n", what);
    std::exit(1);
}

double bareBuild(const PackProject& pack, const fs::path& target) {
    BuildOptions options;
    options.threads = 0;
    const auto start = Clock::now();
    BuildResult result = runBuild(pack, target, options);
    finishPackFile(result, true);
    const double seconds = secondsBetween(start, Clock::now());
    failIf(!result.fileWritten, "runBuild wrote no pack file");
    return seconds;
}

std::string eventName(const Event& e) {
    switch (e.kind) {
    case EventKind::BuildProgress: return "a BuildProgress";
    case EventKind::BuildFinished: return "BuildFinished (endBuild)";
    case EventKind::SizeChange: return "a SizeChange";
    case EventKind::Command: return "a Command";
    case EventKind::Control: return "a Control event";
    case EventKind::CloseRequest: return "a CloseRequest";
    case EventKind::PicturesDecoded: return "a PicturesDecoded";
    case EventKind::StopRequest: return "a StopRequest";
    case EventKind::PictureFitted: return "a PictureFitted";
    case EventKind::PictureRead: return "a PictureRead";
    }
    return "an event";
}

// The handlers one build ran on the user-interface thread, for (b).
struct HandlerLog {
    double longest = 0;
    std::string longestWhat;
    double seconds = 0;  // all handlers so far
    int handlers = 0;
    int progressEvents = 0;
    double startSeconds = 0;     // startBuildTo
    double progressSeconds = 0;  // all BuildProgress handlers
    double endSeconds = 0;       // endBuild

    void note(double s, const std::string& what) {
        if (s > longest) {
            longest = s;
            longestWhat = what;
        }
        seconds += s;
        ++handlers;
    }
};

// Handles what the window system and the queue hold before a run starts, so
// that nothing left from the last run is counted.
void settle(DesktopState& state) {
    while (hasEvent()) dispatch(state, waitEvent());
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    while (hasEvent()) dispatch(state, waitEvent());
}

// One build from the window: startBuildTo, then every event as the main loop
// dispatches it, but BuildFinished handled by endBuild (no closing message).
double windowBuild(DesktopState& state, const fs::path& target, HandlerLog* log = nullptr) {
    const auto start = Clock::now();
    failIf(!startBuildTo(state, utf8ToUtf16(target.string())), "startBuildTo made no progress window");
    if (log) {
        log->startSeconds = secondsBetween(start, Clock::now());
        log->note(log->startSeconds, "startBuildTo");
    }
    for (;;) {
        const Event e = waitEvent();
        const auto before = Clock::now();
        const bool finished = e.kind == EventKind::BuildFinished && isBuilding(state);
        if (finished) {
            failIf(endBuild(state).outcome != BuildOutcome::Finished, "the window's build did not finish");
        } else {
            dispatch(state, e);
        }
        if (log) {
            const double handler = secondsBetween(before, Clock::now());
            log->note(handler, eventName(e));
            if (e.kind == EventKind::BuildProgress) {
                ++log->progressEvents;
                log->progressSeconds += handler;
            }
            if (finished) log->endSeconds = handler;
        }
        if (finished) break;
    }
    return secondsBetween(start, Clock::now());
}

// A 1 ms timer on the user-interface thread noting the longest gap between
// two of its ticks, the build step running when it ended, and how much of it
// the program's handlers took.
class TickWatch {
public:
    TickWatch(const std::atomic<int>& step, const HandlerLog& log) : step_(step), log_(log) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
    }
    void start() {
        longest_ = {};
        longestEncoding_ = 0;
        ticks_ = 0;
        last_ = Clock::now();
        lastHandlerSeconds_ = log_.seconds;
        lastHandlers_ = log_.handlers;
        timer_.start();
    }
    // The time since the last tick counts as a gap too: the next tick would
    // come after it.
    void stop() {
        tick();
        timer_.stop();
    }

    struct Gap {
        double seconds = 0;
        int step = 0;               // the build step running when it ended
        double handlerSeconds = 0;  // of it, in the program's handlers
        int handlers = 0;
    };
    const Gap& longest() const { return longest_; }
    // Of the gaps that ended before the writing began (step 33), the longest.
    double longestWhileEncoding() const { return longestEncoding_; }
    long ticks() const { return ticks_; }

private:
    void tick() {
        const auto now = Clock::now();
        const double gap = secondsBetween(last_, now);
        const int step = step_.load();
        if (gap > longest_.seconds)
            longest_ = {gap, step, log_.seconds - lastHandlerSeconds_, log_.handlers - lastHandlers_};
        if (step <= kEncodeStepCount) longestEncoding_ = std::max(longestEncoding_, gap);
        last_ = now;
        lastHandlerSeconds_ = log_.seconds;
        lastHandlers_ = log_.handlers;
        ++ticks_;
    }
    QTimer timer_;
    const std::atomic<int>& step_;
    const HandlerLog& log_;
    Clock::time_point last_;
    double lastHandlerSeconds_ = 0;
    int lastHandlers_ = 0;
    Gap longest_;
    double longestEncoding_ = 0;
    long ticks_ = 0;
};

std::string stepName(int step) {
    if (step <= 0) return "before step 1";
    if (step <= 16) return "step " + std::to_string(step) + ", encoding full size";
    if (step <= 32) return "step " + std::to_string(step) + ", encoding reduced";
    if (step < kBuildStepCount) return "step " + std::to_string(step) + ", writing";
    return "step 65 or after: the last write, then endBuild";
}

// (b) for one case: kStallRuns builds from the window with the timer running.
void stallBenchmark(DesktopState& state, const fs::path& target, bool replacing, const char* what) {
    std::atomic<int> step{0};
    state.watchBuildStep = [&step](int number) { step.store(number); };
    std::vector<double> gaps, encodingGaps, handlers, starts, progress, ends;
    TickWatch::Gap worstGap;
    HandlerLog worst;
    long ticks = 0;
    int progressEvents = 0;
    double seconds = 0;
    for (int run = 0; run < kStallRuns; ++run) {
        settle(state);
        if (!replacing) removeTarget(target);
        step.store(0);
        HandlerLog log;
        TickWatch watch(step, log);
        watch.start();
        seconds += windowBuild(state, target, &log);
        watch.stop();
        gaps.push_back(watch.longest().seconds);
        encodingGaps.push_back(watch.longestWhileEncoding());
        handlers.push_back(log.longest);
        starts.push_back(log.startSeconds);
        progress.push_back(log.progressSeconds / std::max(1, log.progressEvents));
        ends.push_back(log.endSeconds);
        ticks += watch.ticks();
        progressEvents += log.progressEvents;
        if (watch.longest().seconds > worstGap.seconds) worstGap = watch.longest();
        if (log.longest > worst.longest) worst = log;
    }
    state.watchBuildStep = nullptr;
    const double gap = median(gaps), handler = median(handlers);
    std::printf("b    %s: longest gap between 1 ms ticks on the user-interface thread / one frame: %.2f  (target < 1)  "
                "[%.1f ms / %.0f ms; while encoding %.1f ms; worst of %d runs %.1f ms at %s, of which %.1f ms in %d "
                "handlers]\n",
                what, gap / kFrameSeconds, gap * 1e3, kFrameSeconds * 1e3, median(encodingGaps) * 1e3, kStallRuns,
                worstGap.seconds * 1e3, stepName(worstGap.step).c_str(), worstGap.handlerSeconds * 1e3,
                worstGap.handlers);
    std::printf("b    %s: longest single handler on the user-interface thread / one frame: %.2f  (target < 1)  "
                "[%.1f ms / %.0f ms; worst of %d runs %.1f ms, in %s]\n",
                what, handler / kFrameSeconds, handler * 1e3, kFrameSeconds * 1e3, kStallRuns, worst.longest * 1e3,
                worst.longestWhat.c_str());
    std::printf("b    %s: per build of %.1f ms on average %.0f ticks and %.0f BuildProgress events; medians: startBuildTo "
                "%.2f ms, a BuildProgress %.2f ms, endBuild %.2f ms\n",
                what, seconds / kStallRuns * 1e3, double(ticks) / kStallRuns, double(progressEvents) / kStallRuns,
                median(starts) * 1e3, median(progress) * 1e3, median(ends) * 1e3);
    std::fflush(stdout);
}

}  // namespace
}  // namespace pivora

int main(int argc, char** argv) {
    using namespace pivora;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path runtimeFolder = bench::usePrivateRuntimeFolder();
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    std::printf(
        "pivora-bench-window-build: %d cores, sixteen photo-like 3840 x 2160 pictures (4 with transparency), "
        "quality %d, offscreen\n",
        cores, kQuality);
    std::fflush(stdout);

    DesktopPlatform platform(argc, argv);
    bench::quietOffscreenNotes();
    auto state = std::make_unique<DesktopState>();
    failIf(!startDesktop(*state, {}), "the main window could not be made");
    waitUntilWindowExposed(kMainWindow);
    fillPhotoPack(state->pack.pack);
    state->pack.isOpen = true;
    const PackProject& pack = state->pack.pack;

    const fs::path folder = scratchFolder();
    const fs::path bareTarget = folder / "bare.tovi";
    const fs::path windowTarget = folder / "window.tovi";

    // (a) One of each first, untimed: the first build touches memory the
    // later ones reuse. Then alternating, each first in turn. Each run writes
    // a new file, not one over the last run's.
    settle(*state);
    bareBuild(pack, bareTarget);
    windowBuild(*state, windowTarget);
    std::vector<double> bare, window;
    for (int run = 0; run < kRuns; ++run) {
        settle(*state);
        removeTarget(bareTarget);
        removeTarget(windowTarget);
        if (run % 2 == 0) {
            bare.push_back(bareBuild(pack, bareTarget));
            window.push_back(windowBuild(*state, windowTarget));
        } else {
            window.push_back(windowBuild(*state, windowTarget));
            bare.push_back(bareBuild(pack, bareTarget));
        }
    }
    const double b = median(bare), w = median(window);
    std::printf("a    build from the window / runBuild alone, %d cores: %.3f  (target <= 1.05)  [%.1f ms / %.1f ms]\n",
                cores, w / b, w * 1e3, b * 1e3);
    std::fflush(stdout);

    // (b) A new file, then over the pack file the last run wrote, as when the
    // user confirms replacing it.
    stallBenchmark(*state, windowTarget, false, "new file");
    stallBenchmark(*state, windowTarget, true, "replacing a pack file");

    state.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!runtimeFolder.empty()) fs::remove_all(runtimeFolder, ec);
    return 0;
}
