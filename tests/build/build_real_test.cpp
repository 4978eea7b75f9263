// Whole builds with the real encoders on full-size pictures.
#include <gtest/gtest.h>

#include "build/build_job.h"
#include "build/pack_reader.h"
#include "build_test_support.h"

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
        // A slot with alpha gets 32 bits per pixel and the others 24, so bpp below is 4 or 3, and
        // a fourth byte may be written only in the alpha slots.
        Picture p = allocatePicture(kPictureWidth, kPictureHeight, alpha ? 32 : 24);
        const int bpp = p.bytesPerPixel();
        for (int y = 0; y < p.height; ++y) {
            std::uint8_t* row = p.row(y);
            for (int x = 0; x < p.width; ++x) {
                // x stays below the width, so the quotient ends at 254 and fits the byte: at 3840
                // wide, column 1920 gives 127 and column 3839 gives 254.
                row[x * bpp + 0] = static_cast<std::uint8_t>(x * 255 / p.width);
                row[x * bpp + 1] = static_cast<std::uint8_t>(y * 255 / p.height);
                row[x * bpp + 2] = static_cast<std::uint8_t>(i * 16);
                // The left third is fully transparent and the rest opaque, with nothing between:
                // at 3840 wide, columns 0 to 1279 get 0.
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
    // The clock is fixed because the header carries the date; two builds on either side of
    // midnight would otherwise differ in their bytes.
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
    // Finding exactly these two names also proves that neither build left a working file beside
    // its result.
    EXPECT_EQ(folder.names(), (std::set<std::string>{"eight.tovi", "two.tovi"}));
}

}  // namespace
}  // namespace pivora
