// Whole builds with the real encoders on full-size pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "builder/build_job.h"
#include "imaging/image_encoding.h"
#include "pack/pack_reader.h"
#include "tests/builder/build_test_support.h"

namespace pivora {
namespace {

using testing::fileBytes;
using testing::TemporaryFolder;

// Gradients compress quickly; slots 0 and 9 carry transparency.
PackProject gradientPack() {
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"Gradients", u"Test", 7);
    for (int i = 0; i < kSlotCount; ++i) {
        const bool alpha = i == 0 || i == 9;
        Picture p = allocatePicture(kPictureWidth, kPictureHeight, alpha ? 32 : 24);
        const int bpp = p.bytesPerPixel();
        for (int y = 0; y < p.height; ++y) {
            std::uint8_t* row = p.row(y);
            for (int x = 0; x < p.width; ++x) {
                row[x * bpp + 0] = static_cast<std::uint8_t>(x * 255 / p.width);
                row[x * bpp + 1] = static_cast<std::uint8_t>(y * 255 / p.height);
                row[x * bpp + 2] = static_cast<std::uint8_t>(i * 16);
                if (alpha) row[x * bpp + 3] = static_cast<std::uint8_t>(x < p.width / 3 ? 0 : 255);
            }
        }
        fillSlot(pack, i, std::move(p), commentFromFileName(u"gradient.png"));
    }
    return pack;
}

// Two and eight threads, so that encoders run side by side in both builds,
// and the other ways of sharing out the work.
TEST(RealBuild, TwoAndEightThreadsWriteTheSameCompletePack) {
    TemporaryFolder folder;
    const PackProject pack = gradientPack();
    BuildOptions options;
    options.clock = [] { return LocalDate{2025, 3, 7}; };

    options.threads = 2;
    const BuildResult two = testing::build(pack, folder / "two.tovi", options);
    ASSERT_TRUE(two.fileWritten);
    options.threads = 8;
    const BuildResult eight = testing::build(pack, folder / "eight.tovi", options);
    ASSERT_TRUE(eight.fileWritten);

    const auto bytes = fileBytes(folder / "two.tovi");
    EXPECT_EQ(bytes, fileBytes(folder / "eight.tovi"));
    EXPECT_EQ(two.sizes, eight.sizes);
    // One thread makes every reduced stream in the pass of its full-size one;
    // sixteen make none that way, compress every full-size stream in stripes
    // and share every reduction out in bands; three do a little of both.
    for (const int threads : {1, 3, 16}) {
        options.threads = threads;
        const std::filesystem::path other = folder / "other.tovi";
        ASSERT_TRUE(testing::build(pack, other, options).fileWritten) << threads;
        EXPECT_EQ(fileBytes(other), bytes) << threads << " threads";
        std::filesystem::remove(other);
    }
    PackCheck check;
    ASSERT_EQ(checkPack(packSourceFromBytes(bytes), check), PackReadError::None);
    EXPECT_TRUE(check.complete) << (check.problems.empty() ? "" : check.problems.front());
    EXPECT_TRUE(check.notes.empty());
    EXPECT_EQ(check.header.sizes, two.sizes);
    for (int i = 0; i < kSlotCount; ++i) {
        EXPECT_EQ(check.small[i].width, 768);
        EXPECT_EQ(check.large[i].width, 3840);
        EXPECT_FALSE(two.largeFailed[i] || two.smallFailed[i]);
    }
    // The reduced streams, made in the same pass as the full-size ones, are
    // those of the separate encoders; so are the full-size ones.
    for (const int i : {0, 1}) {
        const std::optional<JpegStream> small = encodeSmall(pack.slots[i].picture, 7);
        const std::optional<JpegStream> large = encodeLarge(pack.slots[i].picture, 7);
        ASSERT_TRUE(small && large);
        const auto at = [&](const StreamCheck& s) {
            return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(s.offset),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(s.offset + s.length));
        };
        EXPECT_EQ(at(check.small[i]), *small) << i;
        EXPECT_EQ(at(check.large[i]), *large) << i;
    }
    EXPECT_EQ(folder.names(), (std::set<std::string>{"eight.tovi", "two.tovi"}));
}

// Full-size pictures that come in late, in a random order, while fifteen
// threads decode and encode (the command line's build on a machine of fifteen
// cores), make the same file as when they are all there from the start.
TEST(RealBuild, FullSizePicturesComingInLateMakeTheSameBytes) {
    TemporaryFolder folder;
    PackProject pack = gradientPack();
    BuildOptions options;
    options.clock = [] { return LocalDate{2025, 3, 7}; };
    options.threads = 4;
    ASSERT_TRUE(testing::build(pack, folder / "reference.tovi", options).fileWritten);
    const std::vector<std::uint8_t> reference = fileBytes(folder / "reference.tovi");
    options.threads = 15;
    // Built with once: the pictures are handed over, not copied.
    testing::LateArrivals arrivals(pack, 15, 6, true);
    testing::expectLateBuildMakes(reference, pack, arrivals, options, folder / "late.tovi", "15 threads");
}

TEST(RealBuild, StepsAreAnnouncedInOrderAndWorkAheadOfACancelCountsForNothing) {
    TemporaryFolder folder;
    // The order of the steps with the real encoders, which hand out their work in other pieces.
    const PackProject pack = testing::smallNoisePack();
    BuildOptions plain;
    plain.threads = 1;
    const BuildResult reference = testing::build(pack, folder / "one.tovi", plain);
    ASSERT_TRUE(reference.fileWritten);
    for (const int threads : {1, 2, 5, 16}) {
        for (const int cancelAt : {0, 3, 20, 40}) {
            const std::string what = std::to_string(threads) + " threads, cancel at " + std::to_string(cancelAt);
            std::atomic<bool> cancel{false};
            std::mutex mutex;
            std::vector<int> steps;
            BuildOptions options;
            options.threads = threads;
            options.cancelRequested = &cancel;
            options.progress = [&](const BuildStep& step) {
                std::lock_guard lock(mutex);
                steps.push_back(step.number);
                if (step.number == cancelAt) cancel = true;
            };
            const BuildResult result = testing::build(pack, folder / "built.tovi", options);
            const int last = cancelAt == 0 ? kBuildStepCount : cancelAt;
            std::vector<int> expected(static_cast<std::size_t>(last));
            std::iota(expected.begin(), expected.end(), 1);
            EXPECT_EQ(steps, expected) << what;
            EXPECT_EQ(result.stepsDone, last) << what;
            EXPECT_EQ(result.cancelled, cancelAt != 0) << what;
            for (int i = 0; i < kSlotCount; ++i) {
                const EncodedSizes want = reference.sizes[slotIndex(i)];
                const EncodedSizes got = result.sizes[slotIndex(i)];
                EXPECT_EQ(got.largeSize, 1 + i <= last ? want.largeSize : 0u) << what << ", slot " << i;
                EXPECT_EQ(got.smallSize, 1 + kSlotCount + i <= last ? want.smallSize : 0u) << what << ", slot " << i;
            }
            if (cancelAt == 0) {
                EXPECT_EQ(fileBytes(folder / "built.tovi"), fileBytes(folder / "one.tovi")) << what;
            }
        }
    }
}

// A cancel before step 3: the reduced streams that steps 1 and 2 made along
// with their full-size ones are never handed over (their steps never ran),
// and nothing is written.
TEST(RealBuild, ACancelDropsTheReducedStreamsOfStepsNotTaken) {
    TemporaryFolder folder;
    const PackProject pack = gradientPack();
    std::atomic<bool> cancel{false};
    BuildOptions options;
    options.threads = 1;
    options.cancelRequested = &cancel;
    options.progress = [&](const BuildStep& step) {
        if (step.number == 2) cancel = true;
    };
    const BuildResult result = testing::build(pack, folder / "cancelled.tovi", options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.fileWritten);
    EXPECT_EQ(result.stepsDone, 2);
    for (int i = 0; i < kSlotCount; ++i) {
        EXPECT_EQ(result.sizes[i].smallSize, 0u) << i;
        EXPECT_EQ(result.sizes[i].largeSize > 0, i < 2) << i;
    }
    EXPECT_TRUE(folder.names().empty());
}

// On sixteen threads every reduction goes before the full-size streams,
// which come in slot order; those of slots 0 to 3, made of noise, are each
// more than the file writes before it syncs, so the file often syncs slot 0's
// while the next ones are still being encoded. Whenever a sync comes (then,
// or only the final one), a sync that fails fails the build; so does a
// failed write of a stream, which is placed before the header block's step
// and fails the build at that step. The earlier pack stays.
TEST(RealBuild, AFailedStreamWriteOrSyncFailsTheBuildWhateverTheTiming) {
    TemporaryFolder folder;
    PackProject pack = gradientPack();
    std::uint32_t state = 12345;
    for (int slot = 0; slot < 4; ++slot) {
        Picture& noisy = slotOf(pack, slot).picture;
        for (std::size_t i = 0; i < noisy.byteCount(); ++i) {
            state = state * 1664525u + 1013904223u;
            noisy.pixels[i] = static_cast<std::uint8_t>(state >> 24);
        }
    }
    for (const bool syncs : {true, false}) {
        SCOPED_TRACE(syncs ? "every sync fails" : "the stream writes fail");
        testing::writeBytes(folder / "pack.tovi", "old");
        BuildOptions options;
        options.threads = 16;
        std::atomic<int> syncCount{0};
        options.makeOutput = [&] {
            return std::make_unique<testing::FaultyFile>(testing::Faults{.syncFails = syncs, .streamsFail = !syncs},
                                                         nullptr, &syncCount);
        };
        const BuildResult result = testing::build(pack, folder / "pack.tovi", options);
        EXPECT_EQ(result.failure, BuildFailure::CannotWrite);
        EXPECT_FALSE(result.fileWritten);
        if (syncs) {
            EXPECT_GE(syncCount.load(), 1);
        } else {
            EXPECT_EQ(result.stepsDone, kEncodeStepCount + 1);
        }
        EXPECT_EQ(fileBytes(folder / "pack.tovi"), std::vector<std::uint8_t>({'o', 'l', 'd'}));
        EXPECT_EQ(folder.names(), std::set<std::string>{"pack.tovi"});
    }
}

}  // namespace
}  // namespace pivora
