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

TEST(RealBuild, OneAndFourThreadsWriteTheSameCompletePack) {
    TempFolder folder;
    const PackProject pack = gradientPack();
    BuildOptions options;
    options.clock = [] { return LocalDate{2025, 3, 7}; };

    options.threads = 1;
    const BuildResult one = runBuild(pack, folder / "one.tovi", options);
    ASSERT_TRUE(one.fileWritten);
    options.threads = 4;
    const BuildResult four = runBuild(pack, folder / "four.tovi", options);
    ASSERT_TRUE(four.fileWritten);

    const auto bytes = readBytes(folder / "one.tovi");
    EXPECT_EQ(bytes, readBytes(folder / "four.tovi"));
    EXPECT_EQ(one.sizes, four.sizes);
    PackCheck check;
    ASSERT_EQ(checkPack(packSourceFromBytes(bytes), check), PackReadError::None);
    EXPECT_TRUE(check.complete) << (check.problems.empty() ? "" : check.problems.front());
    EXPECT_TRUE(check.notes.empty());
    EXPECT_EQ(check.header.sizes, one.sizes);
    for (int i = 0; i < kSlotCount; ++i) {
        EXPECT_EQ(check.small[i].width, 768);
        EXPECT_EQ(check.large[i].width, 3840);
        EXPECT_FALSE(one.largeFailed[i] || one.smallFailed[i]);
    }
    EXPECT_EQ(folder.names(), (std::set<std::string>{"four.tovi", "one.tovi"}));
}

}  // namespace
}  // namespace pivora
