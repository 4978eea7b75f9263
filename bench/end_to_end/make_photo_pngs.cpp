// pivora-photo-pngs FOLDER: writes the sixteen photo-like 3840 x 2160 pictures
// of the build benchmark as PNG files photo01.png … photo16.png (every fourth
// with transparency), for the end-to-end benchmark's scripts.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/builder/photo_pictures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pivora-photo-pngs FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    // The error code keeps a failure here from throwing. It isn't read, because a folder that
    // could not be made shows up below as files that cannot be written.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::atomic<unsigned> next{0};
    std::atomic<bool> failed{false};
    const auto makeSome = [&] {
        // The atomic post-increment hands each slot to one thread only, and a thread ends when it
        // draws 16 or more.
        for (unsigned slot; (slot = next++) < 16;) {
            // Slots 3, 7, 11 and 15, which become photo04, photo08, photo12 and photo16.
            const bool withAlpha = slot % 4 == 3;  // as in the build benchmark
            const std::vector<std::uint8_t> png =
                pivora::pngFileBytes(pivora::makePhotoLikePicture(slot + 1, withAlpha));
            char name[16];
            std::snprintf(name, sizeof name, "photo%02u.png", slot + 1);
            std::ofstream out(folder / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
            if (png.empty() || !out) {
                std::fprintf(stderr, "pivora-photo-pngs: could not write %s\n", (folder / name).c_str());
                // The loop goes on to the remaining slots, and the failure comes out as exit
                // status 1.
                failed = true;
            }
        }
    };
    std::vector<std::thread> makers;
    // hardware_concurrency may return 0 when the count is unknown, hence at least one thread;
    // beyond 16 a thread would find no slot.
    for (unsigned i = 0; i < std::clamp(std::thread::hardware_concurrency(), 1u, 16u); ++i) makers.emplace_back(makeSome);
    for (std::thread& t : makers) t.join();
    return failed ? 1 : 0;
}
