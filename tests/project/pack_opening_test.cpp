// A built pack opened for editing: its texts, quality and streams come
// back, a rebuild at the same quality gives every stream byte for byte, and
// a damaged pack is refused with what is wrong, its intact slots opened only
// when asked for.
#include <gtest/gtest.h>

#include <algorithm>

#include "builder/build_job.h"
#include "pack/pack_reader.h"
#include "project/pack_opening.h"
#include "tests/project/built_pack.h"
#include "tests/support/files.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::fileBytes;
using testing::Streams;
using testing::streamsOf;

constexpr LocalDate kBuiltOn{2023, 5, 17};
constexpr int kBuiltQuality = 6;

class PackForEditing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TemporaryFolder;
        ASSERT_TRUE(testing::buildGradientPack(packPath(), kBuiltQuality, kBuiltOn));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path packPath() { return *folder_ / "built.tovi"; }
    static fs::path folder() { return folder_->path(); }

    static PackOpening checkOnly() {
        PackOpening options;
        options.keepPictures = false;
        return options;
    }

    static testing::TemporaryFolder* folder_;
};
testing::TemporaryFolder* PackForEditing::folder_ = nullptr;

TEST_F(PackForEditing, AWholePackGivesItsTextsQualityAndBothStreamsOfEverySlot) {
    const OpenedPack opened = openPackForEditing(packPath(), checkOnly());
    ASSERT_TRUE(opened.whole()) << openedPackMessage(packPath(), opened);
    EXPECT_EQ(opened.title, u"Opened");
    EXPECT_EQ(opened.author, u"Ann");
    EXPECT_EQ(opened.packageType, u"3RD PARTY PACKAGE");
    EXPECT_EQ(opened.date, kBuiltOn);
    EXPECT_EQ(opened.quality, kBuiltQuality);
    EXPECT_TRUE(opened.qualityKnown);
    const Streams streams = streamsOf(fileBytes(packPath()));
    for (int i = 0; i < kSlotCount; ++i) {
        const OpenedSlot& slot = opened.slots[slotIndex(i)];
        EXPECT_TRUE(slot.opened) << i;
        EXPECT_EQ(slot.comment, testing::builtComment(i));
        ASSERT_TRUE(slot.kept) << i;
        EXPECT_EQ(slot.kept->quality, kBuiltQuality);
        EXPECT_EQ(slot.kept->small, streams.small[slotIndex(i)]) << i;
        EXPECT_EQ(slot.kept->large, streams.large[slotIndex(i)]) << i;
    }
}

// Opened, one comment changed, built again at the same quality: every
// stream is the first pack's, byte for byte, the header differs in that
// comment alone, and no picture is encoded.
TEST_F(PackForEditing, ARebuildAtTheSameQualityGivesEveryStreamByteForByte) {
    OpenedPack opened = openPackForEditing(packPath());
    ASSERT_TRUE(opened.whole()) << openedPackMessage(packPath(), opened);
    EXPECT_EQ(opened.slots[3].picture.width, kPictureWidth);
    EXPECT_EQ(opened.slots[3].picture.height, kPictureHeight);
    PackProject pack;
    putOpenedPack(std::move(opened), packPath(), pack);
    EXPECT_EQ(slotOf(pack, 3).origin, (SlotOrigin{packPath(), 3}));
    slotOf(pack, 3).comment = u"a typo mended";

    BuildOptions options;
    options.threads = 4;
    options.encodeLarge = options.encodeSmall = [](const Picture&, int) -> std::optional<JpegStream> {
        ADD_FAILURE() << "a kept stream was encoded again";
        return std::nullopt;
    };
    const fs::path rebuilt = folder() / "rebuilt.tovi";
    BuildResult result = runBuild(pack, rebuilt, options);
    finishPackFile(result, true);
    ASSERT_TRUE(result.fileWritten);

    const Bytes first = fileBytes(packPath()), second = fileBytes(rebuilt);
    ASSERT_EQ(first.size(), second.size());
    const Streams a = streamsOf(first), b = streamsOf(second);
    for (std::size_t s = 0; s < kSlotCount; ++s) {
        EXPECT_EQ(a.small[s], b.small[s]) << s;
        EXPECT_EQ(a.large[s], b.large[s]) << s;
    }
    std::vector<std::size_t> differing;
    for (std::size_t k = 0; k < first.size(); ++k)
        if (first[k] != second[k]) differing.push_back(k);
    ASSERT_FALSE(differing.empty());
    const std::size_t comment3 = kCommentsOffset + 3 * kPackCommentBytes;
    EXPECT_GE(differing.front(), comment3);
    EXPECT_LT(differing.back(), comment3 + kPackCommentBytes);
}

TEST_F(PackForEditing, ADamagedPackIsRefusedAndItsIntactSlotsOpenOnlyWhenAskedFor) {
    const Bytes good = fileBytes(packPath());
    PackCheck check;
    ASSERT_EQ(checkPack(packSourceFromBytes(good), check), PackReadError::None);
    const auto middleOf = [&](const StreamCheck& s) { return static_cast<std::size_t>(s.offset + s.length / 2); };

    // A stream whose entropy-coded data hold an end marker half-way: the
    // reader finds its markers and frame whole, the decoder finds it damaged.
    Bytes damaged = good;
    damaged[middleOf(check.large[4])] = 0xFF;
    damaged[middleOf(check.large[4]) + 1] = 0xD9;
    // Cut in the middle of slot 9's full-size stream.
    const Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(middleOf(check.large[9])));
    // A full-size frame that says 3840 x 2159.
    Bytes wrongFrame = good;
    {
        const std::size_t at = static_cast<std::size_t>(check.large[2].offset);
        std::size_t sof = at;
        while (!(wrongFrame[sof] == 0xFF && wrongFrame[sof + 1] == 0xC0)) ++sof;
        wrongFrame[sof + 5] = 0x08;  // the height's high byte: 2160 is 0x0870
        wrongFrame[sof + 6] = 0x6F;
    }
    // The full-size length of slot 15 one more than its stream: slot 15's
    // stream then ends in the first byte of slot 16's, and slot 16's starts a
    // byte late; the slots before keep their places.
    Bytes lyingLength = good;
    {
        const std::size_t at = kLargeSizesOffset + 4 * 14;
        ++lyingLength[at];  // a length whose lowest byte is 0xFF would carry; the test asserts it does not
        ASSERT_NE(good[at], 0xFF);
    }
    struct Case {
        const char* name;
        Bytes bytes;
        std::string problem;      // a part of the message
        std::vector<int> broken;  // the slots that stay closed when the intact ones are opened
    };
    const std::vector<Case> cases{
        {"a_damaged_stream", damaged, "slot 5, full-size stream: the picture data are damaged", {4}},
        {"truncated", truncated, "bytes long; its tables call for", {9, 10, 11, 12, 13, 14, 15}},
        {"a_frame_of_another_size", wrongFrame, "slot 3, full-size stream:", {2}},
        {"a_length_that_lies", lyingLength, "slot 15, full-size stream:", {14, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder() / (std::string(c.name) + ".tovi");
        testing::writeBytes(path, c.bytes);
        const OpenedPack refused = openPackForEditing(path, checkOnly());
        EXPECT_FALSE(refused.whole());
        EXPECT_TRUE(refused.readable);
        const std::string message = openedPackMessage(path, refused);
        EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        EXPECT_NE(message.find("a damaged pack"), std::string::npos) << message;
        EXPECT_TRUE(std::none_of(refused.slots.begin(), refused.slots.end(), [](const OpenedSlot& s) { return s.opened; }));
        EXPECT_EQ(refused.slots[0].comment, testing::builtComment(0));  // the header was read all the same

        PackOpening intact = checkOnly();
        intact.intactSlotsOfADamagedPack = true;
        const OpenedPack partly = openPackForEditing(path, intact);
        EXPECT_FALSE(partly.whole());
        std::vector<int> closed;
        for (int i = 0; i < kSlotCount; ++i) {
            const OpenedSlot& slot = partly.slots[slotIndex(i)];
            if (!slot.opened) {
                closed.push_back(i);
                continue;
            }
            ASSERT_TRUE(slot.kept) << i;
            EXPECT_EQ(slot.kept->large, streamsOf(good).large[slotIndex(i)]) << i;
        }
        EXPECT_EQ(closed, c.broken);
        EXPECT_EQ(partly.quality, kBuiltQuality);
    }
}

TEST_F(PackForEditing, WhatIsNoPackIsRefusedWithTheReadersMessage) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases{
        {"too_short", "TOVI\0", "too short for a pack file (its header alone is 2377 bytes)"},
        {"not_a_pack", std::string(3000, 'x'), "not a pack file (it does not begin with \"TOVI\")"},
    };
    for (const Case& c : cases) {
        const fs::path path = folder() / (std::string(c.name) + ".tovi");
        testing::writeBytes(path, c.bytes);
        const OpenedPack opened = openPackForEditing(path);
        EXPECT_FALSE(opened.readable) << c.name;
        EXPECT_EQ(openedPackMessage(path, opened), path.string() + ": " + c.message) << c.name;
    }
    const OpenedPack missing = openPackForEditing(folder() / "none.tovi");
    EXPECT_FALSE(missing.readable);
    EXPECT_NE(openedPackMessage(folder() / "none.tovi", missing).find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace pivora
