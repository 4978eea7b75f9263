#include "imaging/striped_jpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/builder/photo_pictures.h"
#include "bench/builder/striped_jpeg_runs.h"
#include "imaging/image_encoding.h"
#include "tests/imaging/imaging_fixtures.h"

namespace pivora {
namespace {

using testing::Bytes;

// How often the entropy-coded bytes hold a stuffed 0xFF.
int stuffedBytes(const Bytes& stream) {
    int count = 0;
    for (std::size_t i = 0; i + 1 < stream.size(); ++i) count += stream[i] == 0xFF && stream[i + 1] == 0x00;
    return count;
}

// Small pictures of a few MCU rows: 72 x 264 is 17 rows of MCUs, the last
// one half full, and 72 is no multiple of 16 either.
constexpr int kWidth = 72, kHeight = 264;

struct PictureCase {
    const char* name;
    Picture (*make)();
};

const PictureCase kPictures[] = {
    {"noise", [] { return testing::noisePicture(kWidth, kHeight, 24, 7); }},
    {"noise with alpha", [] { return testing::noisePicture(kWidth, kHeight, 32, 8); }},
    {"flat", [] { return testing::makePicture(kWidth, kHeight, 24, [](int, int, int c) -> std::uint8_t { return 40 + 60 * c; }); }},
    {"gradients", [] {
         return testing::makePicture(kWidth, kHeight, 24, [](int x, int y, int c) -> std::uint8_t {
             return static_cast<std::uint8_t>(c == 0 ? x * 255 / kWidth : c == 1 ? y * 255 / kHeight : (x + y) / 2);
         });
     }},
    // Every MCU row black or white and its colour changing from row to row, so
    // that every DC difference coded anew at a stripe's start is large and of
    // another size than the stripe's own.
    {"bands of MCU rows", [] {
         return testing::makePicture(kWidth, kHeight, 24, [](int x, int y, int c) -> std::uint8_t {
             const int band = y / 16;
             return static_cast<std::uint8_t>(band % 3 == 0 ? 0 : band % 3 == 1 ? 255 : (c == 2 ? 255 : x));
         });
     }},
    // Black and white pixels at random: the largest coefficients, the
    // longest codes, and so many one-bits that 0xFF bytes are frequent.
    {"black and white noise", [] {
         std::mt19937 random(11);
         return testing::makePicture(kWidth, kHeight, 24, [&random](int, int, int) -> std::uint8_t {
             return (random() & 1) != 0 ? 255 : 0;
         });
     }},
};

TEST(StripedJpeg, StripesStartOnMcuRowsAndCoverThePicture) {
    for (const int height : {16, 17, 264, 2160}) {
        for (const int stripes : {1, 2, 3, 7, 16}) {
            const int mcuRows = (height + 15) / 16;
            if (stripes > mcuRows) continue;
            EXPECT_EQ(stripeStartRow(height, stripes, 0), 0);
            EXPECT_EQ(stripeStartRow(height, stripes, stripes), height);
            for (int k = 1; k < stripes; ++k) {
                const int row = stripeStartRow(height, stripes, k);
                EXPECT_EQ(row % 16, 0) << height << " " << stripes << " " << k;
                EXPECT_GT(row, stripeStartRow(height, stripes, k - 1));
                EXPECT_LT(row, height);
            }
        }
    }
}

// The point of it all: for every picture, every pack quality step and every
// number of stripes, the joined stream is the one-thread stream.
TEST(StripedJpeg, EqualsTheOneThreadStreamByteForByte) {
    for (const PictureCase& c : kPictures) {
        const Picture picture = c.make();
        for (int quality = 1; quality <= 10; ++quality) {
            const std::optional<JpegStream> whole = encodeJpeg(picture, quality);
            ASSERT_TRUE(whole.has_value()) << c.name << " " << quality;
            for (const int stripes : {1, 2, 3, 7, 16}) {
                const std::optional<JpegStream> joined = encodeJpegInStripes(picture, quality, stripes);
                ASSERT_TRUE(joined.has_value()) << c.name << ", quality " << quality << ", " << stripes << " stripes";
                ASSERT_EQ(joined->size(), whole->size()) << c.name << ", quality " << quality << ", " << stripes;
                ASSERT_TRUE(*joined == *whole) << c.name << ", quality " << quality << ", " << stripes << " stripes";
            }
        }
    }
}

// The cases above do exercise what the join has to get right.
TEST(StripedJpeg, TheCasesHoldStuffedBytesAndLargeDcJumps) {
    const Picture bw = kPictures[5].make();
    EXPECT_GT(stuffedBytes(*encodeJpeg(bw, 10)), 100);
    EXPECT_GT(stuffedBytes(*encodeJpeg(bw, 5)), 10);
}

TEST(StripedJpeg, AnyNumberOfThreadsGivesTheSameStream) {
    const Picture picture = testing::noisePicture(kWidth, kHeight, 24, 3);
    const JpegStream whole = *encodeJpeg(picture, 7);
    for (const int threads : {1, 2, 3, 16}) {
        const std::optional<JpegStream> joined = encodeJpegInStripes(picture, 7, 7, threads);
        ASSERT_TRUE(joined.has_value()) << threads;
        EXPECT_TRUE(*joined == whole) << threads << " threads";
    }
}

// Pictures of one MCU row, of exactly whole MCU rows, and more stripes than rows.
TEST(StripedJpeg, AwkwardSizesAndStripeCounts) {
    struct Size {
        int width, height, stripes;
    };
    for (const Size s : {Size{1, 1, 4}, Size{16, 16, 2}, Size{17, 33, 3}, Size{5, 48, 3}, Size{300, 40, 100}}) {
        for (const int bits : {24, 32}) {
            const Picture picture = testing::noisePicture(s.width, s.height, bits, 5);
            for (const int quality : {1, 7, 10}) {
                const std::optional<JpegStream> joined = encodeJpegInStripes(picture, quality, s.stripes);
                ASSERT_TRUE(joined.has_value()) << s.width << " x " << s.height;
                EXPECT_TRUE(*joined == *encodeJpeg(picture, quality))
                    << s.width << " x " << s.height << " " << bits << " bits, quality " << quality;
            }
        }
    }
}

// Many small pictures of every size up to a few MCUs each way, with contents
// of the kinds above mixed at random, random qualities and stripe counts.
TEST(StripedJpeg, EqualsTheOneThreadStreamForRandomSizesAndContents) {
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        const int width = 1 + static_cast<int>(random() % 120), height = 1 + static_cast<int>(random() % 200);
        const int bits = (random() & 1) != 0 ? 24 : 32, kind = static_cast<int>(random() % 4);
        const Picture picture = testing::makePicture(width, height, bits, [&](int x, int y, int) -> std::uint8_t {
            switch (kind) {
                case 0: return static_cast<std::uint8_t>(random());
                case 1: return (random() & 1) != 0 ? 255 : 0;
                case 2: return (y / 16) % 2 != 0 ? 255 : 0;
                default: return static_cast<std::uint8_t>(x * 3 + y * 5 + static_cast<int>(random() % 7));
            }
        });
        const int quality = 1 + static_cast<int>(random() % 10), stripes = 1 + static_cast<int>(random() % 20);
        const std::optional<JpegStream> joined = encodeJpegInStripes(picture, quality, stripes);
        ASSERT_TRUE(joined.has_value()) << round;
        ASSERT_TRUE(*joined == *encodeJpeg(picture, quality))
            << width << " x " << height << ", " << bits << " bits, content " << kind << ", quality " << quality
            << ", " << stripes << " stripes";
    }
}

// Several pictures from one queue of stripes: each stream is its picture's
// one-thread stream, in the pictures' order, whoever joined it.
TEST(StripedJpeg, ManyPicturesFromOneQueueOfStripes) {
    std::vector<Picture> owned;
    owned.push_back(testing::noisePicture(kWidth, kHeight, 24, 21));
    owned.push_back(kPictures[4].make());
    owned.push_back(testing::noisePicture(40, 100, 32, 22));
    owned.push_back(kPictures[5].make());
    owned.push_back(testing::noisePicture(17, 9, 24, 23));
    const Picture none;
    std::vector<const Picture*> pictures;
    for (const Picture& p : owned) pictures.push_back(&p);
    pictures.insert(pictures.begin() + 2, &none);
    pictures.push_back(nullptr);
    for (const int quality : {2, 7, 10}) {
        for (const int stripes : {1, 4, 16}) {
            for (const int threads : {1, 3, 0}) {
                const std::vector<std::optional<JpegStream>> streams =
                    encodeJpegsInStripes(pictures, quality, stripes, threads);
                ASSERT_EQ(streams.size(), pictures.size());
                for (std::size_t i = 0; i < pictures.size(); ++i) {
                    const std::string which = "picture " + std::to_string(i) + ", quality " + std::to_string(quality) +
                                              ", " + std::to_string(stripes) + " stripes, " +
                                              std::to_string(threads) + " threads";
                    if (pictures[i] == nullptr || pictures[i]->empty()) {
                        EXPECT_FALSE(streams[i].has_value()) << which;
                        continue;
                    }
                    ASSERT_TRUE(streams[i].has_value()) << which;
                    EXPECT_TRUE(*streams[i] == *encodeJpeg(*pictures[i], quality)) << which;
                }
            }
        }
    }
    EXPECT_TRUE(encodeJpegsInStripes({}, 7, 4).empty());
}

TEST(StripedJpeg, RefusesWhatCannotBeEncoded) {
    EXPECT_FALSE(encodeJpegInStripes(Picture{}, 7, 4).has_value());
    Picture grey;  // 8 bits a pixel: no depth the encoder takes
    grey.width = grey.height = 32;
    grey.bitsPerPixel = 8;
    grey.pixels = std::make_unique<std::uint8_t[]>(32 * 32);
    EXPECT_FALSE(encodeJpeg(grey, 7).has_value());
    EXPECT_FALSE(encodeJpegInStripes(grey, 7, 2).has_value());
}

// A pack picture at its real size, at every quality step, cut as the build
// would cut it.
TEST(StripedJpeg, EqualsTheOneThreadStreamForAFullSizePhoto) {
    for (const bool alpha : {false, true}) {
        const Picture picture = makePhotoLikePicture(alpha ? 2 : 1, alpha);
        for (int quality = 1; quality <= 10; ++quality) {
            const int stripes = quality % 2 == 0 ? 16 : 7;
            const std::optional<JpegStream> joined = encodeJpegInStripes(picture, quality, stripes);
            ASSERT_TRUE(joined.has_value()) << quality;
            EXPECT_TRUE(*joined == *encodeJpeg(picture, quality)) << "quality " << quality << ", alpha " << alpha;
        }
    }
}

}  // namespace
}  // namespace pivora
