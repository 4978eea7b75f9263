// pivora-bench-build [THREADS...]: the pack build and the imaging it rests
// on, as ratios against baselines measured in the same run (medians; bare
// times follow in brackets). With thread counts, only (a) and (b), for them.
//
//   a  a whole build on one thread / libjpeg alone encoding the same sixteen
//      full-size pictures with the same settings
//   b  the build on N threads against one thread, with the bound that the
//      steps after the encoding set, and this machine's own speed-ups on N
//      threads: libjpeg with whole pictures a thread, and the sixteen full-size
//      streams in stripes from one queue
//   c  the preview stretch, d  decoding (from the imaging benchmarks)
//   e  the peak memory of a build, measured in child processes of this program
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>  // after <cstdio>: it needs size_t and FILE

#include "bench/builder/imaging_bench.h"
#include "bench/builder/photo_pictures.h"
#include "bench/builder/striped_jpeg_runs.h"
#include "bench/builder/timing.h"
#include "builder/build_job.h"
#include "imaging/image_encoding.h"
#include "pack/pack_project.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;

constexpr int kQuality = 7;
constexpr int kRuns = 3;

bool hasAlpha(int slot) { return slot % 4 == 3; }  // 4 of the 16 pictures carry transparency

void printRatio(const char* id, const std::string& what, double ratio, const std::string& target, double subject,
                double baseline) {
    std::printf("%-4s %s: %.2f  (target %s)  [%.1f ms / %.1f ms]\n", id, what.c_str(), ratio, target.c_str(),
                subject * 1e3, baseline * 1e3);
    std::fflush(stdout);
}

PackProject photoPack() {
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"Benchmark", u"Bench", kQuality);
    for (int i = 0; i < kSlotCount; ++i) {
        fillSlot(pack, i, makePhotoLikePicture(static_cast<unsigned>(i + 1), hasAlpha(i)), u"photo");
    }
    return pack;
}

fs::path scratchFolder() {
    std::random_device random;
    fs::path folder = fs::temp_directory_path() / ("pivora-bench-build-" + std::to_string(random()));
    fs::create_directories(folder);
    return folder;
}

// When steps 1 and 33 were announced and when the build ended, for the parts
// of (a). Steps 1-32 are announced as their work starts, and a picture's work
// may start two of them (its full-size and its reduced stream), so only the
// encoding as a whole and the writing are told apart.
struct Phases {
    std::chrono::steady_clock::time_point large, writing, end;
};

BuildResult buildOnce(const PackProject& pack, const fs::path& target, int threads, Phases* phases = nullptr) {
    BuildOptions options;
    options.threads = threads;
    if (phases != nullptr) {
        options.progress = [phases](const BuildStep& step) {
            const auto now = std::chrono::steady_clock::now();
            if (step.number == 1) phases->large = now;
            if (step.number == 33) phases->writing = now;
        };
    }
    BuildResult result = runBuild(pack, target, options);
    finishPackFile(result, true);
    if (phases != nullptr) phases->end = std::chrono::steady_clock::now();
    if (!result.fileWritten) {
        std::fprintf(stderr, "bench: the build failed: %s %s\n",
                     std::string(buildFailureMessage(result.failure)).c_str(), result.failureReason.c_str());
        std::exit(1);
    }
    return result;
}

// The seconds of one build onto a new file: the last run's file is removed
// first, outside what is measured, since freeing its blocks is not the
// build's work.
double timedBuild(const PackProject& pack, const fs::path& target, int threads, Phases* phases = nullptr,
                  BuildResult* result = nullptr) {
    std::error_code ignored;
    fs::remove(target, ignored);
    BuildResult built;
    const double seconds = secondsOf([&] { built = buildOnce(pack, target, threads, phases); });
    if (result != nullptr) *result = std::move(built);
    return seconds;
}

// The baseline of (a): libjpeg alone, with the build's settings (defaults,
// quality 70, not forced to baseline, all tables), fed RGB rows that were
// prepared beforehand, compressing into memory.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

RgbPicture rgbOf(const Picture& p) {
    RgbPicture out{p.width, p.height, std::vector<std::uint8_t>(static_cast<std::size_t>(p.width) * p.height * 3)};
    const int bpp = p.bytesPerPixel();
    for (int y = 0; y < p.height; ++y) {
        const std::uint8_t* s = p.row(y);
        std::uint8_t* d = out.rgb.data() + static_cast<std::size_t>(y) * p.width * 3;
        for (int x = 0; x < p.width; ++x, s += bpp, d += 3) {
            const std::uint8_t a = bpp == 4 ? s[3] : 255;
            d[0] = flattenOnWhite(s[2], a);
            d[1] = flattenOnWhite(s[1], a);
            d[2] = flattenOnWhite(s[0], a);
        }
    }
    return out;
}

std::size_t bareLibjpegEncode(const RgbPicture& picture) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, libjpegQuality(kQuality), FALSE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(picture.width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.rgb.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return size;
}

// The sixteen pictures encoded by libjpeg alone on `threads` threads, each
// taking the next picture not yet taken.
void bareLibjpegEncodeAll(const std::vector<RgbPicture>& pictures, int threads) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < pictures.size();) bareLibjpegEncode(pictures[i]);
    };
    std::vector<std::thread> pool;
    for (int k = 1; k < threads; ++k) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

// ---------------------------------------------------------------- (e) memory

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Lowers the recorded peak to what the process holds now, so that making the
// pictures does not count.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The children: `build N` builds with N threads; `hold` only holds the
// pictures and streams of the given sizes, which a build cannot do without.
int memoryChild(int argc, char** argv) {
    const std::string what = argv[2];
    const PackProject pack = photoPack();
    resetPeak();
    if (what == "build" && argc >= 5) {
        buildOnce(pack, argv[4], std::atoi(argv[3]));
    } else if (what == "hold") {
        std::vector<std::vector<std::uint8_t>> streams;
        for (int i = 3; i < argc; ++i) streams.emplace_back(static_cast<std::size_t>(std::atol(argv[i])), 1);
    } else {
        return 2;
    }
    std::printf("%ld\n", peakKilobytes());
    return 0;
}

long runChild(const std::string& arguments, const fs::path& folder) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path out = folder / "child.txt";
    const std::string command = "'" + self.string() + "' --memory-child " + arguments + " > '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) return -1;
    std::ifstream in(out);
    long kilobytes = -1;
    in >> kilobytes;
    return kilobytes;
}

void memoryBenchmark(int cores, const BuildResult& sizes, const fs::path& folder) {
    std::string hold = "hold";
    double streamBytes = 0, pictureBytes = 0;
    for (const EncodedSizes& s : sizes.sizes) {
        hold += " " + std::to_string(s.smallSize) + " " + std::to_string(s.largeSize);
        streamBytes += s.smallSize + s.largeSize;
    }
    for (int i = 0; i < kSlotCount; ++i) pictureBytes += double(kPictureWidth) * kPictureHeight * (hasAlpha(i) ? 4 : 3);
    const long held = runChild(hold, folder);
    for (const int threads : {1, cores}) {
        const long built =
            runChild("build " + std::to_string(threads) + " '" + (folder / "memory.tovi").string() + "'", folder);
        if (held < 0 || built < 0) {
            std::printf("e    peak memory: could not be measured\n");
            return;
        }
        const double extraMb = double(built - held) / 1024.0;
        std::printf(
            "e    peak memory of a build on %d thread%s, above pictures + streams: %.1f MB per thread  "
            "(target <= 16)  [peak %.0f MB; holding %.0f MB of pictures and %.0f MB of streams: %.0f MB]\n",
            threads, threads == 1 ? "" : "s", extraMb / threads, built / 1024.0, pictureBytes / 1048576.0,
            streamBytes / 1048576.0, held / 1024.0);
        std::fflush(stdout);
    }
}

}  // namespace
}  // namespace pivora

int main(int argc, char** argv) {
    using namespace pivora;
    if (argc >= 3 && std::strcmp(argv[1], "--memory-child") == 0) return memoryChild(argc, argv);

    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // Thread counts given: only (a) and (b), for those counts.
    std::vector<int> onlyCounts;
    for (int i = 1; i < argc; ++i) onlyCounts.push_back(std::max(1, std::atoi(argv[i])));
    std::printf(
        "pivora-bench-build: %d cores, sixteen photo-like 3840 x 2160 pictures (4 with transparency), "
        "quality %d\n",
        cores, kQuality);
    const fs::path folder = scratchFolder();
    const PackProject pack = photoPack();
    const fs::path target = folder / "bench.tovi";

    // (a)
    std::vector<RgbPicture> rgb;
    for (const ImageSlot& slot : pack.slots) rgb.push_back(rgbOf(slot.picture));
    std::vector<double> buildTimes, bareTimes, encodeTimes, writeTimes;
    BuildResult last;
    for (int run = 0; run < kRuns; ++run) {
        Phases phases;
        buildTimes.push_back(timedBuild(pack, target, 1, &phases, &last));
        using Seconds = std::chrono::duration<double>;
        encodeTimes.push_back(Seconds(phases.writing - phases.large).count());
        writeTimes.push_back(Seconds(phases.end - phases.writing).count());
        bareTimes.push_back(secondsOf([&] {
            for (const RgbPicture& p : rgb) bareLibjpegEncode(p);
        }));
    }
    const double oneThread = median(buildTimes);
    const double bare = median(bareTimes);
    printRatio("a", "whole build on 1 thread / libjpeg encoding the 16 full-size pictures", oneThread / bare, "<= 1.25",
               oneThread, bare);
    // Where the time goes, against the same baseline.
    const struct {
        const char* what;
        double seconds;
    } parts[] = {{"steps 1-32 (the 32 streams)", median(encodeTimes)},
                 {"steps 33-65 (writing the file, flushed to the disk)", median(writeTimes)}};
    for (const auto& part : parts) {
        std::printf("a    ... %s / libjpeg encoding the 16 full-size pictures: %.2f  [%.1f ms]\n", part.what,
                    part.seconds / bare, part.seconds * 1e3);
    }

    // (b) The last full-size encodings are cut into stripes and the
    // reductions into bands, and the file takes the streams while they are
    // encoded, but the header block and the last sync come after the
    // encoding, so on N threads a build takes at least 1 / N of one thread's
    // encoding plus those last steps. And libjpeg alone, encoding the 16
    // pictures whole on N threads, shows how this machine itself scales (a
    // machine shared with other work scales less) and what whole pictures a
    // thread would give.
    const double encodeOne = median(encodeTimes);
    std::vector<const Picture*> largePictures;
    for (const ImageSlot& slot : pack.slots) largePictures.push_back(&slot.picture);
    std::vector<int> counts{2, 4, 8};
    if (cores > 8) counts.push_back(cores);
    if (!onlyCounts.empty()) counts = onlyCounts;
    for (const int n : counts) {
        if (n > cores) continue;
        std::vector<double> times, ones, bareN, bare1, writesN, stripedN, striped1;
        for (int run = 0; run < kRuns; ++run) {
            Phases phases;
            times.push_back(timedBuild(pack, target, n, &phases));
            writesN.push_back(std::chrono::duration<double>(phases.end - phases.writing).count());
            ones.push_back(timedBuild(pack, target, 1));
            bareN.push_back(secondsOf([&] { bareLibjpegEncodeAll(rgb, n); }));
            bare1.push_back(secondsOf([&] { bareLibjpegEncodeAll(rgb, 1); }));
            stripedN.push_back(secondsOf([&] { encodeJpegsInStripes(largePictures, kQuality, n, n); }));
            striped1.push_back(secondsOf([&] { encodeJpegsInStripes(largePictures, kQuality, n, 1); }));
        }
        const double t = median(times), t1 = median(ones);
        // 0.75 N, but at least 6 at 8 threads and 10 from 15 on.
        char target[32];
        std::snprintf(target, sizeof target, ">= %.2f", n >= 15 ? 10.0 : 0.75 * n);
        printRatio("b", "build speed-up on " + std::to_string(n) + " threads (1 thread / " + std::to_string(n) + ")",
                   t1 / t, target, t, t1);
        const double tail = median(writesN), floorTime = encodeOne / n + tail;
        std::printf("b    ... bound by the steps 33-65 left after the encoding (%.1f ms here, on one thread): at most %.1f\n",
                    tail * 1e3, oneThread / floorTime);
        std::printf("b    ... libjpeg alone encoding the 16 pictures whole on %d threads: speed-up %.2f  [%.1f ms / %.1f ms]\n",
                    n, median(bare1) / median(bareN), median(bareN) * 1e3, median(bare1) * 1e3);
        std::printf("b    ... the 16 full-size streams alone, %d stripes each from one queue, on %d threads: speed-up %.2f, "
                    "this machine's own for the build's largest part  [%.1f ms / %.1f ms]\n",
                    n, n, median(striped1) / median(stripedN), median(stripedN) * 1e3, median(striped1) * 1e3);
        std::fflush(stdout);
    }
    rgb.clear();
    rgb.shrink_to_fit();
    if (onlyCounts.empty()) {
        // (c), (d)
        runImagingBenchmarks(cores);

        // (e)
        memoryBenchmark(cores, last, folder);
    }

    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
