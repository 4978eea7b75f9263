#include "bench/builder/imaging_bench.h"

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "bench/builder/photo_pictures.h"
#include "bench/builder/timing.h"
#include "codecs/picture_codec.h"
#include "codecs/picture_decoders.h"
#include "imaging/picture_scaling.h"
#include "pack/pack_project.h"
#include "work/work_pool.h"

namespace pivora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two measurements taken in turns, so that both see the same machine.
std::pair<double, double> medianPair(int runs, const std::function<void()>& subject,
                                     const std::function<void()>& baseline) {
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(secondsOf(subject));
        b.push_back(secondsOf(baseline));
    }
    return {median(a), median(b)};
}

void printRatio(const char* id, const char* what, double ratio, const char* target, double subject,
                double baseline) {
    std::printf("%-4s %s: %.2f  (target %s)  [%.1f ms / %.1f ms]\n", id, what, ratio, target, subject * 1e3,
                baseline * 1e3);
    std::fflush(stdout);
}

volatile std::uint64_t sink;

// The plain read pass: every byte of the picture summed, one at a time.
void readPass(const Picture& p) {
    const std::uint8_t* bytes = p.pixels.get();
    const std::size_t n = p.byteCount();
    std::uint32_t sum = 0;  // wraps; only the reading counts
    for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
    sink = sum;
}

// A stricter baseline, reading as fast as memory allows: the picture's
// 64-bit words added up.
void wordPass(const Picture& p) {
    const std::uint8_t* bytes = p.pixels.get();
    const std::size_t words = p.byteCount() / 8;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t w;
        std::memcpy(&w, bytes + 8 * i, 8);
        sum += w;
    }
    sink = sum;
}

// libpng with the same output as the program's decoder (blue first, 8 bits)
// straight into a fresh buffer, nothing else.
void barePngDecode(const Bytes& file) {
    struct Source {
        const Bytes* bytes;
        std::size_t at;
    } source{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::unique_ptr<std::uint8_t[]> pixels;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t length) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        std::memcpy(data, s->bytes->data() + s->at, length);
        s->at += length;
    });
    png_read_info(png, info);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const int height = static_cast<int>(png_get_image_height(png, info));
    pixels.reset(new std::uint8_t[rowBytes * height]);
    for (int y = 0; y < height; ++y) png_read_row(png, pixels.get() + rowBytes * y, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    sink = pixels[rowBytes * height / 2];
}

void bareJpegDecode(const Bytes& file) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    const std::size_t rowBytes = static_cast<std::size_t>(d.output_width) * 3;
    std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[rowBytes * d.output_height]);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels.get() + rowBytes * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    sink = pixels[rowBytes * 1000];
}

void stretchBenchmarks() {
    constexpr int kCanvasWidth = 1020, kCanvasHeight = 573;
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(kCanvasWidth) * kCanvasHeight * 3);
    for (const bool alpha : {false, true}) {
        const Picture picture = makePhotoLikePicture(alpha ? 2 : 1, alpha);
        std::vector<double> stretch, read, words;
        for (int i = 0; i < 21; ++i) {  // in turns, so that all three see the same machine
            stretch.push_back(secondsOf(
                [&] { stretchInto(picture, canvas.data(), kCanvasWidth * 3, kCanvasWidth, kCanvasHeight); }));
            read.push_back(secondsOf([&] { readPass(picture); }));
            words.push_back(secondsOf([&] { wordPass(picture); }));
        }
        const double s = median(stretch), r = median(read), w = median(words);
        std::printf("%-4s stretch 3840x2160 -> 1020x573 (%d-bit) / plain read pass: %.2f  (target %s)"
                    "  [%.1f ms / %.1f ms; against a 64-bit-word pass of %.1f ms: %.2f]\n",
                    alpha ? "c32" : "c24", alpha ? 32 : 24, s / r, alpha ? "<= 10" : "<= 4", s * 1e3, r * 1e3,
                    w * 1e3, s / w);
        std::fflush(stdout);
    }
}

// The preview canvas of the main window maximized on a 1920 x 1080 screen,
// fitted as the main window fits it (fitPreviewCanvas): the list and the margins take 260
// pixels of the width, the picture keeps its 16:9 shape, and its height is at
// most what the toolbar, the status bar and 35 pixels of margins leave of the
// client area. The bars' heights are those of a real-window screenshot under
// Xvfb and openbox (title bar 19, menu bar 19, toolbar 47, status bar 22):
// the width decides, 1660 x 933, with 938 rows of room.
struct PreviewCanvas {
    int width, height, roomHeight;
    bool heightDecides;
};

constexpr PreviewCanvas maximizedPreviewCanvas() {
    constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
    constexpr int kTitleBar = 19, kMenuBar = 19, kToolbar = 47, kStatusBar = 22;
    constexpr int kClientWidth = kScreenWidth, kClientHeight = kScreenHeight - kTitleBar - kMenuBar;
    const int width = kClientWidth - 260;
    const int room = kClientHeight - kToolbar - kStatusBar - 35;
    const int heightForWidth = width * kPackPictureSize.height / kPackPictureSize.width;
    if (heightForWidth > room) return {room * kPackPictureSize.width / kPackPictureSize.height, room, room, true};
    return {width, heightForWidth, room, false};
}
static_assert(maximizedPreviewCanvas().width == 1660 && maximizedPreviewCanvas().height == 933);

// Selecting a slot stretches its picture into the canvas; on every core,
// and on one and two (what a two-core machine has) for comparison, each
// against the same read pass taken in turns with them.
void previewBenchmarks(int cores) {
    constexpr PreviewCanvas canvasSize = maximizedPreviewCanvas();
    constexpr int kWidth = canvasSize.width, kHeight = canvasSize.height;
    std::printf("p    preview canvas of a maximized window on 1920x1080: %dx%d (%s decides; %d rows of room)\n", kWidth,
                kHeight, canvasSize.heightDecides ? "the height" : "the width", canvasSize.roomHeight);
    std::vector<int> threadCounts{1};
    if (cores > 2) threadCounts.push_back(2);
    if (cores > 1) threadCounts.push_back(cores);
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (const bool alpha : {false, true}) {
        const Picture picture = makePhotoLikePicture(alpha ? 2 : 1, alpha);
        std::vector<std::vector<double>> stretch(threadCounts.size());
        std::vector<double> read;
        for (int i = 0; i < 21; ++i) {  // in turns, so that all see the same machine
            read.push_back(secondsOf([&] { readPass(picture); }));
            for (std::size_t k = 0; k < threadCounts.size(); ++k)
                stretch[k].push_back(secondsOf([&] {
                    stretchInto(picture, canvas.data(), kWidth * 3, kWidth, kHeight, threadCounts[k]);
                }));
        }
        const double r = median(read);
        for (std::size_t k = 0; k < threadCounts.size(); ++k) {
            const int threads = threadCounts[k];
            const double s = median(stretch[k]);
            const bool all = threads == cores;
            char what[160];
            std::snprintf(what, sizeof what,
                          "preview stretch 3840x2160 -> %dx%d (%d-bit) on %d thread%s%s / plain read pass", kWidth,
                          kHeight, alpha ? 32 : 24, threads, threads == 1 ? "" : "s", all ? " (all cores)" : "");
            char target[48];
            if (all) std::snprintf(target, sizeof target, "%s", alpha ? "<= 3" : "<= 1.5");
            else std::snprintf(target, sizeof target, "none; on all cores %s", alpha ? "<= 3" : "<= 1.5");
            printRatio(alpha ? "p32" : "p24", what, s / r, target, s, r);
        }
    }
}

// The fast PNG path against the libpng path of the same decoder, on
// photo-like pictures with and without alpha as libpng writes them.
void pngPathBenchmarks() {
    for (const bool alpha : {false, true}) {
        const Bytes png = pngFileBytes(makePhotoLikePicture(alpha ? 4 : 3, alpha));
        DecodedPicture probe;
        const bool taken = detail::decodePngFastPath(png, kPackPictureSize, probe) == detail::PngFastPath::Taken;
        const auto [libpng, fast] = medianPair(
            9,
            [&] {
                DecodedPicture d;
                detail::decodePngWithLibpng(png, kPackPictureSize, d);
                sink = d.picture.row(1000)[7];
            },
            [&] {
                DecodedPicture d;
                detail::decodePngFastPath(png, kPackPictureSize, d);
                sink = d.picture.row(1000)[7];
            });
        char what[120];
        std::snprintf(what, sizeof what, "PNG 3840x2160 %s (%.1f MB), libpng path / fast path%s", alpha ? "RGBA" : "RGB",
                      static_cast<double>(png.size()) / 1e6, taken ? "" : " (NOT TAKEN)");
        printRatio(alpha ? "f32" : "f24", what, libpng / fast, "1.75 to 3", libpng, fast);
    }
}

void decodeBenchmarks(int cores) {
    pngPathBenchmarks();
    const Picture picture = makePhotoLikePicture(3, false);
    const Bytes png = pngFileBytes(picture);
    const Bytes jpeg = jpegFileBytes(picture, 90);
    {
        const auto [ours, bare] = medianPair(
            7, [&] { sink = decodePictureBytes(png, kPackPictureSize).picture.row(1000)[7]; },
            [&] { barePngDecode(png); });
        printRatio("d", "decode PNG 3840x2160 / bare libpng decode", ours / bare, "<= 1.1", ours, bare);
    }
    {
        const auto [ours, bare] = medianPair(
            7, [&] { sink = decodePictureBytes(jpeg, kPackPictureSize).picture.row(1000)[7]; },
            [&] { bareJpegDecode(jpeg); });
        printRatio("d", "decode JPEG 3840x2160 / bare libjpeg decode", ours / bare, "<= 1.1", ours, bare);
    }

    // Sixteen files: the same PNG under sixteen names, read from the page cache.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pivora-imaging-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 16; ++i) {
        paths.push_back(folder / ("picture" + std::to_string(i) + ".png"));
        std::ofstream(paths.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    if (cores <= 0) cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const auto decodeAll = [&](int threads) {
        std::vector<DecodedPicture> decoded(paths.size());
        runEach(paths.size(), threads, [&](std::size_t i) { decoded[i] = decodePictureFile(paths[i], kPackPictureSize); });
    };
    decodeAll(cores);  // warm the cache and the allocator
    const auto [many, one] = medianPair(3, [&] { decodeAll(cores); }, [&] { decodeAll(1); });
    std::printf("d    decode 16 PNG files, %d threads against 1: speed-up %.2f on %d cores  [%.0f ms / %.0f ms]\n",
                cores, one / many, cores, many * 1e3, one * 1e3);
    std::fflush(stdout);
    std::filesystem::remove_all(folder);
}

}  // namespace

void runImagingBenchmarks(int cores) {
    stretchBenchmarks();
    previewBenchmarks(cores);
    decodeBenchmarks(cores);
}

}  // namespace pivora
