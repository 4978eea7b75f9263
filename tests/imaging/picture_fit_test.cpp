// The fit of a frame into a picture of another size: held against PIL's
// Lanczos resampling of the same frame (an implementation of its own), and
// the same bytes for any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>

#include "imaging/picture_fit.h"
#include "tests/support/files.h"

namespace pivora {
namespace {

// Smooth gradients, fine noise and hard edges, so that a filter of the wrong
// shape, width or centre shows.
Picture photoLike(int width, int height, int bitsPerPixel, unsigned seed) {
    Picture p = allocatePicture(width, height, bitsPerPixel);
    unsigned state = seed;
    const auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 27);  // 0 .. 31
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = p.row(y);
        for (int x = 0; x < width; ++x, row += p.bytesPerPixel()) {
            const bool square = ((x / 37) + (y / 23)) % 2 == 0;
            row[0] = static_cast<std::uint8_t>(std::clamp(x * 200 / width + noise(), 0, 255));
            row[1] = static_cast<std::uint8_t>(std::clamp(y * 200 / height + noise(), 0, 255));
            row[2] = static_cast<std::uint8_t>(square ? 230 : 20);
            if (bitsPerPixel == 32) row[3] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
        }
    }
    return p;
}

struct Compared {
    int maxDifference = 0;
    double overOne = 0;  // the share of samples more than 1 apart
};

Compared compare(const Picture& ours, const testing::Bytes& rgb) {
    Compared c;
    std::size_t over = 0, samples = 0;
    for (int y = 0; y < ours.height; ++y) {
        const std::uint8_t* p = ours.row(y);
        for (int x = 0; x < ours.width; ++x, p += 3) {
            const std::size_t at = (static_cast<std::size_t>(y) * ours.width + x) * 3;
            for (int ch = 0; ch < 3; ++ch) {
                const int d = std::abs(p[2 - ch] - rgb[at + ch]);  // ours are blue first
                c.maxDifference = std::max(c.maxDifference, d);
                over += d > 1;
                ++samples;
            }
        }
    }
    c.overOne = static_cast<double>(over) / samples;
    return c;
}

// PIL's answer for the frame, through tests/imaging/fit_reference.py.
testing::Bytes pilFit(const Picture& source, const FitFrame& f, Size size, const testing::TemporaryFolder& folder) {
    testing::Bytes rgb(static_cast<std::size_t>(source.width) * source.height * 3);
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* p = source.row(y);
        for (int x = 0; x < source.width; ++x, p += 3) {
            const std::size_t at = (static_cast<std::size_t>(y) * source.width + x) * 3;
            rgb[at] = p[2];
            rgb[at + 1] = p[1];
            rgb[at + 2] = p[0];
        }
    }
    testing::writeBytes(folder / "source.rgb", rgb);
    const char* sourceDir = std::getenv("PIVORA_SOURCE_DIR");
    const std::string script = std::string(sourceDir ? sourceDir : ".") + "/tests/imaging/fit_reference.py";
    char frame[256];
    std::snprintf(frame, sizeof frame, "%d %d %.17g %.17g %.17g %.17g %d %d", source.width, source.height, f.x, f.y,
                  f.x + f.width, f.y + f.height, size.width, size.height);
    // Debian's own Python, which sees Debian's python3-pil; another python3
    // earlier in PATH would not.
    const std::string command = "/usr/bin/python3 '" + script + "' '" + (folder / "source.rgb").string() + "' " + frame + " '" +
                                (folder / "fitted.rgb").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return testing::fileBytes(folder / "fitted.rgb");
}

struct ReferenceCase {
    const char* name;
    Size source;
    FitFrame frame;  // width 0: the centred 16:9 frame
    Size out;
};

class FitAgainstPil : public ::testing::TestWithParam<ReferenceCase> {};

// PIL computes in fixed point, we in floats, both rounding the horizontal
// pass to 8 bits: they agree within 2 everywhere and within 1 almost
// everywhere. A wrong centre, filter width or edge rule is off by tens.
TEST_P(FitAgainstPil, AgreesWithinTwoLevels) {
    const ReferenceCase& c = GetParam();
    const Picture source = photoLike(c.source.width, c.source.height, 24, 7);
    const FitFrame frame = c.frame.width > 0 ? c.frame : centredFrame(c.source, {16, 9});
    const Picture ours = fitPicture(source, frame, c.out, 1);
    ASSERT_FALSE(ours.empty());
    testing::TemporaryFolder folder;
    const testing::Bytes reference = pilFit(source, frame, c.out, folder);
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(c.out.width) * c.out.height * 3);
    const Compared compared = compare(ours, reference);
    EXPECT_LE(compared.maxDifference, 2);
    EXPECT_LT(compared.overOne, 0.002);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FitAgainstPil,
    ::testing::Values(ReferenceCase{"CentredCropReduced", {1200, 900}, {}, {384, 216}},
                      ReferenceCase{"FrameInsideReduced", {1000, 700}, {101.5, 47.25, 640, 360}, {480, 270}},
                      ReferenceCase{"SmallFrameEnlarged", {400, 300}, {10, 20, 160, 90}, {384, 216}},
                      ReferenceCase{"FrameOnTheFarCorner", {700, 500}, {380, 320, 320, 180}, {256, 144}},
                      ReferenceCase{"TallPictureCentred", {300, 800}, {}, {320, 180}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fit, AnyNumberOfThreadsGivesTheSameBytes) {
    const Picture source = photoLike(900, 700, 32, 3);
    const FitFrame frame = {33.5, 61, 800, 450};
    const Picture one = fitPicture(source, frame, {427, 240}, 1);
    ASSERT_FALSE(one.empty());
    for (const int threads : {2, 5, 16}) {
        const Picture many = fitPicture(source, frame, {427, 240}, threads);
        ASSERT_FALSE(many.empty());
        EXPECT_EQ(0, std::memcmp(one.pixels.get(), many.pixels.get(), one.byteCount())) << threads << " threads";
    }
}

// The filters run on 16- or 32-byte vectors as the processor allows; both
// sum the same products in the same order.
TEST(Fit, EveryVectorWidthGivesTheSameBytes) {
    if (!processorHasLanes(VectorLanes::Bytes32)) GTEST_SKIP() << "this processor has 16-byte vectors alone";
    struct Row {
        const char* name;
        int bits;
        Size source, out;
        FitFrame frame;
    };
    const Row rows[] = {{"24 bits reduced", 24, {1001, 603}, {431, 242}, {13.25, 7.5, 960, 540}},
                        {"32 bits reduced", 32, {777, 555}, {333, 187}, {0, 0, 777, 437.0625}},
                        {"24 bits enlarged", 24, {203, 151}, {517, 291}, {3, 5, 192, 108}}};
    for (const Row& row : rows) {
        const Picture source = photoLike(row.source.width, row.source.height, row.bits, 11);
        Picture narrow = allocatePicture(row.out.width, row.out.height, 24);
        Picture wide = allocatePicture(row.out.width, row.out.height, 24);
        ASSERT_TRUE(fitInto(source, row.frame, narrow.pixels.get(), narrow.stride(), row.out.width, row.out.height, 1,
                            VectorLanes::Bytes16));
        ASSERT_TRUE(fitInto(source, row.frame, wide.pixels.get(), wide.stride(), row.out.width, row.out.height, 1));
        EXPECT_EQ(0, std::memcmp(narrow.pixels.get(), wide.pixels.get(), narrow.byteCount())) << row.name;
    }
}

// A 32-bit picture is laid onto white before it is filtered: the same as
// fitting the 24-bit picture of its colours on white, but for the rounding
// of the colours on white to whole numbers first (within 2).
TEST(Fit, AlphaIsLaidOntoWhiteFirst) {
    const Picture rgba = photoLike(320, 200, 32, 5);
    Picture onWhite = allocatePicture(320, 200, 24);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t* p = rgba.row(y) + x * 4;
            for (int c = 0; c < 3; ++c)
                onWhite.row(y)[x * 3 + c] = static_cast<std::uint8_t>(std::lround(p[c] * p[3] / 255.0 + 255 - p[3]));
        }
    }
    const FitFrame frame = centredFrame({320, 200}, {16, 9});
    const Picture a = fitPicture(rgba, frame, {160, 90}), b = fitPicture(onWhite, frame, {160, 90});
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    for (std::size_t i = 0; i < a.byteCount(); ++i) ASSERT_LE(std::abs(a.pixels[i] - b.pixels[i]), 2) << i;
}

TEST(Fit, PadKeepsTheShapeBetweenBarsOfTheColour) {
    const Picture square = photoLike(300, 300, 24, 9);
    const Picture padded = padPicture(square, {320, 180}, {10, 200, 30});
    ASSERT_FALSE(padded.empty());
    // 180 x 180 in the middle, bars of 70 on either side.
    const Picture inner = fitPicture(square, {0, 0, 300, 300}, {180, 180});
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t* p = padded.row(y) + x * 3;
            if (x < 70 || x >= 250) {
                ASSERT_EQ(p[0], 30);
                ASSERT_EQ(p[1], 200);
                ASSERT_EQ(p[2], 10) << x << ", " << y;
            } else {
                ASSERT_EQ(0, std::memcmp(p, inner.row(y) + (x - 70) * 3, 3)) << x << ", " << y;
            }
        }
    }
}

TEST(Fit, FramesOutsideThePictureAreRefused) {
    const Picture source = photoLike(160, 90, 24, 1);
    struct Row {
        const char* name;
        FitFrame frame;
        bool inside;
    };
    const Row rows[] = {{"whole", {0, 0, 160, 90}, true},
                        {"left of it", {-1, 0, 160, 90}, false},
                        {"past the right edge", {1, 0, 160, 90}, false},
                        {"past the bottom", {0, 0.5, 16, 90}, false},
                        {"empty", {0, 0, 0, 0}, false}};
    for (const Row& row : rows) {
        EXPECT_EQ(frameInside(row.frame, {160, 90}), row.inside) << row.name;
        EXPECT_EQ(!fitPicture(source, row.frame, {32, 18}).empty(), row.inside) << row.name;
    }
}

TEST(Fit, CentredFrameIsTheLargestOfTheShape) {
    EXPECT_EQ(centredFrame({4000, 3000}, {16, 9}), (FitFrame{0, 375, 4000, 2250}));
    EXPECT_EQ(centredFrame({3840, 2160}, {16, 9}), (FitFrame{0, 0, 3840, 2160}));
    const FitFrame wide = centredFrame({6000, 2000}, {16, 9});
    EXPECT_NEAR(wide.width, 2000 * 16 / 9.0, 1e-9);
    EXPECT_NEAR(wide.x, (6000 - wide.width) / 2, 1e-9);
    EXPECT_EQ(wide.y, 0);
    EXPECT_EQ(wide.height, 2000);
}

// The moving frame's preview: a reduced copy within its bounds, of the same shape.
TEST(Fit, ReducedCopyKeepsTheShapeWithinItsBounds) {
    const Picture source = photoLike(1200, 800, 24, 2);
    const Picture copy = reducedCopy(source, {300, 300});
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.width, 300);
    EXPECT_EQ(copy.height, 200);
    const Picture small = photoLike(100, 60, 24, 2);
    const Picture same = reducedCopy(small, {300, 300});
    EXPECT_EQ(same.width, 100);
    EXPECT_EQ(same.height, 60);
}

}  // namespace
}  // namespace pivora
