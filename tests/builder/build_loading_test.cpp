// Builds whose pictures come in while the build runs (BuildOptions::loadPicture),
// as the command line's do: it decodes them on the build's threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "builder/build_job.h"
#include "tests/builder/build_test_support.h"

namespace pivora {
namespace {

using testing::LateArrivals;
using testing::fileBytes;
using testing::TemporaryFolder;
using testing::Told;
using testing::writeBytes;

BuildOptions realOptions() {
    BuildOptions options;
    options.clock = [] { return LocalDate{2025, 3, 7}; };
    return options;
}

// Pictures that come in late and out of order make the file that the same
// pictures make when they are all there from the start, for every number of
// threads, with the real encoders (which share the work out in other pieces)
// and with the caller's own.
TEST(LoadingBuild, PicturesComingInLateInARandomOrderMakeTheSameBytes) {
    TemporaryFolder folder;
    PackProject pack = testing::smallNoisePack();
    struct Case {
        const char* name;
        BuildOptions options;
        std::vector<int> threads;
        std::vector<unsigned> seeds;
    };
    const Case cases[] = {
        {"real encoders", realOptions(), {1, 2, 3, 5, 8, 15, 16, 32}, {1, 2, 3}},
        {"the caller's encoders", testing::fakeOptions(1), {1, 3, 16}, {4, 5}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testing::build(pack, folder / "reference.tovi", c.options).fileWritten) << c.name;
        const std::vector<std::uint8_t> reference = fileBytes(folder / "reference.tovi");
        for (const int threads : c.threads) {
            for (const unsigned seed : c.seeds) {
                LateArrivals arrivals(pack, std::min(threads, kSlotCount), seed);
                BuildOptions options = c.options;
                options.threads = threads;
                testing::expectLateBuildMakes(reference, pack, arrivals, options, folder / "late.tovi",
                                              std::string(c.name) + ", " + std::to_string(threads) + " threads, seed " +
                                                  std::to_string(seed));
            }
        }
    }
}

// With what the pictures cost to load, the dearest are asked for first and
// the file is still the same; and no more pictures are asked for ahead of
// the encoding than there are threads and the disk's (beside more than one;
// on one thread, each once the one before it is encoded).
TEST(LoadingBuild, TheDearestPicturesComeFirstAndNoMoreAreAskedForAheadThanThreads) {
    TemporaryFolder folder;
    PackProject pack = testing::smallNoisePack();
    const std::array<std::uint64_t, kSlotCount> cost{5, 9, 1, 7, 7, 3, 12, 0, 4, 8, 2, 6, 10, 11, 3, 9};
    const std::vector<int> dearestFirst{6, 13, 12, 1, 15, 9, 3, 4, 11, 0, 8, 5, 14, 10, 2, 7};
    for (const bool callers : {false, true}) {
        const BuildOptions base = callers ? testing::fakeOptions(1) : realOptions();
        ASSERT_TRUE(testing::build(pack, folder / "reference.tovi", base).fileWritten);
        const std::vector<std::uint8_t> reference = fileBytes(folder / "reference.tovi");
        for (const int threads : {1, 2, 4, 8, 15, 16}) {
            const std::string what = std::string(callers ? "the caller's encoders" : "real encoders") + ", " +
                                     std::to_string(threads) + " threads";
            std::mutex mutex;
            std::vector<int> asked;
            std::map<const std::uint8_t*, int> slotOfPixels;
            std::array<int, kSlotCount> streamsMade{};
            int encoded = 0, mostAhead = 0;
            BuildOptions options = base;
            options.threads = threads;
            options.loadCost = cost;
            options.loadPicture = [&](int slot, Picture& picture, Picture&) {
                picture = testing::copyOf(slotOf(pack, slot).picture);
                std::lock_guard lock(mutex);
                asked.push_back(slot);
                slotOfPixels[picture.pixels.get()] = slot;
                mostAhead = std::max(mostAhead, static_cast<int>(asked.size()) - encoded);
                return true;
            };
            // The caller's encoders tell when both streams of a picture are made.
            const auto counted = [&](PictureEncoder encode) {
                return [&, encode](const Picture& p, int q) {
                    std::optional<JpegStream> stream = encode(p, q);
                    std::lock_guard lock(mutex);
                    if (++streamsMade[slotIndex(slotOfPixels.at(p.pixels.get()))] == 2) ++encoded;
                    return stream;
                };
            };
            if (callers) {
                options.encodeLarge = counted(base.encodeLarge);
                options.encodeSmall = counted(base.encodeSmall);
            }
            const BuildResult result = testing::build(testing::withoutPictures(pack), folder / "dear.tovi", options);
            ASSERT_TRUE(result.fileWritten) << what;
            EXPECT_EQ(fileBytes(folder / "dear.tovi"), reference) << what;
            if (callers) {
                EXPECT_LE(mostAhead, threads == 1 ? 1 : std::min(threads + 1, kSlotCount)) << what;
            }
            // The first ones asked for at once come in any order.
            std::vector<int> inOrder = dearestFirst;
            const auto atOnce = static_cast<std::ptrdiff_t>(threads == 1 ? 1 : std::min(threads + 1, kSlotCount));
            std::sort(asked.begin(), asked.begin() + atOnce);
            std::sort(inOrder.begin(), inOrder.begin() + atOnce);
            if (threads == 1 || threads >= kSlotCount) {
                EXPECT_EQ(asked, inOrder) << what;
            }
            std::sort(asked.begin(), asked.end());
            std::vector<int> each(kSlotCount);
            std::iota(each.begin(), each.end(), 0);
            EXPECT_EQ(asked, each) << what << ": each asked for once";
        }
    }
}

// A picture whose streams are made lends its memory to a load still to
// start: the loader here writes each new picture into that memory where it
// is large enough, and the file is the same on any number of threads (so no
// memory is lent while it is still read). On one thread each load after the
// first is lent the picture before it; with all sixteen at once, none is.
TEST(LoadingBuild, LoadsTakeTheMemoryOfPicturesThatWentAndMakeTheSameBytes) {
    TemporaryFolder folder;
    PackProject pack = testing::smallNoisePack();
    ASSERT_TRUE(testing::build(pack, folder / "reference.tovi", realOptions()).fileWritten);
    const std::vector<std::uint8_t> reference = fileBytes(folder / "reference.tovi");
    for (const int threads : {1, 2, 4, 8, 16}) {
        const std::string what = std::to_string(threads) + " threads";
        std::mutex mutex;
        int lent = 0, taken = 0;
        BuildOptions options = realOptions();
        options.threads = threads;
        options.loadPicture = [&](int slot, Picture& picture, Picture& spare) {
            const Picture& given = slotOf(pack, slot).picture;
            const std::uint8_t* offered = spare.pixels.get();
            picture = allocatePicture(given.width, given.height, given.bitsPerPixel, 0, spare);
            std::memcpy(picture.pixels.get(), given.pixels.get(), given.byteCount());
            std::lock_guard lock(mutex);
            lent += offered != nullptr;
            taken += offered != nullptr && picture.pixels.get() == offered;
            return true;
        };
        const BuildResult result = testing::build(testing::withoutPictures(pack), folder / "lent.tovi", options);
        ASSERT_TRUE(result.fileWritten) << what;
        EXPECT_EQ(fileBytes(folder / "lent.tovi"), reference) << what;
        if (threads == 1) {
            EXPECT_EQ(lent, kSlotCount - 1) << what;
        }
        if (threads == 16) {
            EXPECT_EQ(lent, 0) << what;
        }
        // With room for fewer pictures than the slots, later loads wait for
        // a picture to go; most pictures here are of 24 bits, which fit in any.
        if (threads == 4 || threads == 8) {
            EXPECT_GT(taken, 0) << what << ": no load took a picture's memory";
        }
    }
}

// A picture that does not come (its loader gives false, throws, or gives
// true with no picture) makes no file: an earlier one stays, no step is told
// of, and every other picture is still asked for, once, so that the caller can
// name each bad one. A cancel confirmed while pictures come in stops the build
// before its first step.
TEST(LoadingBuild, APictureThatDoesNotComeOrACancelMakesNoFileAndTellsOfNoStep) {
    TemporaryFolder folder;
    PackProject pack = testing::smallNoisePack();
    struct Case {
        const char* name;
        std::set<int> failing, throwing, empty;
        int cancelAt;
    };
    const Case cases[] = {
        {"slot 4 cannot be read", {4}, {}, {}, -1},
        {"the first and the last cannot be read", {0, 15}, {}, {}, -1},
        {"the loader of slot 9 throws", {}, {9}, {}, -1},
        {"one fails, one throws", {2}, {11}, {}, -1},
        {"slot 6 is said to come but no picture does", {}, {}, {6}, -1},
        {"a cancel when slot 5 comes in", {}, {}, {}, 5},
        {"a cancel and a bad picture", {7}, {}, {}, 3},
    };
    const std::filesystem::path target = folder / "earlier.tovi";
    for (const Case& c : cases) {
        for (const int threads : {1, 4, 16}) {
            const std::string what = std::string(c.name) + ", " + std::to_string(threads) + " threads";
            writeBytes(target, "an earlier pack");
            LateArrivals arrivals(pack, std::min(threads, kSlotCount), 7);
            arrivals.failing = c.failing;
            arrivals.throwing = c.throwing;
            arrivals.empty = c.empty;
            arrivals.cancelAt = c.cancelAt;
            Told told;
            BuildOptions options = testing::loadingOptions(realOptions(), arrivals, told);
            options.threads = threads;
            const BuildResult result = testing::build(testing::withoutPictures(pack), target, options);

            std::array<bool, kSlotCount> missing{};
            for (const int s : c.failing) missing[slotIndex(s)] = true;
            for (const int s : c.throwing) missing[slotIndex(s)] = true;
            for (const int s : c.empty) missing[slotIndex(s)] = true;
            const bool anyMissing = !c.failing.empty() || !c.throwing.empty() || !c.empty.empty();
            EXPECT_EQ(result.failure, anyMissing ? BuildFailure::PictureMissing : BuildFailure::None) << what;
            EXPECT_EQ(result.pictureMissing, missing) << what;
            EXPECT_EQ(result.cancelled, c.cancelAt >= 0) << what;
            EXPECT_FALSE(result.fileWritten) << what;
            EXPECT_EQ(result.stepsDone, 0) << what;
            for (const EncodedSizes& s : result.sizes) EXPECT_EQ(s.largeSize + s.smallSize, 0u) << what;
            EXPECT_TRUE(told.steps.empty()) << what;
            EXPECT_EQ(arrivals.asked(), LateArrivals::eachOnce()) << what;
            EXPECT_EQ(fileBytes(target).size(), 15u) << what;
            EXPECT_EQ(folder.names(), (std::set<std::string>{"earlier.tovi"})) << what;
        }
    }
}

}  // namespace
}  // namespace pivora
