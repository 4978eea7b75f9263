// The row-by-row reduction against the whole-picture reductions it stands in
// for, in its vector and its one-value-at-a-time arithmetic.
#include "imaging/fifth_reduction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/picture_scaling.h"
#include "tests/imaging/imaging_fixtures.h"

namespace pivora {
namespace {

using Arithmetic = FifthReduction::Arithmetic;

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
                const Picture expected = bpp == 24 ? testing::referenceBoxReduction(p) : mitchellReduceByFive(p);
                ASSERT_FALSE(expected.empty()) << size.name;
                for (const Arithmetic a : {Arithmetic::Vectors, Arithmetic::Plain}) {
                    const Picture r = reduceByFiveInRows(p, a);
                    const std::string what = std::string(size.name) + ", " + std::to_string(bpp) + " bits" +
                                             (edges ? ", edges" : ", noise") +
                                             (a == Arithmetic::Plain ? ", plain" : ", vectors");
                    ASSERT_EQ(r.width, size.width / 5) << what;
                    ASSERT_EQ(r.height, size.height / 5) << what;
                    EXPECT_EQ(bytesOf(r), bytesOf(expected)) << what;
                }
            }
        }
    }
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
    EXPECT_TRUE(reduceByFiveInRows(Picture{}).empty());
}

}  // namespace
}  // namespace pivora
