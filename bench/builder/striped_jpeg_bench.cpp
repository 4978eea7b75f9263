// pivora-bench-striped-jpeg: one full-size picture's stream made from stripes
// on 2, 4 and 8 threads against the one-thread encoder, measured in turns in
// the same run, and how much of the striped encode runs on one thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/builder/photo_pictures.h"
#include "imaging/image_encoding.h"
#include "imaging/striped_jpeg.h"

namespace pivora {
namespace {

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int run(int runs) {
    const Picture picture = makePhotoLikePicture(1, false);
    std::printf("striped JPEG encoding of one 3840 x 2160 photo-like picture; medians of %d runs taken in turns\n", runs);
    for (const int quality : {4, 7, 10}) {
        const JpegStream reference = *encodeJpeg(picture, quality);
        std::printf("pack quality %d (libjpeg %d), %zu bytes\n", quality, libjpegQuality(quality), reference.size());
        for (const int threads : {1, 2, 4, 8}) {
            for (const int stripesPerThread : {1, 2}) {
                const int stripes = threads * stripesPerThread;
                std::vector<double> plain, striped, serial, first, written;
                bool same = true;
                for (int i = 0; i < runs; ++i) {
                    plain.push_back(secondsOf([&] { (void)encodeJpeg(picture, quality); }));
                    StripedJpegPhases phases;
                    std::optional<JpegStream> out;
                    striped.push_back(secondsOf([&] { out = encodeJpegInStripes(picture, quality, stripes, threads, &phases); }));
                    same = same && out && *out == reference;
                    serial.push_back(phases.planSeconds + phases.assembleSeconds);
                    first.push_back(phases.parallelSeconds);
                    written.push_back(phases.writeSeconds);
                }
                const double base = median(plain), split = median(striped);
                std::printf(
                    "  %d thread%s, %2d stripes: speed-up %.2f (one-thread time / striped time)%s;"
                    " one-thread steps %.3f of the one-thread encode; compress+read %.3f, write %.3f"
                    "  [%.2f ms / %.2f ms]\n",
                    threads, threads == 1 ? " " : "s", stripes, base / split, same ? "" : " BYTES DIFFER",
                    median(serial) / base, median(first) / base, median(written) / base, split * 1e3, base * 1e3);
                std::fflush(stdout);
                if (!same) return 1;
            }
        }
    }
    return 0;
}

}  // namespace
}  // namespace pivora

int main(int argc, char** argv) { return pivora::run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 15); }
