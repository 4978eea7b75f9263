// pivora-bench-fit-window: the Fit picture window on a 6000 x 4000 JPEG in
// the desktop program (offscreen). A move of the frame by an arrow key, with
// the darkened picture and the preview drawn again, against one plain read
// pass over the full-size picture; and OK, from the click to the slot filled
// with the 3840 x 2160 picture, against fitting the frame alone on the work
// pool, the way OK fits it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/desktop_program.h"
#include "app/fit_window.h"
#include "app/ids.h"
#include "app/main_loop.h"
#include "bench/app/offscreen_toolkit.h"
#include "bench/builder/photo_pictures.h"
#include "codecs/source_picture.h"
#include "core/text.h"
#include "imaging/picture_fit.h"
#include "pack/pack_project.h"
#include "platform/desktop.h"
#include "platform/windows.h"

namespace {

namespace fs = std::filesystem;
using namespace pivora;
using Clock = std::chrono::steady_clock;

constexpr int kMoves = 60;
constexpr int kRuns = 3;
constexpr ControlId kFitCanvas{0}, kFitOk{9};

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The vector is taken by value, so sorting leaves the caller's samples in run order. It must not
// be empty; with three runs the result is v[1], and an even count would give the upper of the two
// middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a platform already set in the environment. It has to come before
    // DesktopPlatform is made, because the toolkit reads the variable when its application object
    // is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path runtimeFolder = bench::usePrivateRuntimeFolder();
    const fs::path folder =
        fs::temp_directory_path() / ("pivora-bench-fit-window-" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    const fs::path camera = folder / "camera.jpg";
    {
        const Picture photo = makePhotoLikePicture(7, false);
        // Enlarging the whole generated photo gives the 6000 x 4000 source; the stretch from 16:9
        // to 3:2 doesn't matter for timing. The block frees both pictures before anything is
        // measured.
        const Picture large = fitPicture(photo, {0, 0, 3840, 2160}, {6000, 4000}, 0);
        const std::vector<std::uint8_t> jpeg = jpegFileBytes(large, 90);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything reads it.
        std::ofstream(camera, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }

    DesktopPlatform platform(argc, argv);
    bench::quietOffscreenNotes();
    // Declared after the platform, so it is destroyed first on every return from main.
    auto state = std::make_unique<DesktopState>();
    if (!startDesktop(*state, {})) {
        std::puts("fit-window: the main window could not be made");
        return 1;
    }
    state->pack.isOpen = true;
    waitUntilWindowExposed(kMainWindow);
    // Decoded once, outside all timings, from the file the window opens too, so the read pass and
    // the bare fit work on the same picture.
    const Picture source = decodeSourcePicture(camera).picture;

    std::vector<double> moves, readPasses, oks, fits;
    for (int run = 0; run < kRuns; ++run) {
        if (!openFitWindow(*state, utf8ToUtf16(camera.string()), 0)) {
            std::puts("fit-window: the window did not open");
            return 1;
        }
        while (isReadingFitPicture(*state)) dispatch(*state, waitEvent());
        waitUntilWindowExposed(kFitPictureWindow);
        const auto moving = Clock::now();
        for (int i = 0; i < kMoves; ++i) {
            Event e = controlEvent(kFitPictureWindow, kFitCanvas, ControlEventType::KeyPressed);
            // Ten steps down, then ten up: i = 0 to 9 go down, 10 to 19 up, and sixty moves make
            // three such rounds, so the frame doesn't just run one way into the picture's edge.
            e.key = i % 20 < 10 ? CanvasKey::Down : CanvasKey::Up;
            dispatch(*state, e);
        }
        // One sample per run, the mean of its sixty moves; the median is later taken over these
        // means.
        moves.push_back(seconds(moving) / kMoves);

        const auto reading = Clock::now();
        unsigned sum = 0;
        for (int y = 0; y < source.height; ++y)
            for (std::size_t x = 0; x < source.stride(); ++x) sum += source.row(y)[x];
        readPasses.push_back(seconds(reading));
        // Using the sum stops the optimizer from dropping the loop above, whose result nothing
        // else needs. Unsigned overflow simply wraps.
        if (sum == 1) std::puts("");  // keeps the pass

        // Taken before OK is clicked, while the window still has its frame, so the bare fit below
        // gets the same one.
        const FitFrame frame = fittingFrame(*state);
        const auto confirming = Clock::now();
        dispatch(*state, controlEvent(kFitPictureWindow, kFitOk, ControlEventType::Clicked));
        while (isFitting(*state)) dispatch(*state, waitEvent());
        oks.push_back(seconds(confirming));

        const auto fitting = Clock::now();
        const Picture fitted = fitPicture(source, frame, kPackPictureSize, 0);
        fits.push_back(seconds(fitting));
        if (fitted.empty()) return 1;
    }
    // Both medians are seconds, so the ratio has no unit: 5 ms a move against a 20 ms pass would
    // print 0.25.
    std::printf("fit-window: a frame move (picture and preview drawn) takes %.2f x one read pass over the 6000 x 4000 "
                "picture\n",
                median(moves) / median(readPasses));
    std::printf("fit-window: OK to the slot filled takes %.2f x the fit of the frame alone\n", median(oks) / median(fits));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!runtimeFolder.empty()) fs::remove_all(runtimeFolder, ignored);
    return 0;
}
