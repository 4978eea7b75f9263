// pivora-photo-files FOLDER [KIND]: writes the sixteen photo-like 3840 x 2160
// pictures of the build benchmark as files photo01 … photo16 for the
// end-to-end benchmark's scripts, of one kind:
//   mixed      PNG, every fourth with transparency (the default)
//   png        PNG, all opaque
//   png-alpha  PNG, all with transparency
//   bmp        uncompressed 24-bit BMP
//   jpeg       JPEG of libjpeg quality 92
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
    const std::string kind = argc == 3 ? argv[2] : "mixed";
    if (argc < 2 || argc > 3 || (kind != "mixed" && kind != "png" && kind != "png-alpha" && kind != "bmp" && kind != "jpeg")) {
        std::fprintf(stderr, "usage: pivora-photo-files FOLDER [mixed|png|png-alpha|bmp|jpeg]\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::atomic<unsigned> next{0};
    std::atomic<bool> failed{false};
    const auto makeSome = [&] {
        for (unsigned slot; (slot = next++) < 16;) {
            const bool withAlpha = kind == "png-alpha" || (kind == "mixed" && slot % 4 == 3);  // as in the build benchmark
            const pivora::Picture picture = pivora::makePhotoLikePicture(slot + 1, withAlpha);
            const std::vector<std::uint8_t> bytes = kind == "bmp"    ? pivora::bmpFileBytes(picture)
                                                    : kind == "jpeg" ? pivora::jpegFileBytes(picture, 92)
                                                                     : pivora::pngFileBytes(picture);
            char name[24];
            std::snprintf(name, sizeof name, "photo%02u.%s", slot + 1, kind == "bmp" ? "bmp" : kind == "jpeg" ? "jpg" : "png");
            std::ofstream out(folder / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (bytes.empty() || !out) {
                std::fprintf(stderr, "pivora-photo-files: could not write %s\n", (folder / name).c_str());
                failed = true;
            }
        }
    };
    std::vector<std::thread> makers;
    for (unsigned i = 0; i < std::clamp(std::thread::hardware_concurrency(), 1u, 16u); ++i) makers.emplace_back(makeSome);
    for (std::thread& t : makers) t.join();
    return failed ? 1 : 0;
}
