// pivora-bench-import: adding sixteen photo-like 3840 x 2160 PNGs to a pack in
// the desktop program (offscreen): decoded on every core against on one, and
// against the bare decoder on every core; and the memory that adding sixteen
// pictures into sixteen filled slots takes above the slots themselves.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop_program.h"
#include "app/slot_editing.h"
#include "bench/builder/photo_pictures.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "platform/picture_codec.h"
#include "platform/text.h"
#include "platform/windows.h"

namespace {

namespace fs = std::filesystem;
using namespace pivora;

constexpr int kRuns = 3;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long kilobytesOf(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

// Lowers the recorded peak to what the process holds now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Adds the files from slot 1 and runs the loop until they are all taken.
double addAll(DesktopState& state, const std::vector<std::u16string>& files, int threads) {
    const auto start = std::chrono::steady_clock::now();
    addPictureFiles(state, files, 0, threads);
    while (state.import.decoding) {
        const Event e = waitEvent();
        if (e.kind == EventKind::PicturesDecoded) picturesDecoded(state, e);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path folder = fs::temp_directory_path() / ("pivora-bench-import-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    std::vector<std::u16string> files;
    for (unsigned i = 0; i < 16; ++i) {
        const fs::path path = folder / ("photo" + std::to_string(i) + ".png");
        const std::vector<std::uint8_t> png = pngFileBytes(makePhotoLikePicture(100 + i, false));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        files.push_back(utf8ToUtf16(path.string()));
    }
    std::vector<fs::path> paths;
    for (const auto& f : files) paths.push_back(filesystemPath(f));

    DesktopPlatform platform(argc, argv);
    auto state = std::make_unique<DesktopState>();
    if (!startDesktop(*state, {})) {
        std::puts("import: the main window could not be made");
        return 1;
    }
    state->pack.isOpen = true;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    std::vector<double> bare, one, all;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        auto decoded = decodePictureFiles(paths, PictureSize{3840, 2160}, 0);
        bare.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        decoded.clear();
        one.push_back(addAll(*state, files, 1));
        all.push_back(addAll(*state, files, 0));
    }
    const double b = median(bare), o = median(one), a = median(all);
    std::printf("import: 16 PNGs 3840x2160 into 16 slots, %d cores against 1: %.2fx faster  [%.2f s against %.2f s]\n",
                cores, o / a, a, o);
    std::printf("import: on %d cores against the bare decoder on %d cores: %.2f  (the preview, list and slots on top)\n",
                cores, cores, a / b);

    // Sixteen filled slots now; adding sixteen more replaces them one by one.
    const long holding = kilobytesOf("VmRSS:");
    resetPeak();
    addAll(*state, files, 0);
    const long peak = kilobytesOf("VmHWM:");
    const double pictureMb = 3840.0 * 2160 * 3 / 1e6;
    std::printf("import: peak memory adding 16 pictures into 16 filled slots: %.0f MB above the %.0f MB held, "
                "= %.1f pictures (decoders: %d, each holding a picture and its file's bytes, and the one being accepted)\n",
                (peak - holding) / 1e3, holding / 1e3, (peak - holding) / 1e3 / pictureMb, cores);
    state.reset();
    fs::remove_all(folder);
    return 0;
}
