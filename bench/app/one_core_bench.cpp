// pivora-bench-one-core: the desktop program (offscreen) with the whole process
// on one processor, as with `taskset -c N`, first as it is and then with a
// busy loop of another process pinned to the same processor:
//
//   a  how long the window takes to answer while sixteen 3840 x 2160 pictures
//      are added (PNG files, then JPEG files), from the start of the adding
//      to the last picture painted in the preview: the longest a probe event,
//      posted every 5 ms from another thread on the same processor, waited to
//      be handled, against a bound of 100 ms; and the longest single handler
//      of the program's
//   b  how long after a confirmed Cancel the progress window closes: from Yes
//      pressed in the cancel question (a few steps into a build of the
//      sixteen pictures) to the window closed, against a bound of 200 ms
//
// Ratios below 1 are within the bound; the worst of the runs is given, as a
// user meets the worst. The processor is the first this process may use, or
// the one given as the first argument. The bench answers the question and
// watches the preview's painting through the toolkit directly: it is a
// harness, not part of the program.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/build_window.h"
#include "app/desktop_program.h"
#include "app/ids.h"
#include "app/main_loop.h"
#include "app/slot_editing.h"
#include "bench/app/offscreen_toolkit.h"
#include "bench/app/paint_watch.h"
#include "bench/builder/photo_pictures.h"
#include "core/text.h"
#include "platform/desktop.h"
#include "platform/qt/registry.h"
#include "platform/windows.h"

// After the program's headers: the toolkit defines "slots" as a word of its own.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace {

namespace fs = std::filesystem;
using namespace pivora;
using bench::PaintWatch;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr double kAnswerBound = 0.100;
constexpr double kCancelBound = 0.200;
constexpr int kCancelAtStep = 3;  // the cancel comes while the third full-size picture is encoded

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void failIf(bool failed, const char* what) {
    if (!failed) return;
    std::fprintf(stderr, "one-core: %s\n", what);
    std::exit(1);
}

// The probe: an event posted to the window's thread, stamped with the time
// it was posted.
const QEvent::Type kProbeType = static_cast<QEvent::Type>(QEvent::registerEventType());

class ProbeEvent : public QEvent {
public:
    ProbeEvent() : QEvent(kProbeType), posted(Clock::now()) {}
    Clock::time_point posted;
};

class ProbeReceiver : public QObject {
public:
    std::atomic<bool> measuring{false};
    double longest = 0;

protected:
    void customEvent(QEvent* event) override {
        if (event->type() != kProbeType || !measuring) return;
        longest = std::max(longest, secondsBetween(static_cast<ProbeEvent*>(event)->posted, Clock::now()));
    }
};

// Posts a probe every 5 ms while it lives.
class Prober {
public:
    explicit Prober(ProbeReceiver& receiver)
        : thread_([this, &receiver] {
              while (!stop_) {
                  QCoreApplication::postEvent(&receiver, new ProbeEvent);
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~Prober() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A process that spins on this process's processor until it is ended.
class BusyLoop {
public:
    BusyLoop() : pid_(::fork()) {
        if (pid_ == 0) {
            volatile unsigned long n = 0;
            for (;;) n = n + 1;
        }
        failIf(pid_ < 0, "the busy loop could not start");
    }
    ~BusyLoop() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_;
};

// Handles what the window system and the queue hold, so that nothing left
// from the last run is counted.
void settle(DesktopState& state) {
    while (hasEvent()) dispatch(state, waitEvent());
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    while (hasEvent()) dispatch(state, waitEvent());
}

struct Answering {
    double probe = 0;    // the longest a probe waited
    double handler = 0;  // the longest handler
};

// (a): the files added from slot 1, every event dispatched as the main loop
// does, until the last picture is painted.
Answering addPictures(DesktopState& state, ProbeReceiver& probes, PaintWatch& preview,
                      const std::vector<std::u16string>& files) {
    settle(state);
    selectListRow(kMainWindow, kSlotList, 0);
    probes.longest = 0;
    probes.measuring = true;
    Answering answering;
    auto before = Clock::now();
    addPictureFiles(state, files, 0);
    answering.handler = secondsBetween(before, Clock::now());
    while (state.import.decoding) {
        const Event e = waitEvent();
        before = Clock::now();
        dispatch(state, e);
        answering.handler = std::max(answering.handler, secondsBetween(before, Clock::now()));
    }
    preview.arm();
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (!preview.painted() && Clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    failIf(!preview.painted(), "the preview was not painted");
    probes.measuring = false;
    answering.probe = probes.longest;
    return answering;
}

struct Cancelling {
    double closed = 0;  // from Yes to the progress window closed
    double worker = 0;  // of it, until the worker had ended its build (BuildFinished came)
};

// (b): a build into `target`, cancelled a few steps in.
Cancelling cancelBuild(DesktopState& state, const fs::path& target) {
    settle(state);
    std::error_code ignored;
    fs::remove(target, ignored);
    std::atomic<int> step{0};
    state.watchBuildStep = [&step](int number) { step.store(number); };
    failIf(!startBuildTo(state, utf8ToUtf16(target.string())), "startBuildTo made no progress window");
    while (step.load() < kCancelAtStep) {
        const Event e = waitEvent();
        failIf(e.kind == EventKind::BuildFinished, "the build ended before the cancel");
        dispatch(state, e);
    }
    // The question's Yes, pressed as soon as the question shows.
    Clock::time_point yes{};
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QAbstractButton* button = box && box->isVisible() ? box->button(QMessageBox::Yes) : nullptr;
        if (!button) return;
        answer.stop();
        yes = Clock::now();
        button->click();
    });
    answer.start(1);
    // The progress window's close box, which asks as its Cancel button does.
    dispatch(state, windowEvent(kProgressWindow, EventKind::CloseRequest));
    failIf(yes == Clock::time_point{}, "the cancel question did not come");
    Cancelling cancelling;
    for (;;) {
        const Event e = waitEvent();
        if (e.kind == EventKind::BuildFinished && isBuilding(state)) {
            cancelling.worker = secondsBetween(yes, Clock::now());
            failIf(endBuild(state).outcome != BuildOutcome::Cancelled, "the build was not cancelled");
            break;
        }
        dispatch(state, e);
    }
    cancelling.closed = secondsBetween(yes, Clock::now());
    state.watchBuildStep = nullptr;
    return cancelling;
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    failIf(::sched_getaffinity(0, sizeof usable, &usable) != 0, "the processors could not be read");
    int cpu = argc > 1 ? std::atoi(argv[1]) : -1;
    for (int i = 0; cpu < 0 && i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &usable)) cpu = i;

    // The pictures are made on every processor, before the process is pinned.
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / ("pivora-bench-one-core-" + std::to_string(random()));
    fs::create_directories(folder);
    std::vector<std::u16string> png, jpeg;
    {
        std::vector<std::thread> makers;
        for (unsigned i = 0; i < 16; ++i) {
            png.push_back(utf8ToUtf16((folder / ("photo" + std::to_string(i) + ".png")).string()));
            jpeg.push_back(utf8ToUtf16((folder / ("photo" + std::to_string(i) + ".jpg")).string()));
            makers.emplace_back([&folder, i] {
                const Picture picture = makePhotoLikePicture(200 + i, false);
                writeFile(folder / ("photo" + std::to_string(i) + ".png"), pngFileBytes(picture));
                writeFile(folder / ("photo" + std::to_string(i) + ".jpg"), jpegFileBytes(picture, 90));
            });
        }
        for (std::thread& t : makers) t.join();
    }

    // From here every thread the process starts inherits the one processor.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    failIf(::sched_setaffinity(0, sizeof one, &one) != 0, "the process could not be pinned");
    std::printf("pivora-bench-one-core: on processor %d alone, sixteen photo-like 3840 x 2160 pictures, offscreen, "
                "worst of %d runs\n",
                cpu, kRuns);
    std::fflush(stdout);

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path runtimeFolder = bench::usePrivateRuntimeFolder();
    int qtArgc = 1;
    DesktopPlatform platform(qtArgc, argv);
    bench::quietOffscreenNotes();
    auto state = std::make_unique<DesktopState>();
    failIf(!startDesktop(*state, {}), "the main window could not be made");
    state->pack.isOpen = true;
    waitUntilWindowExposed(kMainWindow);
    PaintWatch preview(qt::findControl(kMainWindow, kPreviewCanvas));
    ProbeReceiver probes;
    Prober prober(probes);

    for (const bool loaded : {false, true}) {
        std::unique_ptr<BusyLoop> busy;
        if (loaded) busy = std::make_unique<BusyLoop>();
        const char* core = loaded ? "with a busy loop on the processor" : "no busy loop";
        for (const bool jpegFiles : {false, true}) {
            Answering worst;
            for (int run = 0; run < kRuns; ++run) {
                const Answering a = addPictures(*state, probes, preview, jpegFiles ? jpeg : png);
                worst.probe = std::max(worst.probe, a.probe);
                worst.handler = std::max(worst.handler, a.handler);
            }
            std::printf("a    %s, adding 16 %s files: longest wait of a probe / %.0f ms: %.2f  [%.1f ms; longest "
                        "handler %.1f ms]\n",
                        core, jpegFiles ? "JPEG" : "PNG", kAnswerBound * 1e3, worst.probe / kAnswerBound,
                        worst.probe * 1e3, worst.handler * 1e3);
            std::fflush(stdout);
        }
        Cancelling worst;
        for (int run = 0; run < kRuns; ++run) {
            const Cancelling c = cancelBuild(*state, folder / "cancelled.tovi");
            if (c.closed > worst.closed) worst = c;
        }
        std::printf("b    %s, Yes to Cancel at step %d to the progress window closed / %.0f ms: %.2f  [%.1f ms, of "
                    "which %.1f ms until the worker ended the step in progress]\n",
                    core, kCancelAtStep, kCancelBound * 1e3, worst.closed / kCancelBound, worst.closed * 1e3,
                    worst.worker * 1e3);
        std::fflush(stdout);
    }

    state.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!runtimeFolder.empty()) fs::remove_all(runtimeFolder, ec);
    return 0;
}
