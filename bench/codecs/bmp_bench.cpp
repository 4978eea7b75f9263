// pivora-bench-bmp [RUNS]: sixteen photo-like 3840 x 2160 24-bit BMP files,
// held in memory, decoded through the row copy against stb_image (the way
// every BMP took before), on one thread and on one thread per core; prints
// the medians and their ratios.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/builder/photo_pictures.h"
#include "bench/builder/timing.h"
#include "codecs/picture_decoders.h"
#include "work/work_pool.h"

using namespace pivora;

namespace {

using Decoder = void (*)(std::span<const std::uint8_t>, const std::optional<Size>&, DecodedPicture&);

void rowCopy(std::span<const std::uint8_t> bytes, const std::optional<Size>& required, DecodedPicture& out) {
    if (detail::decodeBmpFastPath(bytes, required, out) != detail::BmpFastPath::Taken) {
        std::fprintf(stderr, "bmp: the row copy did not take a plain 24-bit file\n");
        std::exit(1);
    }
}

// Seconds for decoding every file once, each into a picture of its own that
// is dropped when the next one takes its place, as a build does.
double decodeAll(const std::vector<std::vector<std::uint8_t>>& files, int threads, Decoder decode) {
    return secondsOf([&] {
        runEach(files.size(), threads, [&](std::size_t i) {
            DecodedPicture out;
            decode(files[i], Size{3840, 2160}, out);
            if (!out.ok()) std::exit(1);
        });
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<std::vector<std::uint8_t>> files(16);
    runEach(files.size(), 0, [&](std::size_t i) {
        files[i] = bmpFileBytes(makePhotoLikePicture(static_cast<unsigned>(i + 1), false));
    });
    {  // Both ways give the same pictures, or the figures mean nothing.
        DecodedPicture fast, stb;
        rowCopy(files[0], std::nullopt, fast);
        detail::decodeBmpWithStb(files[0], std::nullopt, stb);
        if (!stb.ok() || fast.picture.byteCount() != stb.picture.byteCount() ||
            std::memcmp(fast.picture.pixels.get(), stb.picture.pixels.get(), stb.picture.byteCount()) != 0) {
            std::fprintf(stderr, "bmp: the row copy and stb_image decode different pictures\n");
            return 1;
        }
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (const int threads : {1, cores}) {
        std::vector<double> copy, stb;
        decodeAll(files, threads, rowCopy);  // warm the allocator and the pages
        for (int r = 0; r < runs; ++r) {
            copy.push_back(decodeAll(files, threads, rowCopy));
            stb.push_back(decodeAll(files, threads, detail::decodeBmpWithStb));
        }
        const double c = median(copy), s = median(stb);
        std::printf("bmp: 16 files 3840x2160 24-bit decoded on %d thread%s (median of %d): row copy %.1f ms, "
                    "stb_image %.1f ms, %.2fx faster\n",
                    threads, threads == 1 ? "" : "s", runs, c * 1e3, s * 1e3, s / c);
    }
    return 0;
}
