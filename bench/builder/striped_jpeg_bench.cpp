// pivora-bench-striped-jpeg [RUNS]: one full-size picture's stream made from
// stripes against the one-thread encoder, measured in turns in the same run.
//
// First, on one thread, what striping costs: the striped encode against the
// plain one, the share of the steps that run on one thread, and the longest
// stripe's share, which together bound the speed-up on that many free cores
// (one-thread steps + longest stripe + the joining spread evenly). Then the
// speed-up measured on 2, 4 and 8 threads and on every core. The measured
// speed-ups fall short of the bound when other work shares the machine.
// Last, a build's sixteen full-size encodes on those threads: whole pictures
// spread over the threads, one picture at a time in stripes, and all the
// pictures' stripes in one queue (encodeJpegsInStripes).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "bench/builder/photo_pictures.h"
#include "bench/builder/striped_jpeg_runs.h"
#include "bench/builder/timing.h"
#include "imaging/image_encoding.h"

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

// The sixteen full-size encodes of a build on `threads` threads: whole
// pictures, one a thread at a time (as the build shares them out now), or
// one picture after another, each in stripes over all the threads.
void wholePictures(const std::vector<const Picture*>& pictures, int quality, int threads) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < pictures.size();) (void)encodeJpeg(*pictures[i], quality);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
}

void picturesInStripes(const std::vector<const Picture*>& pictures, int quality, int threads) {
    for (const Picture* p : pictures) (void)encodeJpegInStripes(*p, quality, threads, threads);
}

void buildBenchmark(int runs, const std::vector<int>& counts) {
    std::vector<Picture> distinct;
    for (unsigned seed = 1; seed <= 4; ++seed) distinct.push_back(makePhotoLikePicture(seed, false));
    std::vector<const Picture*> pictures;
    for (int i = 0; i < 16; ++i) pictures.push_back(&distinct[static_cast<std::size_t>(i % 4)]);
    constexpr int quality = 7;
    std::printf("sixteen full-size encodes at pack quality %d (four pictures, each four times); medians of %d runs\n",
                quality, runs);
    for (const int threads : counts) {
        std::vector<double> one, whole, striped, queued;
        for (int i = 0; i < runs; ++i) {
            one.push_back(secondsOf([&] { wholePictures(pictures, quality, 1); }));
            whole.push_back(secondsOf([&] { wholePictures(pictures, quality, threads); }));
            striped.push_back(secondsOf([&] { picturesInStripes(pictures, quality, threads); }));
            queued.push_back(secondsOf([&] { (void)encodeJpegsInStripes(pictures, quality, threads, threads); }));
        }
        const double t1 = median(one), tw = median(whole), ts = median(striped), tq = median(queued);
        std::printf("  %2d threads: speed-up of whole pictures %.2f, of one picture after another in stripes %.2f,"
                    " of all the stripes in one queue %.2f (one thread / that)  [%.1f, %.1f, %.1f ms / %.1f ms]\n",
                    threads, t1 / tw, t1 / ts, t1 / tq, tw * 1e3, ts * 1e3, tq * 1e3, t1 * 1e3);
        std::fflush(stdout);
    }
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
    buildBenchmark(std::max(3, runs / 3), counts);
    return 0;
}

}  // namespace
}  // namespace pivora

int main(int argc, char** argv) { return pivora::run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 11); }
