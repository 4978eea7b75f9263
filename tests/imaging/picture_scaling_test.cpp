#include "imaging/picture_scaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "imaging/flatten_rows.h"
#include "imaging/image_encoding.h"
#include "tests/imaging/imaging_fixtures.h"

namespace pivora {
namespace {

using testing::Bytes;

Bytes bytesOf(const Picture& p) { return Bytes(p.pixels.get(), p.pixels.get() + p.byteCount()); }

// What the preview shows of a stretched picture: its colours, a 32-bit one
// flattened onto white as the build flattens it.
Picture shownOnWhite(const Picture& stretched) {
    return stretched.bitsPerPixel == 32 ? flattenOnWhite(stretched) : testing::copyOf(stretched);
}

// Area averaging written out in whole numbers without any shortcut: output
// pixel (x, y) covers [x * inW, (x + 1) * inW) x [y * inH, (y + 1) * inH) in
// units where source pixel (i, j) covers [i * outW, (i + 1) * outW) x
// [j * outH, (j + 1) * outH); the mean over the covered area, rounded half up.
Picture referenceArea(const Picture& p, int width, int height) {
    auto overlap = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
        return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
    };
    return testing::makePicture(width, height, 24, [&](int x, int y, int c) {
        std::int64_t sum = 0, area = 0;
        // Only the source pixels that can overlap; the others add nothing.
        const int j0 = static_cast<int>(std::int64_t(y) * p.height / height);
        const int j1 = static_cast<int>(std::min<std::int64_t>(p.height - 1, std::int64_t(y + 1) * p.height / height));
        const int i0 = static_cast<int>(std::int64_t(x) * p.width / width);
        const int i1 = static_cast<int>(std::min<std::int64_t>(p.width - 1, std::int64_t(x + 1) * p.width / width));
        for (int j = j0; j <= j1; ++j) {
            const std::int64_t wy = overlap(std::int64_t(y) * p.height, std::int64_t(y + 1) * p.height,
                                            std::int64_t(j) * height, std::int64_t(j + 1) * height);
            for (int i = i0; i <= i1; ++i) {
                const std::int64_t wx = overlap(std::int64_t(x) * p.width, std::int64_t(x + 1) * p.width,
                                                std::int64_t(i) * width, std::int64_t(i + 1) * width);
                sum += wx * wy * p.row(j)[3 * i + c];
                area += wx * wy;
            }
        }
        return static_cast<std::uint8_t>((2 * sum + area) / (2 * area));
    });
}

struct AreaCase {
    const char* name;
    int inW, inH, outW, outH;
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

class AreaStretch : public ::testing::TestWithParam<AreaCase> {};

TEST_P(AreaStretch, IsTheCoverageWeightedMeanExactly) {
    const AreaCase& c = GetParam();
    const Picture p = testing::noisePicture(c.inW, c.inH, 24, static_cast<unsigned>(c.inW * 31 + c.outW));
    const Picture s = stretchPicture(p, c.outW, c.outH);
    ASSERT_EQ(s.width, c.outW);
    ASSERT_EQ(s.height, c.outH);
    ASSERT_EQ(s.bitsPerPixel, 24);
    EXPECT_EQ(bytesOf(s), bytesOf(referenceArea(p, c.outW, c.outH)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, AreaStretch,
                         ::testing::Values(AreaCase{"reduce_uneven", 37, 23, 10, 7},
                                           AreaCase{"enlarge", 5, 3, 13, 8}, AreaCase{"same_size", 7, 5, 7, 5},
                                           AreaCase{"one_pixel_to_many", 1, 1, 4, 3},
                                           AreaCase{"wider_but_lower", 6, 20, 11, 3},
                                           AreaCase{"fifth", 40, 25, 8, 5},
                                           AreaCase{"very_tall_to_two_rows", 3, 600, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// 41 x 2 to 3 x 1: output 0 covers 41 x 2 = 82 units, thirteen source
// pixels of 3 units and one of 2 in each row. Row 0 at 4 and row 1 at 3
// make a mean of exactly 3.5, which a float quotient alone puts just below.
TEST(AreaStretchHalf, RoundsAnExactHalfUp) {
    const Picture p = testing::makePicture(41, 2, 24, [](int x, int y, int) -> std::uint8_t {
        return y == 0 && x <= 13 ? 4 : 3;
    });
    const Picture s = stretchPicture(p, 3, 1);
    ASSERT_FALSE(s.empty());
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s.row(0)[c], 4) << "channel " << c;
}

// 300 whole rows under each output row: their bytes summed, 300 * 250,
// are more than a 16-bit sum holds (16 pixels: rows long enough for the
// sixteen-byte steps).
TEST(AreaStretchTall, SumsManyWholeRowsWithoutOverflow) {
    const Picture p = testing::makePicture(16, 600, 24, [](int x, int y, int c) {
        return std::uint8_t(250 + c + (x + y) % 3);
    });
    const Picture s = stretchPicture(p, 6, 2);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(bytesOf(s), bytesOf(referenceArea(p, 6, 2)));
}

// 32771 rows (a prime) to 3: 32771 coverage units down under each output
// row, beyond what 16-bit coverages hold, so the column sums are taken in
// floats rather than whole numbers, and the 16-bit sums of whole rows are
// split at 257 rows.
TEST(AreaStretchTall, StaysWithinOneLevelWhenTheCoveragesDownPass16Bits) {
    const Picture p = testing::noisePicture(16, 32771, 24, 5);
    const Picture s = stretchPicture(p, 5, 3);
    const Picture r = referenceArea(p, 5, 3);
    ASSERT_EQ(s.byteCount(), r.byteCount());
    for (std::size_t i = 0; i < s.byteCount(); ++i) ASSERT_LE(std::abs(s.pixels[i] - r.pixels[i]), 1) << "byte " << i;
}

// 400 x 300 to 397 x 293 puts 400 * 300 = 120000 units under each output
// pixel, beyond what float sums hold exactly; a value may then round the
// other way only right at a half-way point.
TEST(AreaStretchLarge, StaysWithinOneLevelOfTheExactMean) {
    const Picture p = testing::noisePicture(400, 300, 24, 21);
    const Picture s = stretchPicture(p, 397, 293);
    const Picture r = referenceArea(p, 397, 293);
    ASSERT_EQ(s.byteCount(), r.byteCount());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < s.byteCount(); ++i) {
        ASSERT_LE(std::abs(s.pixels[i] - r.pixels[i]), 1) << "byte " << i;
        differ += s.pixels[i] != r.pixels[i];
    }
    EXPECT_LT(differ, s.byteCount() / 1000);
}

TEST(StretchAtOneFifth, AgreesWithTheReductionAtBothDepths) {
    for (const int bpp : {24, 32}) {
        const Picture p = testing::noisePicture(65, 40, bpp, 3);
        EXPECT_EQ(bytesOf(stretchPicture(p, 13, 8)), bytesOf(reducePicture(p))) << bpp << " bits";
    }
}

// ---------------------------------------------------------------------------
// Mitchell stretch (32 bits)

// One direction: scale s = m / n; the kernel is widened by 1 / s when
// reducing and keeps support 2 when enlarging.
std::vector<int> mitchellLine(const std::vector<int>& line, int m) {
    return testing::referenceMitchellLine(line, m, double(m) / static_cast<double>(line.size()), false);
}

Picture referenceMitchell(const Picture& p, int width, int height) {
    std::vector<std::vector<int>> across(static_cast<std::size_t>(p.height) * 4);
    for (int y = 0; y < p.height; ++y)
        for (int c = 0; c < 4; ++c) {
            std::vector<int> line(p.width);
            for (int x = 0; x < p.width; ++x) line[x] = p.row(y)[4 * x + c];
            across[4 * y + c] = mitchellLine(line, width);
        }
    Picture r = allocatePicture(width, height, 32);
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c) {
            std::vector<int> line(p.height);
            for (int y = 0; y < p.height; ++y) line[y] = across[4 * y + c][x];
            const std::vector<int> down = mitchellLine(line, height);
            for (int y = 0; y < height; ++y) r.row(y)[4 * x + c] = static_cast<std::uint8_t>(down[y]);
        }
    return r;
}

struct MitchellCase {
    const char* name;
    int inW, inH, outW, outH;
};

void PrintTo(const MitchellCase& c, std::ostream* os) { *os << c.name; }

class MitchellStretch : public ::testing::TestWithParam<MitchellCase> {};

// float against double: equal up to a level where a value sits on a half
// (at scale 1 the weights are 16/18 and 1/18 and halves are common); a
// rounding bias would put about half the values off.
TEST_P(MitchellStretch, FollowsTheFilterInEachDirectionWithItsOwnScale) {
    const MitchellCase& c = GetParam();
    const Picture p = testing::noisePicture(c.inW, c.inH, 32, static_cast<unsigned>(c.inH * 7 + c.outH));
    const Picture s = stretchPicture(p, c.outW, c.outH);
    ASSERT_EQ(s.width, c.outW);
    ASSERT_EQ(s.height, c.outH);
    ASSERT_EQ(s.bitsPerPixel, 32);
    const Picture r = referenceMitchell(p, c.outW, c.outH);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < s.byteCount(); ++i) {
        ASSERT_LE(std::abs(s.pixels[i] - r.pixels[i]), 1) << "byte " << i;
        differ += s.pixels[i] != r.pixels[i];
    }
    EXPECT_LE(differ, s.byteCount() / 10);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MitchellStretch,
                         ::testing::Values(MitchellCase{"reduce", 97, 61, 40, 23},
                                           MitchellCase{"enlarge", 9, 7, 20, 15},
                                           MitchellCase{"narrower_and_taller", 30, 10, 12, 25},
                                           MitchellCase{"same_size", 16, 9, 16, 9},
                                           MitchellCase{"to_one_pixel", 12, 12, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stretch, KeepsAUniformColourUniformAtAnySize) {
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {17, 9}, {40, 30}, {101, 7}};
    for (const int bpp : {24, 32}) {
        const Picture p = testing::makePicture(23, 13, bpp, [](int, int, int c) { return std::uint8_t(200 - 50 * c); });
        for (const auto& [w, h] : sizes) {
            const Picture s = stretchPicture(p, w, h);
            ASSERT_FALSE(s.empty());
            for (std::size_t i = 0; i < s.byteCount(); ++i)
                ASSERT_EQ(s.pixels[i], 200 - 50 * static_cast<int>(i % (bpp / 8)))
                    << bpp << " bits to " << w << " x " << h << ", byte " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Into a caller's rows

TEST(StretchInto, WritesBlueGreenRedRowsAtTheStrideAndNothingElse) {
    for (const int bpp : {24, 32}) {
        const Picture p = testing::noisePicture(50, 30, bpp, 9);
        const Picture whole = shownOnWhite(stretchPicture(p, 21, 11));
        ASSERT_FALSE(whole.empty());
        constexpr std::size_t kStride = 21 * 3 + 5;
        Bytes canvas(kStride * 11 + 7, 0xAB);
        ASSERT_TRUE(stretchInto(p, canvas.data(), kStride, 21, 11));
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 21; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(canvas[kStride * y + 3 * x + c], whole.row(y)[3 * x + c]) << bpp << " bits, " << x << ", " << y;
            for (std::size_t k = 21 * 3; k < kStride; ++k) ASSERT_EQ(canvas[kStride * y + k], 0xAB) << "row gap";
        }
        for (std::size_t k = kStride * 11; k < canvas.size(); ++k) ASSERT_EQ(canvas[k], 0xAB) << "after the rows";
    }
}

// The preview of a transparent picture at the reduced size is the very
// picture the reduced stream is encoded from: the reduction flattened onto
// white.
TEST(StretchInto, ShowsATransparentPictureAtOneFifthAsTheReducedStreamHoldsIt) {
    const Picture p = testing::noisePicture(3840 / 48, 2160 / 48, 32, 17);
    const int width = p.width / kReductionFactor, height = p.height / kReductionFactor;
    const Picture held = flattenOnWhite(reducePicture(p));
    ASSERT_FALSE(held.empty());
    Bytes canvas(static_cast<std::size_t>(width) * 3 * height);
    ASSERT_TRUE(stretchInto(p, canvas.data(), static_cast<std::size_t>(width) * 3, width, height, 0));
    EXPECT_EQ(canvas, bytesOf(held));
}
TEST(StretchInto, DrawsNothingForSizesBelowOneOrAnEmptyPicture) {
    const Picture p = testing::noisePicture(8, 8, 24, 1);
    Bytes canvas(300, 0xAB);
    EXPECT_FALSE(stretchInto(p, canvas.data(), 30, 0, 5));
    EXPECT_FALSE(stretchInto(p, canvas.data(), 30, 5, -1));
    EXPECT_FALSE(stretchInto(Picture{}, canvas.data(), 30, 5, 5));
    EXPECT_EQ(canvas, Bytes(300, 0xAB));
    EXPECT_TRUE(stretchPicture(p, 0, 3).empty());
}

// The preview's case: the canvas is covered to its last row and column; a
// transparent picture shows over white, as the pack holds it, never the
// colours under its transparent parts nor what the canvas held.
TEST(StretchInto, CoversA1020By573CanvasFromAFullSizePictureFlattenedOnWhite) {
    struct Case {
        const char* name;
        int bitsPerPixel, alpha;
    };
    const Case cases[] = {{"opaque_24_bits", 24, 255}, {"opaque_32_bits", 32, 255}, {"half_transparent", 32, 128},
                          {"fully_transparent", 32, 0}};
    for (const Case& c : cases) {
        Picture p = allocatePicture(3840, 2160, c.bitsPerPixel);
        ASSERT_FALSE(p.empty());
        for (std::size_t i = 0; i < p.byteCount(); i += p.bytesPerPixel()) {
            for (int k = 0; k < 3; ++k) p.pixels[i + k] = static_cast<std::uint8_t>(10 * (k + 1));
            if (c.bitsPerPixel == 32) p.pixels[i + 3] = static_cast<std::uint8_t>(c.alpha);
        }
        Bytes canvas(1020 * 573 * 3, 0xAB);
        ASSERT_TRUE(stretchInto(p, canvas.data(), 1020 * 3, 1020, 573, 0));
        for (std::size_t i = 0; i < canvas.size(); ++i) {
            const auto colour = static_cast<std::uint8_t>(10 * (1 + static_cast<int>(i % 3)));
            ASSERT_EQ(canvas[i], flattenOnWhite(colour, static_cast<std::uint8_t>(c.alpha))) << c.name << ", byte " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// On several threads

struct BandCase {
    const char* name;
    int inW, inH, outW, outH;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class StretchIntoBands : public ::testing::TestWithParam<BandCase> {};

// Every band of output rows is computed on its own: the canvas, gaps between
// rows included, is the same on any number of threads as on one, and there
// the colour bytes of the whole-picture stretch (flattened onto white).
TEST_P(StretchIntoBands, GivesTheBytesOfOneThreadOnAnyNumberOfThreads) {
    const BandCase& c = GetParam();
    for (const int bpp : {24, 32}) {
        SCOPED_TRACE(std::to_string(bpp) + " bits");
        const Picture p = testing::noisePicture(c.inW, c.inH, bpp, static_cast<unsigned>(c.inW * 13 + c.outH + bpp));
        const std::size_t stride = static_cast<std::size_t>(c.outW) * 3 + 5;
        const auto stretched = [&](int threads) {
            Bytes canvas(stride * c.outH, 0xAB);
            EXPECT_TRUE(stretchInto(p, canvas.data(), stride, c.outW, c.outH, threads)) << threads << " threads";
            return canvas;
        };
        const Picture whole = shownOnWhite(stretchPicture(p, c.outW, c.outH));
        ASSERT_FALSE(whole.empty());
        Bytes colours(stride * c.outH, 0xAB);
        for (int y = 0; y < c.outH; ++y)
            for (int x = 0; x < c.outW; ++x)
                for (int k = 0; k < 3; ++k) colours[stride * y + 3 * x + k] = whole.row(y)[3 * x + k];
        const Bytes one = stretched(1);
        ASSERT_EQ(one, colours) << "one thread";
        for (const int threads : {2, 3, 7, 0})
            EXPECT_EQ(stretched(threads), one) << threads << " threads (0: one per core)";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StretchIntoBands,
    ::testing::Values(BandCase{"reduce_to_odd_height", 97, 61, 40, 23},
                      BandCase{"preview_scale", 768, 432, 332, 187},  // the scale of 3840 x 2160 to 1660 x 933
                      BandCase{"enlarge", 9, 7, 20, 15}, BandCase{"near_same_size", 101, 57, 99, 55},
                      BandCase{"one_fifth", 65, 40, 13, 8}, BandCase{"one_row", 50, 30, 21, 1},
                      BandCase{"fewer_rows_than_threads", 40, 30, 17, 5},
                      BandCase{"source_narrower_than_four", 3, 50, 7, 13},
                      BandCase{"source_lower_than_four", 30, 2, 11, 9},
                      BandCase{"wide_and_low", 40, 20, 129, 3}, BandCase{"tall_and_narrow", 17, 200, 6, 77},
                      BandCase{"one_pixel", 12, 12, 1, 1},
                      BandCase{"coverages_down_past_16_bits", 16, 32771, 5, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pivora
