// pivora-bench-fit [RUNS]: a photo-like 6000 x 4000 JPEG held in memory,
// fitted into the pack's 3840 x 2160 (its centred 16:9 frame) on one core:
// decoding through the fit path and resampling, against decoding alone.
// Then the previews of a moving frame: the reduced copy (1920 pixels wide)
// made once, against decoding, and a frame fitted from it into 768 x 432,
// as a share of one frame at 60 Hz.
// Prints the medians and their ratios.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/builder/photo_pictures.h"
#include "bench/builder/timing.h"
#include "codecs/picture_codec.h"
#include "codecs/source_picture.h"
#include "imaging/picture_fit.h"

using namespace pivora;

namespace {

// Gradients, fine noise and hard-edged shapes, as a camera's picture has.
Picture cameraPicture(int width, int height) {
    Picture p = allocatePicture(width, height, 24);
    unsigned state = 12345;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x, row += 3) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28);
            const bool shape = std::hypot(x % 900 - 450, y % 700 - 350) < 260;
            row[0] = static_cast<std::uint8_t>((x * 180 / width + noise) & 0xFF);
            row[1] = static_cast<std::uint8_t>((y * 200 / height + noise) & 0xFF);
            row[2] = static_cast<std::uint8_t>(shape ? 210 + noise : 40 + (x + y) % 50);
        }
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::vector<std::uint8_t> jpeg = jpegFileBytes(cameraPicture(6000, 4000), 90);
    const Size pack = {3840, 2160};
    std::vector<double> decodeTimes, fitTimes, resampleTimes, previewTimes;
    for (int r = 0; r < runs; ++r) {
        decodeTimes.push_back(secondsOf([&] {
            if (!decodePictureBytes(jpeg, std::nullopt).ok()) std::exit(1);
        }));
        double resample = 0;
        fitTimes.push_back(secondsOf([&] {
            const SourcePicture source = decodeSourceBytes(jpeg);
            if (!source.ok()) std::exit(1);
            resample = secondsOf([&] {
                const FitFrame frame = centredFrame({source.picture.width, source.picture.height}, pack);
                if (fitPicture(source.picture, frame, pack, 1).empty()) std::exit(1);
            });
        }));
        resampleTimes.push_back(resample);
    }
    const SourcePicture source = decodeSourceBytes(jpeg);
    std::vector<double> copyTimes;
    for (int r = 0; r < runs; ++r) {
        copyTimes.push_back(secondsOf([&] {
            if (reducedCopy(source.picture, {1920, 1920}, 1).empty()) std::exit(1);
        }));
    }
    const Picture copy = reducedCopy(source.picture, {1920, 1920}, 1);
    const double factor = static_cast<double>(copy.width) / source.picture.width;
    for (int r = 0; r < runs; ++r) {
        previewTimes.push_back(secondsOf([&] {
            // A frame of two thirds of the width, moved a step each time.
            for (int step = 0; step < 10; ++step) {
                const FitFrame frame = scaledFrame({200.0 + step * 37, 300, 4000, 2250}, factor);
                if (fitPicture(copy, frame, {768, 432}, 1).empty()) std::exit(1);
            }
        }) / 10);
    }
    const double decode = median(decodeTimes), fit = median(fitTimes), resample = median(resampleTimes);
    const double preview = median(previewTimes);
    std::printf("fit: 6000 x 4000 JPEG into 3840 x 2160 on one core, %d runs\n", runs);
    std::printf("  decoding alone                %8.1f ms\n", decode * 1e3);
    std::printf("  fit (decode + resample)       %8.1f ms  = %.2f x decoding alone (at most 1.50)\n", fit * 1e3,
                fit / decode);
    std::printf("  of which the resampling       %8.1f ms  = %.2f x decoding alone\n", resample * 1e3,
                resample / decode);
    std::printf("  the reduced copy, made once   %8.1f ms  = %.2f x decoding alone\n", median(copyTimes) * 1e3,
                median(copyTimes) / decode);
    std::printf("  preview of a moving frame     %8.2f ms  = %.2f of a frame at 60 Hz (from a %d x %d copy)\n",
                preview * 1e3, preview * 60, copy.width, copy.height);
    return 0;
}
