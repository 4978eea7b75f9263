#include "imaging/image_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "bench/builder/photo_pictures.h"
#include "codecs/picture_codec.h"
#include "imaging/flatten_rows.h"
#include "imaging/picture_scaling.h"
#include "tests/imaging/imaging_fixtures.h"

namespace pivora {
namespace {

using testing::Bytes;

// ---------------------------------------------------------------------------
// Flattening onto white

TEST(FlattenOnWhite, GivesTheStatedValues) {
    EXPECT_EQ(flattenOnWhite(100, 128), 177);
    EXPECT_EQ(flattenOnWhite(0, 0), 255);
    EXPECT_EQ(flattenOnWhite(200, 255), 200);
    EXPECT_EQ(flattenOnWhite(0, 255), 0);
    EXPECT_EQ(flattenOnWhite(0, 128), 127);
}

TEST(FlattenOnWhite, IsTheFloorOfTheBlendForEveryValueAndAlpha) {
    for (int v = 0; v < 256; ++v)
        for (int a = 0; a < 256; ++a)
            ASSERT_EQ(flattenOnWhite(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(a)),
                      (v * a + 255 * (255 - a)) / 255)
                << "v " << v << " a " << a;
}

// Every colour value with every alpha, through the row flattening the
// encoder uses, in each width of vectors the processor has (4, 8 or 16 pixels
// at a time; 259 columns leave three for the rest) and one value at a time.
TEST(FlattenOnWhite, TurnsA32BitPictureInto24BitsForEveryValueAndAlphaInEveryWay) {
    const Picture p = testing::makePicture(259, 256, 32, [](int x, int y, int c) -> std::uint8_t {
        const int v[4] = {x % 256, 255 - x % 256, x * 7 % 256, y};
        return static_cast<std::uint8_t>(v[c]);
    });
    for (const std::optional<VectorLanes> lanes : testing::everyArithmetic()) {
        const std::string way = testing::nameOf(lanes);
        const Picture flat = flattenOnWhite(p, lanes);
        ASSERT_EQ(flat.bitsPerPixel, 24) << way;
        ASSERT_EQ(flat.width, 259);
        ASSERT_EQ(flat.height, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 259; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int v = p.row(y)[4 * x + c], a = p.row(y)[4 * x + 3];
                    ASSERT_EQ(flat.row(y)[3 * x + c], (v * a + 255 * (255 - a)) / 255)
                        << x << ", " << y << ", " << c << ", " << way;
                }
    }
    EXPECT_TRUE(flattenOnWhite(testing::noisePicture(3, 2, 24, 1)).empty());
}

// ---------------------------------------------------------------------------
// Reduction to one fifth

Bytes bytesOf(const Picture& p) { return Bytes(p.pixels.get(), p.pixels.get() + p.byteCount()); }

TEST(ReducePicture24, IsTheRoundedMeanOfEachBlock) {
    const Picture p = testing::noisePicture(43, 27, 24, 7);  // leftover columns and rows are not used
    const Picture r = reducePicture(p);
    ASSERT_EQ(r.width, 8);
    ASSERT_EQ(r.height, 5);
    EXPECT_EQ(r.bitsPerPixel, 24);
    EXPECT_EQ(bytesOf(r), bytesOf(testing::referenceBoxReduction(p)));
}

TEST(ReducePicture24, RoundsASumOf12Down_And13Up) {
    // Blue block sum 12 (mean 0.48), green 13 (0.52), red 25 * 255 - 12.
    const Picture p = testing::makePicture(5, 5, 24, [](int x, int y, int c) -> std::uint8_t {
        const int i = 5 * y + x;
        if (c == 0) return i < 12 ? 1 : 0;
        if (c == 1) return i < 13 ? 1 : 0;
        return i < 12 ? 254 : 255;
    });
    const Picture r = reducePicture(p);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.row(0)[0], 0);
    EXPECT_EQ(r.row(0)[1], 1);
    EXPECT_EQ(r.row(0)[2], 255);  // 6363 / 25 = 254.52
}

TEST(ReducePicture, KeepsAUniformColourUniformAtBothDepths) {
    for (const int bpp : {24, 32}) {
        const Picture p = testing::makePicture(60, 35, bpp, [](int, int, int c) { return std::uint8_t(37 + 61 * c); });
        const Picture r = reducePicture(p);
        ASSERT_EQ(r.width, 12);
        ASSERT_EQ(r.height, 7);
        ASSERT_EQ(r.bitsPerPixel, bpp);
        for (std::size_t i = 0; i < r.byteCount(); ++i)
            ASSERT_EQ(r.pixels[i], 37 + 61 * static_cast<int>(i % (bpp / 8))) << "byte " << i << ", " << bpp << " bits";
    }
}

TEST(ReducePicture, RefusesPicturesSmallerThanOneBlock) {
    EXPECT_TRUE(reducePicture(testing::noisePicture(4, 100, 24, 1)).empty());
    EXPECT_TRUE(reducePicture(testing::noisePicture(100, 4, 32, 1)).empty());
    EXPECT_TRUE(reducePicture(Picture{}).empty());
}

// The Mitchell reduction written out in double precision the direct way.
// It also reports whether any value came within 1e-7 of a half-way point,
// where double rounding and the exact value may part ways.
struct ReferenceMitchell {
    Picture picture;
    bool nearTie = false;
};

ReferenceMitchell referenceMitchell(const Picture& p, int width, int height, bool fifth) {
    ReferenceMitchell r;
    const int channels = p.bytesPerPixel();
    std::vector<std::vector<int>> across(static_cast<std::size_t>(p.height) * channels);  // [y * channels + c][x]
    for (int y = 0; y < p.height; ++y)
        for (int c = 0; c < channels; ++c) {
            std::vector<int> line(p.width);
            for (int x = 0; x < p.width; ++x) line[x] = p.row(y)[x * channels + c];
            across[y * channels + c] = testing::referenceMitchellLine(line, width, double(width) / p.width, fifth, &r.nearTie);
        }
    r.picture = allocatePicture(width, height, p.bitsPerPixel);
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < channels; ++c) {
            std::vector<int> line(p.height);
            for (int y = 0; y < p.height; ++y) line[y] = across[y * channels + c][x];
            const std::vector<int> down = testing::referenceMitchellLine(line, height, double(height) / p.height, fifth, &r.nearTie);
            for (int y = 0; y < height; ++y) r.picture.row(y)[x * channels + c] = static_cast<std::uint8_t>(down[y]);
        }
    return r;
}

TEST(ReducePicture32, AgreesWithTheDirectDoubleComputation) {
    const Picture p = testing::noisePicture(65, 40, 32, 11);
    const ReferenceMitchell expected = referenceMitchell(p, 13, 8, true);
    ASSERT_FALSE(expected.nearTie) << "choose another seed: the double reference meets a half-way value";
    const Picture r = reducePicture(p);
    ASSERT_EQ(r.width, 13);
    ASSERT_EQ(r.height, 8);
    ASSERT_EQ(r.bitsPerPixel, 32);
    EXPECT_EQ(bytesOf(r), bytesOf(expected.picture));
}

// Column 0 is centred on source column 2 and its window, c - 10 .. c + 10,
// is clipped to columns 0 .. 12; its weights are renormalised over those.
TEST(ReducePicture32, OutputColumnZeroDrawsOnSourceColumnsZeroToTwelveOnly) {
    auto picture = [](int beyond) {
        return testing::makePicture(40, 5, 32, [=](int x, int, int c) -> std::uint8_t {
            if (x > 12) return static_cast<std::uint8_t>(beyond);
            return static_cast<std::uint8_t>(c == 3 ? 255 - 9 * x : 17 * x + c);
        });
    };
    const Picture dark = reducePicture(picture(0)), bright = reducePicture(picture(255));
    ASSERT_FALSE(dark.empty());
    for (int c = 0; c < 4; ++c) {
        double sum = 0, weights = 0;
        for (int j = 0; j <= 12; ++j) {
            const double w = 0.2 * testing::mitchellKernel(0.2 * (2 - j));
            sum += w * (c == 3 ? 255 - 9 * j : 17 * j + c);
            weights += w;
        }
        const int expected = std::clamp(static_cast<int>(sum / weights + 0.5), 0, 255);
        EXPECT_EQ(dark.row(0)[c], expected) << "channel " << c;
        EXPECT_EQ(bright.row(0)[c], expected) << "channel " << c;
    }
    // Column 1 (centre 7) does reach column 13.
    EXPECT_NE(dark.row(0)[4], bright.row(0)[4]);
}

// On a base of 100, the offsets +13, -15, +5 at the centre and its next two
// columns add 2000 * 13 - 1841 * 15 + 1448 * 5 = 5625 = 11250 / 2: exactly
// half a level. The reduction rounds that half up.
TEST(ReducePicture32, RoundsAnExactHalfUp) {
    const Picture p = testing::makePicture(40, 5, 32, [](int x, int, int) -> std::uint8_t {
        return x == 12 ? 113 : x == 13 ? 85 : x == 14 ? 105 : 100;
    });
    const Picture r = reducePicture(p);
    ASSERT_FALSE(r.empty());
    for (int c = 0; c < 4; ++c) EXPECT_EQ(r.row(0)[2 * 4 + c], 101) << "channel " << c;
}

// In a 16-pixel row, output 1 (centre 7) weighs all sixteen columns, 11360 in
// all; over a base of 3 the offsets -1, -2, 0, +2, +3 at columns 4..8 add
// 5680, so the value is exactly 3.5. A float quotient alone gives 3.49999..
TEST(ReducePicture32, RoundsAnExactHalfUpWhereAFloatQuotientFallsShort) {
    const Picture p = testing::makePicture(16, 5, 32, [](int x, int, int) -> std::uint8_t {
        return x == 4 ? 2 : x == 5 ? 1 : x == 7 ? 5 : x == 8 ? 6 : 3;
    });
    const Picture r = reducePicture(p);
    ASSERT_EQ(r.width, 3);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(r.row(0)[4 + c], 4) << "channel " << c;
}

// ---------------------------------------------------------------------------
// JPEG streams

TEST(JpegQuality, IsTenTimesTheStepClamped) {
    const std::pair<int, int> cases[] = {{-3, 0}, {0, 0}, {1, 10}, {2, 20}, {7, 70}, {10, 100}, {11, 100}};
    for (const auto& [step, quality] : cases) EXPECT_EQ(libjpegQuality(step), quality) << "step " << step;
}

// The first value of the luminance table is libjpeg's base value 16 scaled
// for the quality: 80 at quality 10, 10 at quality 70, 1 at quality 100.
TEST(JpegStreams, CarryTheQualityAndTheFrameKindOfEachStep) {
    const Picture p = testing::noisePicture(40, 24, 24, 3);
    for (int step = 1; step <= 10; ++step) {
        const std::optional<JpegStream> s = encodeJpeg(p, step);
        ASSERT_TRUE(s) << "step " << step;
        const testing::JpegLayout layout = testing::scanJpeg(*s);
        ASSERT_TRUE(layout.wellFormed) << "step " << step;
        EXPECT_EQ(layout.width, 40);
        EXPECT_EQ(layout.height, 24);
        ASSERT_EQ(layout.tables.size(), 2u) << "step " << step;
        const bool extended = step <= 2;
        EXPECT_EQ(layout.frameMarker, extended ? 0xC1 : 0xC0) << "step " << step;
        // Values above 255 need 16-bit tables: both at step 1, luminance only at step 2 (121 * 2.5).
        EXPECT_EQ(layout.tablePrecisions[0], extended ? 1 : 0) << "step " << step;
        EXPECT_EQ(layout.tablePrecisions[1], step == 1 ? 1 : 0) << "step " << step;
        const int quality = 10 * step;
        const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
        EXPECT_EQ(layout.tables[0][0], std::max(1, (16 * scale + 50) / 100)) << "step " << step;
    }
}

TEST(JpegStreams, EqualThePlainCopyingEncoderByteForByte) {
    struct Case {
        const char* name;
        Picture picture;
        int step;
    };
    Case cases[] = {
        {"small 24-bit", testing::noisePicture(97, 61, 24, 5), 7},
        {"small 32-bit", testing::noisePicture(97, 61, 32, 6), 7},
        {"one pixel", testing::noisePicture(1, 1, 24, 7), 3},
        {"stream far beyond the first guess", testing::noisePicture(300, 200, 24, 8), 10},
        {"16-bit tables", testing::noisePicture(64, 33, 32, 9), 1},
    };
    for (const Case& c : cases) {
        const Picture flat = c.picture.bitsPerPixel == 32 ? flattenOnWhite(c.picture) : testing::copyOf(c.picture);
        const std::optional<JpegStream> s = encodeJpeg(c.picture, c.step);
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(*s, testing::referenceEncode(flat, c.step)) << c.name;
    }
}

TEST(JpegStreams, RefuseWhatCannotBeEncoded) {
    EXPECT_FALSE(encodeJpeg(Picture{}, 7));
    Picture odd = testing::noisePicture(8, 8, 24, 1);
    odd.bitsPerPixel = 16;
    EXPECT_FALSE(encodeJpeg(odd, 7));
    // Wider than a JPEG frame can be: libjpeg's own error, turned into no stream.
    EXPECT_FALSE(encodeJpeg(testing::makePicture(70000, 1, 24, [](int, int, int) { return std::uint8_t{9}; }), 7));
    // Too small to reduce: no reduced stream, while the full-size one is fine.
    const Picture tiny = testing::noisePicture(4, 4, 32, 2);
    EXPECT_FALSE(encodeSmall(tiny, 7));
    EXPECT_TRUE(encodeLarge(tiny, 7));
}

// Sizes whose reduction leaves columns and rows over, whose windows are
// clipped on both sides, and qualities that grow the buffers or give SOF1.
TEST(JpegStreams, OnePassEqualsTheSeparateEncodersAtAwkwardSizes) {
    const struct {
        const char* name;
        Picture picture;
        int quality;
    } cases[] = {
        {"24-bit, rows and columns over", testing::noisePicture(97, 61, 24, 5), 7},
        {"32-bit, rows and columns over", testing::noisePicture(97, 61, 32, 6), 7},
        {"32-bit, clipped both sides", testing::noisePicture(23, 24, 32, 2), 1},
        {"32-bit, beyond the first guess", testing::noisePicture(300, 200, 32, 8), 10},
    };
    for (const auto& c : cases) {
        const PackStreams both = encodeLargeAndSmall(c.picture, c.quality);
        ASSERT_TRUE(both.large && both.small) << c.name;
        EXPECT_EQ(both.large, encodeLarge(c.picture, c.quality)) << c.name;
        EXPECT_EQ(both.small, encodeSmall(c.picture, c.quality)) << c.name;
    }
    // Too small to reduce, or not asked: the full-size stream alone.
    const Picture tiny = testing::noisePicture(4, 9, 32, 1);
    const PackStreams alone = encodeLargeAndSmall(tiny, 7);
    EXPECT_EQ(alone.large, encodeLarge(tiny, 7));
    EXPECT_FALSE(alone.small);
    EXPECT_FALSE(encodeLargeAndSmall(testing::noisePicture(40, 40, 24, 1), 7, false).small);
    EXPECT_FALSE(encodeLargeAndSmall(Picture{}, 7).large);
}

TEST(JpegStreams, AreTheSameOnManyThreadsAtOnce) {
    const Picture p = testing::noisePicture(320, 180, 32, 4);
    const std::optional<JpegStream> alone = encodeSmall(p, 7), aloneLarge = encodeLarge(p, 7);
    ASSERT_TRUE(alone && aloneLarge);
    std::vector<std::optional<JpegStream>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = i % 2 ? encodeSmall(p, 7) : encodeLarge(p, 7); });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], i % 2 ? alone : aloneLarge) << i;
}

// ---------------------------------------------------------------------------
// Full-size pictures: few of them, each encoded once or twice.

class FullSizeStreams : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        photo24 = new Picture(makePhotoLikePicture(5, false));
        photo32 = new Picture(makePhotoLikePicture(6, true));
    }
    static void TearDownTestSuite() {
        delete photo24;
        delete photo32;
    }
    static Picture* photo24;
    static Picture* photo32;
};
Picture* FullSizeStreams::photo24 = nullptr;
Picture* FullSizeStreams::photo32 = nullptr;

TEST_F(FullSizeStreams, LargeAndSmallEqualTheCopyingWayByteForByte) {
    for (const Picture* p : {photo24, photo32}) {
        const int bpp = p->bitsPerPixel;
        // Large: a flattened (or plain) copy of the whole picture, encoded.
        const Picture flat = bpp == 32 ? flattenOnWhite(*p) : testing::copyOf(*p);
        const std::optional<JpegStream> large = encodeLarge(*p, 7);
        ASSERT_TRUE(large) << bpp;
        EXPECT_EQ(*large, testing::referenceEncode(flat, 7)) << bpp;
        const testing::JpegLayout largeLayout = testing::scanJpeg(*large);
        EXPECT_TRUE(largeLayout.wellFormed);
        EXPECT_EQ(largeLayout.width, 3840);
        EXPECT_EQ(largeLayout.height, 2160);

        // Small: an exact copy, reduced, flattened whole, encoded.
        const Picture copy = testing::copyOf(*p);
        const Picture reduced = bpp == 32 ? testing::mitchellFifthByStretch(copy) : testing::referenceBoxReduction(copy);
        const Picture reducedFlat = bpp == 32 ? flattenOnWhite(reduced) : testing::copyOf(reduced);
        const std::optional<JpegStream> small = encodeSmall(*p, 7);
        ASSERT_TRUE(small) << bpp;
        EXPECT_EQ(*small, testing::referenceEncode(reducedFlat, 7)) << bpp;
        const testing::JpegLayout smallLayout = testing::scanJpeg(*small);
        EXPECT_TRUE(smallLayout.wellFormed);
        EXPECT_EQ(smallLayout.width, 768);
        EXPECT_EQ(smallLayout.height, 432);
    }
}

// The one-pass encoder against the two separate ones.
TEST_F(FullSizeStreams, OnePassGivesBothStreamsOfTheSeparateEncoders) {
    for (const Picture* p : {photo24, photo32}) {
        const PackStreams both = encodeLargeAndSmall(*p, 7);
        ASSERT_TRUE(both.large && both.small) << p->bitsPerPixel;
        EXPECT_EQ(*both.large, encodeLarge(*p, 7)) << p->bitsPerPixel;
        EXPECT_EQ(*both.small, encodeSmall(*p, 7)) << p->bitsPerPixel;
    }
}

TEST_F(FullSizeStreams, OpaqueAlphaGivesTheSameLargeStreamButAnotherReduction) {
    const Picture opaque = testing::withOpaqueAlpha(*photo24);
    EXPECT_EQ(encodeLarge(opaque, 5), encodeLarge(*photo24, 5));
    EXPECT_NE(encodeSmall(opaque, 5), encodeSmall(*photo24, 5));  // Mitchell against area averaging
}

TEST(FullSizeTransparency, EncodesAsPureWhiteInBothSizes) {
    Picture clear = allocatePicture(3840, 2160, 32);
    ASSERT_FALSE(clear.empty());
    for (std::size_t i = 0; i < clear.byteCount(); ++i)  // colours of all sorts, alpha 0 everywhere
        clear.pixels[i] = i % 4 == 3 ? 0 : static_cast<std::uint8_t>(i * 37 >> 3);
    for (const bool small : {false, true}) {
        const std::optional<JpegStream> s = small ? encodeSmall(clear, 7) : encodeLarge(clear, 7);
        ASSERT_TRUE(s);
        const DecodedPicture d = decodePictureBytes(*s, std::nullopt);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.picture.width, small ? 768 : 3840);
        for (std::size_t i = 0; i < d.picture.byteCount(); ++i)
            ASSERT_EQ(d.picture.pixels[i], 255) << (small ? "small" : "large") << " byte " << i;
    }
}

}  // namespace
}  // namespace pivora
