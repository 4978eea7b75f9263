// The quality step of a stream, told from its tables: every step of both
// stream kinds is named back, and anything else is 0.
#include <gtest/gtest.h>

#include <random>

#include "imaging/image_encoding.h"
#include "imaging/stream_quality.h"

namespace pivora {
namespace {

// Encodes generated pictures with both encoders and expects packQualityOfStream to give back the
// step each was made with, then hands it damaged or foreign bytes and expects 0. The pixels are
// random bytes from a fixed seed, so every run encodes the same pictures.
Picture noise(int width, int height, int bits) {
    Picture p = allocatePicture(width, height, bits);
    std::mt19937 random(7);
    for (std::size_t k = 0; k < p.byteCount(); ++k) p.pixels[k] = static_cast<std::uint8_t>(random());
    return p;
}

TEST(StreamQuality, NamesTheStepOfEveryStreamThisProgramEncodes) {
    for (const int bits : {24, 32}) {
        const Picture picture = noise(45, 30, bits);
        for (int step = 1; step <= 10; ++step) {
            const auto large = encodeLarge(picture, step);
            const auto small = encodeSmall(picture, step);
            ASSERT_TRUE(large && small);
            EXPECT_EQ(packQualityOfStream(*large), step) << bits << " bits";
            EXPECT_EQ(packQualityOfStream(*small), step) << bits << " bits";
        }
    }
}

TEST(StreamQuality, AnythingElseIsNoStep) {
    const JpegStream good = *encodeLarge(noise(16, 16, 24), 7);
    // Stops at the first FF DB pair, the JPEG marker of a quantization table segment. The
    // assertion below keeps the edits at dqt + 2 and dqt + 6 inside the stream.
    std::size_t dqt = 0;
    while (dqt + 1 < good.size() && !(good[dqt] == 0xFF && good[dqt + 1] == 0xDB)) ++dqt;
    ASSERT_LT(dqt + 10, good.size());
    struct Case {
        const char* name;
        JpegStream stream;
    };
    JpegStream changedTable = good;
    // Marker, length and table number take 2 + 2 + 1 bytes, so the values start at dqt + 5 and
    // this changes the second.
    changedTable[dqt + 6] ^= 1;  // one value of the luminance table
    JpegStream lyingLength = good;
    // The high byte of the length, which becomes at least 0xFF00, 65280.
    lyingLength[dqt + 2] = 0xFF;  // a segment past the end
    const std::vector<Case> cases{
        {"nothing", {}},
        {"not_a_jpeg", {'P', 'N', 'G', 0, 1, 2, 3, 4}},
        {"cut_before_its_tables", JpegStream(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(dqt + 3))},
        {"a_table_changed", changedTable},
        {"a_segment_past_the_end", lyingLength},
        {"start_and_end_only", {0xFF, 0xD8, 0xFF, 0xD9}},
    };
    for (const Case& c : cases) EXPECT_EQ(packQualityOfStream(c.stream), 0) << c.name;
}

}  // namespace
}  // namespace pivora
