#include "pack/pack_file.h"

#include <gtest/gtest.h>

#include "pack/pack_reader.h"

namespace pivora {
namespace {

std::vector<std::uint8_t> header(const PackProject& pack, const std::array<EncodedSizes, kSlotCount>& sizes = {},
                                 LocalDate date = {2025, 3, 7}) {
    std::vector<std::uint8_t> out;
    VectorSink sink(out);
    writeHeaderBlock(sink, pack, sizes, date);
    return out;
}

// The bytes of `units` UTF-16LE units: the text's units, then spaces.
std::vector<std::uint8_t> utf16le(std::u16string_view text, std::size_t units) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t c = i < text.size() ? text[i] : u' ';
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

TEST(PackHeaderBlock, HoldsEveryFieldAtItsOffset) {
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"A", u"", 7);
    const std::vector<std::uint8_t> bytes = header(pack);

    ASSERT_EQ(bytes.size(), 2377u);
    EXPECT_EQ(slice(bytes, 0, 9), (std::vector<std::uint8_t>{'T', 'O', 'V', 'I', 0, 0xE9, 0x07, 0x03, 0x07}));
    // Title "A": 41 00 then 31 times 20 00.
    std::vector<std::uint8_t> title{0x41, 0x00};
    for (int i = 0; i < 31; ++i) title.insert(title.end(), {0x20, 0x00});
    EXPECT_EQ(slice(bytes, 9, 73), title);
    EXPECT_EQ(slice(bytes, 73, 137), utf16le(u"", 32));  // empty author: 32 spaces
    const std::vector<std::uint8_t> packageType{0x33, 0, 0x52, 0, 0x44, 0, 0x20, 0, 0x50, 0, 0x41, 0,
                                                0x52, 0, 0x54, 0, 0x59, 0, 0x20, 0, 0x50, 0, 0x41, 0,
                                                0x43, 0, 0x4B, 0, 0x41, 0, 0x47, 0, 0x45, 0};
    EXPECT_EQ(slice(bytes, 137, 137 + 34), packageType);
    EXPECT_EQ(slice(bytes, 171, 201), utf16le(u"", 15));
    EXPECT_EQ(slice(bytes, 201, 2249), utf16le(u"", 16 * 64));  // empty comments: spaces only
    EXPECT_EQ(slice(bytes, 2249, 2377), std::vector<std::uint8_t>(128, 0));
}

TEST(PackHeaderBlock, TextsAreCutOrPaddedByCodeUnit) {
    struct Case {
        const char* name;
        std::u16string title;
        std::u16string written;  // the 32 units the file holds (without the pad)
    };
    const std::u16string thirtyTwo = u"0123456789abcdefghijklmnopqrstuv";
    const Case cases[] = {
        {"32 units written whole, no pad", thirtyTwo, thirtyTwo},
        {"astral character takes two units", u"x\U0001F600y", u"x\U0001F600y"},
        {"40 units cut at 32", thirtyTwo + u"wxyz0123", thirtyTwo},
        {"a pair across unit 32 is left out whole", thirtyTwo.substr(0, 31) + u"\U0001F600", thirtyTwo.substr(0, 31)},
    };
    for (const Case& c : cases) {
        PackProject pack;
        resetPack(pack);
        setHeaderFields(pack, c.title, u"Ann", 5);
        const auto bytes = header(pack);
        EXPECT_EQ(slice(bytes, 9, 73), utf16le(c.written, 32)) << c.name;
        EXPECT_EQ(slice(bytes, 73, 137), utf16le(u"Ann", 32)) << c.name;
    }

    PackProject pack;
    resetPack(pack);
    const std::u16string sixtyFour(64, u'c');
    pack.slots[0].comment = sixtyFour;
    pack.slots[1].comment = sixtyFour + u"dropped";
    pack.slots[15].comment = u"last";
    const auto bytes = header(pack);
    EXPECT_EQ(slice(bytes, 201, 329), utf16le(sixtyFour, 64));
    EXPECT_EQ(slice(bytes, 329, 457), utf16le(sixtyFour, 64));
    EXPECT_EQ(slice(bytes, 201 + 15 * 128, 2249), utf16le(u"last", 64));

    // A comment handed over longer than its field, its 64th unit the first
    // half of a pair: the writer leaves the character out and pads.
    pack.slots[2].comment = std::u16string(63, u'c') + u"\U0001F600";
    EXPECT_EQ(slice(header(pack), 457, 585), utf16le(std::u16string(63, u'c'), 64));
}

TEST(PackHeaderBlock, DateFieldsAreTheGivenDay) {
    struct Case {
        LocalDate date;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {{2025, 3, 7}, {0xE9, 0x07, 0x03, 0x07}},
        {{2026, 1, 1}, {0xEA, 0x07, 0x01, 0x01}},
        {{1999, 12, 31}, {0xCF, 0x07, 0x0C, 0x1F}},
    };
    PackProject pack;
    resetPack(pack);
    for (const Case& c : cases) EXPECT_EQ(slice(header(pack, {}, c.date), 5, 9), c.bytes) << c.date.year;
}

TEST(PackFile, StreamsFollowTheTablesBackToBack) {
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"T", u"", 7);
    std::array<EncodedSizes, kSlotCount> sizes{};
    std::array<std::vector<std::uint8_t>, kSlotCount> small, large;
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        // Slot 3 has no reduced stream; slot 4's is 1200 bytes and begins where slot 3's would have.
        const std::size_t smallLength = i == 3 ? 0 : i == 4 ? 1200 : 10 + i;
        small[i].assign(smallLength, static_cast<std::uint8_t>(i));
        large[i].assign(100 + i, static_cast<std::uint8_t>(0x80 + i));
        sizes[i] = {static_cast<std::uint32_t>(small[i].size()), static_cast<std::uint32_t>(large[i].size())};
    }
    std::vector<std::uint8_t> file;
    VectorSink sink(file);
    writeHeaderBlock(sink, pack, sizes, {2025, 1, 2});
    for (const auto& s : small) writeImageData(sink, s);
    for (const auto& s : large) writeImageData(sink, s);

    ASSERT_EQ(file.size(), packFileLength(sizes));
    std::uint64_t total = 2377;
    for (const auto& s : sizes) total += s.smallSize + s.largeSize;
    EXPECT_EQ(file.size(), total);
    EXPECT_EQ(slice(file, 2249 + 12, 2249 + 20), (std::vector<std::uint8_t>{0, 0, 0, 0, 0xB0, 0x04, 0, 0}));
    EXPECT_EQ(smallStreamOffset(sizes, 4), smallStreamOffset(sizes, 3));
    for (int i = 0; i < kSlotCount; ++i) {
        const auto s = slotIndex(i);
        const std::uint64_t so = smallStreamOffset(sizes, i), lo = largeStreamOffset(sizes, i);
        EXPECT_EQ(slice(file, so, so + small[s].size()), small[s]) << i;
        EXPECT_EQ(slice(file, lo, lo + large[s].size()), large[s]) << i;
    }

    PackHeader back;
    ASSERT_EQ(readPackHeader(packSourceFromBytes(file), back), PackReadError::None);
    EXPECT_EQ(back.sizes, sizes);
    EXPECT_EQ(back.date, (LocalDate{2025, 1, 2}));
    EXPECT_EQ(withoutPadding(back.title), u"T");
    EXPECT_EQ(withoutPadding(back.packageType), u"3RD PARTY PACKAGE");
}

}  // namespace
}  // namespace pivora
