// pivora-bench-striped-jpeg [RUNS]: one full-size picture's stream made from
// stripes against the one-thread encoder, measured in turns in the same run.
//
// First, on one thread, what striping costs: the striped encode against the
// plain one, the share of the steps that run on one thread, and the longest
// stripe's share, which together bound the speed-up on that many free cores
// (one-thread steps + longest stripe + the joining spread evenly). Then the
// speed-up measured on 2, 4 and 8 threads and on every core. The measured
// speed-ups fall short of the bound when other work shares the machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "bench/builder/photo_pictures.h"
#include "bench/builder/timing.h"
#include "imaging/image_encoding.h"
#include "imaging/striped_jpeg.h"

namespace pivora {
namespace {

struct Medians {
    double plain = 0, striped = 0, serial = 0, longest = 0, write = 0;
    bool same = true;
};

Medians measure(const Picture& picture, int quality, const JpegStream& reference, int stripes, int threads, int runs) {
    std::vector<double> plain, striped, serial, longest, write;
    Medians m;
    for (int i = 0; i < runs; ++i) {
        plain.push_back(secondsOf([&] { (void)encodeJpeg(picture, quality); }));
        StripedJpegPhases phases;
        std::optional<JpegStream> out;
        striped.push_back(secondsOf([&] { out = encodeJpegInStripes(picture, quality, stripes, threads, &phases); }));
        m.same = m.same && out && *out == reference;
        serial.push_back(phases.planSeconds + phases.assembleSeconds);
        longest.push_back(phases.longestStripeSeconds);
        write.push_back(phases.writeSeconds);
    }
    m.plain = median(plain);
    m.striped = median(striped);
    m.serial = median(serial);
    m.longest = median(longest);
    m.write = median(write);
    return m;
}

int run(int runs) {
    const Picture picture = makePhotoLikePicture(1, false);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> counts{2, 4, 8};
    if (cores > 8) counts.push_back(cores);
    std::printf("striped JPEG encoding of one 3840 x 2160 photo-like picture; medians of %d runs taken in turns\n", runs);
    for (const int quality : {4, 7, 10}) {
        const JpegStream reference = *encodeJpeg(picture, quality);
        std::printf("pack quality %d (libjpeg %d), %zu bytes\n", quality, libjpegQuality(quality), reference.size());
        for (const int stripes : counts) {
            const Medians m = measure(picture, quality, reference, stripes, 1, runs);
            if (!m.same) return std::printf("  BYTES DIFFER\n"), 1;
            std::printf("  1 thread, %2d stripes: striped / plain %.3f; one-thread steps %.4f, longest stripe %.3f,"
                        " joining %.3f of the plain encode; bound on %2d free cores %.2f  [%.2f ms / %.2f ms]\n",
                        stripes, m.striped / m.plain, m.serial / m.plain, m.longest / m.plain, m.write / m.plain,
                        stripes, m.plain / (m.serial + m.longest + m.write / stripes), m.striped * 1e3, m.plain * 1e3);
            std::fflush(stdout);
        }
        for (const int threads : counts) {
            for (const int stripes : {threads, 2 * threads}) {
                const Medians m = measure(picture, quality, reference, stripes, threads, runs);
                if (!m.same) return std::printf("  BYTES DIFFER\n"), 1;
                std::printf("  %2d threads, %2d stripes: speed-up %.2f (plain time / striped time);"
                            " one-thread steps %.4f of the plain encode  [%.2f ms / %.2f ms]\n",
                            threads, stripes, m.plain / m.striped, m.serial / m.plain, m.striped * 1e3, m.plain * 1e3);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}

}  // namespace
}  // namespace pivora

int main(int argc, char** argv) { return pivora::run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 11); }
