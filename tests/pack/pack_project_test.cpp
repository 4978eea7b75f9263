#include "pack/pack_project.h"

#include <gtest/gtest.h>

namespace pivora {
namespace {

Picture smallPicture(int bitsPerPixel = 24) {
    Picture p = allocatePicture(4, 3, bitsPerPixel);
    std::fill_n(p.pixels.get(), p.byteCount(), std::uint8_t{7});
    return p;
}

TEST(FixedText, StoresAndReadsByCodeUnitCutAtACharacter) {
    struct Case {
        const char* name;
        std::u16string in;
        std::u16string out;
    };
    const std::u16string thirtyTwo(32, u'x');
    const std::u16string forty = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    // U+1F600 is the pair D83D DE00; put it across units 31 and 32.
    const std::u16string pairAcrossEnd = std::u16string(31, u'a') + u"\U0001F600";
    const Case cases[] = {
        {"empty", u"", u""},
        {"short", u"Beach", u"Beach"},
        {"exactly 32 units, no zero inside", thirtyTwo, thirtyTwo},
        {"40 units cut to 32", forty, forty.substr(0, 32)},
        {"astral character counts two units", u"a\U0001F600b", u"a\U0001F600b"},
        {"a pair the cut would part is dropped whole", pairAcrossEnd, pairAcrossEnd.substr(0, 31)},
        {"a pair ending at unit 32 is kept", std::u16string(30, u'a') + u"\U0001F600", std::u16string(30, u'a') + u"\U0001F600"},
        {"reading stops at the first zero", std::u16string(u"ab\0cd", 5), u"ab"},
    };
    for (const Case& c : cases) {
        HeaderText field;
        field.store(u"a long earlier text that fills every unit of the field");
        field.store(c.in);
        EXPECT_EQ(field.text(), c.out) << c.name;
        // Every unit after the copied text is zero, whatever was there before.
        for (std::size_t i = std::min<std::size_t>(c.in.size(), 32); i < 32; ++i) {
            EXPECT_EQ(field.units()[i], u'\0') << c.name << " unit " << i;
        }
    }
    EXPECT_EQ(HeaderText(pairAcrossEnd).units()[31], u'\0');  // no lone first half
}

TEST(PackProject, ResetPackEmptiesEverySlotAndTheHeader) {
    PackProject pack;
    setHeaderFields(pack, u"Title", u"Author", 3);
    for (int i = 0; i < kSlotCount; ++i) fillSlot(pack, i, smallPicture(), u"c" + std::u16string(1, u'a' + i));
    pack.encodedSizes[3] = {10, 20};

    resetPack(pack);

    EXPECT_EQ(pack.title.text(), u"");
    EXPECT_EQ(pack.author.text(), u"");
    EXPECT_EQ(pack.packageType.text(), u"");
    EXPECT_EQ(pack.quality, 7);
    for (const ImageSlot& slot : pack.slots) {
        EXPECT_TRUE(slot.picture.empty());
        EXPECT_TRUE(slot.comment.empty());
        EXPECT_FALSE(slot.filled);
    }
    for (const EncodedSizes& s : pack.encodedSizes) EXPECT_EQ(s, EncodedSizes{});
    EXPECT_EQ(filledSlotCount(pack), 0);
    for (int i = 0; i < kSlotCount; ++i) EXPECT_FALSE(isSlotFilled(pack, i)) << "slot " << i;
}

TEST(PackProject, SetHeaderFieldsStoresByTheFixedFieldRule) {
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", u"", 10);
    EXPECT_EQ(pack.title.text(), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(pack.author.text(), u"");
    EXPECT_EQ(pack.packageType.text(), u"3RD PARTY PACKAGE");
    EXPECT_EQ(pack.quality, 10);
}

TEST(PackProject, FillAndClearSlotsKeepMarkersAndPicturesInStep) {
    PackProject pack;
    resetPack(pack);
    for (int i = 0; i < kSlotCount; ++i) fillSlot(pack, i, smallPicture(), u"first");
    for (int i = 0; i < kSlotCount; ++i) fillSlot(pack, i, smallPicture(32), u"second");
    EXPECT_EQ(filledSlotCount(pack), 16);
    for (const ImageSlot& slot : pack.slots) {
        EXPECT_EQ(slot.picture.bitsPerPixel, 32);  // the earlier picture was replaced
        EXPECT_EQ(slot.comment, u"second");
    }

    clearSlot(pack, 5);
    EXPECT_EQ(filledSlotCount(pack), 15);
    EXPECT_FALSE(isSlotFilled(pack, 5));
    EXPECT_TRUE(pack.slots[5].picture.empty());
    EXPECT_TRUE(pack.slots[5].comment.empty());

    fillSlot(pack, 5, smallPicture(24), u"again.png");
    EXPECT_EQ(filledSlotCount(pack), 16);
    EXPECT_EQ(pack.slots[5].picture.bitsPerPixel, 24);
    EXPECT_EQ(pack.slots[5].comment, u"again.png");
}

TEST(CommentFromFileName, IsTheNameAfterTheLastSeparatorCutTo64Units) {
    const std::u16string seventy = std::u16string(66, u'n') + u".png";
    struct Case {
        const char* name;
        std::u16string path;
        std::u16string comment;
    };
    const Case cases[] = {
        {"bare name", u"beach.png", u"beach.png"},
        {"slash", u"/home/a/beach.png", u"beach.png"},
        {"backslash", u"C:\\pictures\\beach.jpg", u"beach.jpg"},
        {"mixed, last wins", u"a\\b/c\\d.bmp", u"d.bmp"},
        {"70 units cut to 64", u"/p/" + seventy, seventy.substr(0, 64)},
        // U+1F600 (D83D DE00) across units 64 and 65: the whole character goes.
        {"pair across unit 64", u"/p/" + std::u16string(63, u'n') + u"\U0001F600.png", std::u16string(63, u'n')},
        {"pair ending at unit 64", std::u16string(62, u'n') + u"\U0001F600.png", std::u16string(62, u'n') + u"\U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(commentFromFileName(c.path), c.comment) << c.name;
}

}  // namespace
}  // namespace pivora
