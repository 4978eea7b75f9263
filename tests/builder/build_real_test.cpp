// Whole builds with the real encoders on full-size pictures.
#include <gtest/gtest.h>

#include <atomic>

#include "builder/build_job.h"
#include "imaging/image_encoding.h"
#include "pack/pack_reader.h"
#include "tests/builder/build_test_support.h"

namespace pivora {
namespace {

using testing::readBytes;
using testing::TempFolder;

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

// Two and eight threads, so that encoders run side by side in both builds.
TEST(RealBuild, TwoAndEightThreadsWriteTheSameCompletePack) {
    TempFolder folder;
    const PackProject pack = gradientPack();
    BuildOptions options;
    options.clock = [] { return LocalDate{2025, 3, 7}; };

    options.threads = 2;
    const BuildResult two = runBuild(pack, folder / "two.tovi", options);
    ASSERT_TRUE(two.fileWritten);
    options.threads = 8;
    const BuildResult eight = runBuild(pack, folder / "eight.tovi", options);
    ASSERT_TRUE(eight.fileWritten);

    const auto bytes = readBytes(folder / "two.tovi");
    EXPECT_EQ(bytes, readBytes(folder / "eight.tovi"));
    EXPECT_EQ(two.sizes, eight.sizes);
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

// A cancel before step 3: the reduced streams that steps 1 and 2 made along
// with their full-size ones are never handed over (their steps never ran),
// and nothing is written.
TEST(RealBuild, ACancelDropsTheReducedStreamsOfStepsNotTaken) {
    TempFolder folder;
    const PackProject pack = gradientPack();
    std::atomic<bool> cancel{false};
    BuildOptions options;
    options.threads = 1;
    options.cancelRequested = &cancel;
    options.progress = [&](const BuildStep& step) {
        if (step.number == 2) cancel = true;
    };
    const BuildResult result = runBuild(pack, folder / "cancelled.tovi", options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.fileWritten);
    EXPECT_EQ(result.stepsDone, 2);
    for (int i = 0; i < kSlotCount; ++i) {
        EXPECT_EQ(result.sizes[i].smallSize, 0u) << i;
        EXPECT_EQ(result.sizes[i].largeSize > 0, i < 2) << i;
    }
    EXPECT_TRUE(folder.names().empty());
}

}  // namespace
}  // namespace pivora
