// The row-by-row reduction against the whole-picture reductions it stands in
// for, in vectors of every width the processor has and one value at a time.
#include "imaging/fifth_reduction_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/fifth_reduction.h"
#include "tests/imaging/imaging_fixtures.h"

namespace pivora {
namespace {

using Arithmetic = FifthReduction::Arithmetic;

// The whole reduction as one band.
Picture reducedInRows(const Picture& source, Arithmetic arithmetic = widestVectorLanes()) {
    Picture out = allocatePicture(source.width / 5, source.height / 5, source.bitsPerPixel);
    if (!reduceBandByFive(source, out, 0, out.height, arithmetic)) return {};
    return out;
}

std::vector<std::uint8_t> bytesOf(const Picture& p) {
    return p.empty() ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(p.pixels.get(), p.pixels.get() + p.byteCount());
}

// Hard edges of 0 and 255: the filter's negative lobes overshoot, so sums
// fall below 0 and above 255 levels and must be clamped.
Picture edgePicture(int width, int height, int bitsPerPixel) {
    return testing::makePicture(width, height, bitsPerPixel, [](int x, int y, int c) -> std::uint8_t {
        return ((x / 3 + y / 4 + c) % 2) ? 255 : 0;
    });
}

struct SizeCase {
    const char* name;
    int width, height;
};

// Interior windows, borders on both sides, windows clipped at both ends at
// once, left-over columns and rows, widths that leave vector tails.
const SizeCase kSizes[] = {
    {"one block", 5, 5},          {"just below two blocks", 9, 9},   {"clipped both sides", 24, 23},
    {"first interior column", 33, 14}, {"odd everything", 97, 61},     {"wide and short", 203, 7},
    {"tall and narrow", 7, 203},  {"vector tail", 3845, 12},
};

TEST(FifthReduction, EqualsTheWholePictureReductionsAtAnySize) {
    for (const SizeCase& size : kSizes) {
        for (const int bpp : {24, 32}) {
            for (const bool edges : {false, true}) {
                const Picture p = edges ? edgePicture(size.width, size.height, bpp)
                                        : testing::noisePicture(size.width, size.height, bpp, 3);
                const Picture expected = bpp == 24 ? testing::referenceBoxReduction(p) : testing::mitchellFifthByStretch(p);
                ASSERT_FALSE(expected.empty()) << size.name;
                for (const Arithmetic a : testing::everyArithmetic()) {
                    const Picture r = reducedInRows(p, a);
                    const std::string what = std::string(size.name) + ", " + std::to_string(bpp) + " bits" +
                                             (edges ? ", edges" : ", noise") +
                                             ", " + testing::nameOf(a);
                    ASSERT_EQ(r.width, size.width / 5) << what;
                    ASSERT_EQ(r.height, size.height / 5) << what;
                    EXPECT_EQ(bytesOf(r), bytesOf(expected)) << what;
                }
            }
        }
    }
}

// Bands made separately, in any order, are the whole reduction: the band
// edges fall on every kind of row (the first ones, whose window is clipped at
// the top, interior ones, the last ones), down to bands of one row.
TEST(FifthReduction, BandsOfAnySplitMakeTheWholeReduction) {
    const struct {
        const char* name;
        int width, height, bands;
    } cases[] = {
        {"one band", 97, 61, 1},          {"two bands", 97, 61, 2},    {"bands of one row", 40, 33, 6},
        {"more bands than fit evenly", 203, 112, 7}, {"a pack picture's height", 64, 2160, 9},
        {"a pack picture's height, 15 bands", 64, 2160, 15},
    };
    for (const auto& c : cases) {
        for (const int bpp : {24, 32}) {
            const Picture p = testing::noisePicture(c.width, c.height, bpp, 11);
            for (const Arithmetic a : testing::everyArithmetic()) {
                const Picture whole = reducedInRows(p, a);
                ASSERT_FALSE(whole.empty()) << c.name;
                Picture banded = allocatePicture(whole.width, whole.height, bpp);
                // The last band first, so that no band leans on another's work.
                for (int b = c.bands - 1; b >= 0; --b) {
                    const int first = whole.height * b / c.bands, end = whole.height * (b + 1) / c.bands;
                    ASSERT_TRUE(reduceBandByFive(p, banded, first, end, a)) << c.name << ", band " << b;
                }
                EXPECT_EQ(bytesOf(banded), bytesOf(whole))
                    << c.name << ", " << bpp << " bits, " << testing::nameOf(a);
            }
        }
    }
}

TEST(FifthReduction, RefusesABandOutsideThePicture) {
    const Picture p = testing::noisePicture(40, 33, 32, 2);
    Picture out = allocatePicture(8, 6, 32);
    EXPECT_FALSE(reduceBandByFive(p, out, 3, 3));
    EXPECT_FALSE(reduceBandByFive(p, out, 4, 7));
    EXPECT_FALSE(reduceBandByFive(p, out, -1, 2));
    Picture wrongDepth = allocatePicture(8, 6, 24);
    EXPECT_FALSE(reduceBandByFive(p, wrongDepth, 0, 6));
    EXPECT_TRUE(reduceBandByFive(p, out, 5, 6));
}

// Rows come out as soon as their window is complete: a 32-bit row y once
// source row min(5y + 11, last) is in, a 24-bit row once its five rows are.
TEST(FifthReduction, HandsOutEachRowWhenItsSourceRowsHaveGoneIn) {
    for (const int bpp : {24, 32}) {
        const Picture p = testing::noisePicture(40, 33, bpp, 5);
        const auto reduction = FifthReduction::start(p.width, p.height, bpp);
        ASSERT_TRUE(reduction);
        std::vector<int> readyAfter;
        for (int r = 0; r < p.height; ++r) {
            reduction->addRow(p.row(r));
            while (reduction->takeRow()) readyAfter.push_back(r);
        }
        const std::vector<int> expected = bpp == 24 ? std::vector<int>{4, 9, 14, 19, 24, 29}
                                                    : std::vector<int>{11, 16, 21, 26, 31, 32};
        EXPECT_EQ(readyAfter, expected) << bpp;
    }
}

TEST(FifthReduction, RefusesWhatCannotBeReduced) {
    EXPECT_FALSE(FifthReduction::start(4, 100, 32));
    EXPECT_FALSE(FifthReduction::start(100, 4, 24));
    EXPECT_FALSE(FifthReduction::start(100, 100, 8));
    EXPECT_TRUE(reducedInRows(Picture{}).empty());
}

}  // namespace
}  // namespace pivora
