// A project opened into the pack being edited and saved back: pictures that
// were moved or changed size leave their slots empty, named together, and
// nothing else is lost.
#include <gtest/gtest.h>

#include "codecs/source_picture.h"
#include "project/project_loading.h"
#include "tests/support/files.h"
#include "tests/support/picture_files.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;

TEST(ProjectLoading, MovedOrResizedPicturesAreNamedTogetherAndNothingElseIsLost) {
    testing::TemporaryFolder folder;
    testing::writeBytes(folder / "right.png", testing::uniformPng(kPictureWidth, kPictureHeight, 10, 20, 30));
    testing::writeBytes(folder / "small.png", testing::uniformPng(1920, 1080, 10, 20, 30));
    Project project;
    project.title = u"T";
    project.quality = 4;
    project.date = LocalDate{2022, 1, 2};
    for (int i = 0; i < kSlotCount; ++i) {
        project.slots[slotIndex(i)] = {ProjectSlotKind::Picture, folder / "right.png", -1, u"c" + std::u16string(1, u'a' + i)};
    }
    project.slots[3].file = folder / "moved.png";
    project.slots[7].file = folder / "small.png";
    project.slots[9] = ProjectSlot{};
    project.slots[11] = {ProjectSlotKind::PackSlot, folder / "gone.tovi", 2, u"from a pack"};

    const LoadedProject loaded = loadProject(project);
    EXPECT_EQ(loaded.failedSlots, (std::vector<int>{3, 7, 11}));
    ASSERT_EQ(loaded.problems.size(), 3u);
    EXPECT_NE(loaded.problems[0].find("slot 4: " + (folder / "moved.png").string()), std::string::npos) << loaded.problems[0];
    EXPECT_NE(loaded.problems[1].find("1920 × 1080, a picture must be 3840 × 2160"), std::string::npos) << loaded.problems[1];
    EXPECT_NE(loaded.problems[2].find("slot 12: slot 3 of " + (folder / "gone.tovi").string() + ": cannot open"),
              std::string::npos)
        << loaded.problems[2];
    for (int i = 0; i < kSlotCount; ++i) {
        const ImageSlot& slot = slotOf(loaded.pack, i);
        const bool fails = i == 3 || i == 7 || i == 9 || i == 11;
        EXPECT_EQ(slot.filled, !fails) << i;
        EXPECT_EQ(slot.comment, project.slots[slotIndex(i)].comment.value_or(u"")) << i;
    }
    EXPECT_EQ(loaded.pack.date, project.date);
    EXPECT_EQ(loaded.pack.quality, 4);
    // Saved again, the project is the one that was opened.
    EXPECT_EQ(projectOfPack(loaded.pack), project);
}

// A picture of another size with a fit is fitted again as the project says,
// and saved back with its fit; without one it is refused as before.
TEST(ProjectLoading, FittedPicturesAreFittedAgainAndKeepTheirFit) {
    testing::TemporaryFolder folder;
    testing::PngFixture gradient;
    gradient.width = 1280;
    gradient.height = 960;
    for (int y = 0; y < gradient.height; ++y)
        for (int x = 0; x < gradient.width; ++x)
            for (int v : {x / 5, y / 4, (x + y) / 9}) gradient.rows.push_back(static_cast<std::uint8_t>(v));
    testing::writeBytes(folder / "gradient.png", testing::writePng(gradient));
    testing::writeBytes(folder / "right.png", testing::uniformPng(kPictureWidth, kPictureHeight, 10, 20, 30));
    const FitFrame frame{100, 50, 1024, 576};
    const PictureFit framed{PictureFit::Kind::Frame, frame, {}};
    const PictureFit padded{PictureFit::Kind::Pad, {}, {200, 100, 0}};
    Project project;
    project.title = u"T";
    for (int i = 0; i < kSlotCount; ++i)
        project.slots[slotIndex(i)] = {ProjectSlotKind::Picture, folder / "right.png", -1, u"c", std::nullopt};
    project.slots[0] = {ProjectSlotKind::Picture, folder / "gradient.png", -1, u"framed", framed};
    project.slots[1] = {ProjectSlotKind::Picture, folder / "gradient.png", -1, u"padded", padded};
    project.slots[2] = {ProjectSlotKind::Picture, folder / "gradient.png", -1, u"outside",
                        PictureFit{PictureFit::Kind::Frame, {400, 50, 1024, 576}, {}}};
    project.slots[3] = {ProjectSlotKind::Picture, folder / "gradient.png", -1, u"no fit", std::nullopt};
    project.slots[4] = {ProjectSlotKind::Picture, folder / "gradient.png", -1, u"centred",
                        PictureFit{PictureFit::Kind::Crop, {}, {}}};
    project.slots[5] = {ProjectSlotKind::Picture, folder / "gone.png", -1, u"centred, not there",
                        PictureFit{PictureFit::Kind::Crop, {}, {}}};

    const LoadedProject loaded = loadProject(project);
    EXPECT_EQ(loaded.failedSlots, (std::vector<int>{2, 3, 5}));
    ASSERT_EQ(loaded.problems.size(), 3u);
    EXPECT_NE(loaded.problems[0].find("reaches outside the picture, which is 1280 × 960"), std::string::npos)
        << loaded.problems[0];
    EXPECT_NE(loaded.problems[1].find("1280 × 960, a picture must be 3840 × 2160"), std::string::npos)
        << loaded.problems[1];

    const Picture source = decodeSourcePicture(folder / "gradient.png").picture;
    const auto sameBytes = [](const Picture& a, const Picture& b) {
        return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
               std::equal(a.pixels.get(), a.pixels.get() + a.stride() * std::size_t(a.height), b.pixels.get());
    };
    const FitFrame centred = centredFrame({1280, 960}, kPackPictureSize);
    EXPECT_TRUE(sameBytes(slotOf(loaded.pack, 0).picture, fitPicture(source, frame, kPackPictureSize)));
    EXPECT_TRUE(sameBytes(slotOf(loaded.pack, 1).picture, padPicture(source, kPackPictureSize, padded.bars)));
    EXPECT_TRUE(sameBytes(slotOf(loaded.pack, 4).picture, fitPicture(source, centred, kPackPictureSize)));
    EXPECT_EQ(slotOf(loaded.pack, 0).origin.fit, frame);
    EXPECT_EQ(slotOf(loaded.pack, 1).origin.pad, padded.bars);

    // Saved again: each keeps its fit (a centred one as the frame it came
    // to), a slot that failed as it was written.
    Project expected = project;
    expected.slots[4].fit = PictureFit{PictureFit::Kind::Frame, centred, {}};
    EXPECT_EQ(projectOfPack(loaded.pack), expected);
}

// A pack rebuilt over the file its slots came from, with two slots swapped:
// each slot then comes from its own slot of the new file; slots of other
// files keep their origin.
TEST(ProjectLoading, SlotsOfAPackBuiltOverAreRepointedToTheirNewPlaces) {
    testing::TemporaryFolder folder;
    const fs::path built = folder / "built.tovi", other = folder / "other.tovi";
    testing::writeBytes(built, "the new pack");
    testing::writeBytes(other, "another pack");
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"T", u"", 5);
    const auto kept = [](int quality) {
        auto k = std::make_shared<KeptStreams>();
        k->small = {1};
        k->large = {2};
        k->quality = quality;
        return k;
    };
    fillSlot(pack, 0, allocatePicture(2, 2, 24), u"a", SlotOrigin{built, 1}, kept(5));
    fillSlot(pack, 1, allocatePicture(2, 2, 24), u"b", SlotOrigin{folder.path() / "." / "built.tovi", 0}, kept(3));
    fillSlot(pack, 2, allocatePicture(2, 2, 24), u"c", SlotOrigin{other, 7}, kept(5));
    fillSlot(pack, 3, allocatePicture(2, 2, 24), u"d", SlotOrigin{folder / "d.png"});
    repointSlotsAfterBuild(pack, built);
    EXPECT_EQ(slotOf(pack, 0).origin, (SlotOrigin{built, 0}));
    EXPECT_TRUE(slotOf(pack, 0).kept);
    EXPECT_EQ(slotOf(pack, 1).origin.packSlot, 1);
    EXPECT_FALSE(slotOf(pack, 1).kept);  // encoded anew at quality 5: the kept streams are not the new file's
    EXPECT_EQ(slotOf(pack, 2).origin, (SlotOrigin{other, 7}));
    EXPECT_TRUE(slotOf(pack, 2).kept);
    EXPECT_EQ(slotOf(pack, 3).origin, (SlotOrigin{folder / "d.png"}));
}

}  // namespace
}  // namespace pivora
