#include "pack/pack_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "pack/pack_file.h"

namespace pivora {
namespace {

// The marker layout of a JPEG stream, with a frame header of the given size
// and a few bytes standing in for the picture data.
std::vector<std::uint8_t> fakeJpeg(int width, int height, std::uint8_t frameMarker = 0xC0) {
    std::vector<std::uint8_t> s{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    s.insert(s.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
    s.insert(s.end(), 64, 0x10);
    s.insert(s.end(), {0xFF, frameMarker, 0x00, 0x11, 0x08, static_cast<std::uint8_t>(height >> 8),
                       static_cast<std::uint8_t>(height & 0xFF), static_cast<std::uint8_t>(width >> 8),
                       static_cast<std::uint8_t>(width & 0xFF), 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    s.insert(s.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x12, 0x34, 0xFF, 0x00, 0x56});
    s.insert(s.end(), {0xFF, 0xD9});
    return s;
}

std::vector<std::uint8_t> fakePackFile(std::array<EncodedSizes, kSlotCount>* sizesOut = nullptr) {
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"Reader", u"Me", 7);
    pack.slots[0].comment = u"first picture";
    std::array<EncodedSizes, kSlotCount> sizes{};
    const auto small = fakeJpeg(768, 432), large = fakeJpeg(3840, 2160, 0xC1);
    for (auto& s : sizes) s = {static_cast<std::uint32_t>(small.size()), static_cast<std::uint32_t>(large.size())};
    std::vector<std::uint8_t> file;
    VectorSink sink(file);
    writeHeaderBlock(sink, pack, sizes, {2025, 3, 7});
    for (int i = 0; i < kSlotCount; ++i) writeImageData(sink, small);
    for (int i = 0; i < kSlotCount; ++i) writeImageData(sink, large);
    if (sizesOut) *sizesOut = sizes;
    return file;
}

void setU32(std::vector<std::uint8_t>& file, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(PackReader, ReadsAWholePackBackAsComplete) {
    std::array<EncodedSizes, kSlotCount> sizes{};
    const auto file = fakePackFile(&sizes);
    PackCheck check;
    ASSERT_EQ(checkPack(packSourceFromBytes(file), check), PackReadError::None);
    EXPECT_TRUE(check.complete) << (check.problems.empty() ? "" : check.problems.front());
    EXPECT_TRUE(check.notes.empty());
    EXPECT_EQ(check.header.date, (LocalDate{2025, 3, 7}));
    EXPECT_EQ(check.header.title.size(), 32u);
    EXPECT_EQ(withoutPadding(check.header.title), u"Reader");
    EXPECT_EQ(withoutPadding(check.header.comments[0]), u"first picture");
    EXPECT_EQ(withoutPadding(check.header.comments[1]), u"");
    EXPECT_EQ(check.header.sizes, sizes);
    EXPECT_EQ(check.small[3].width, 768);
    EXPECT_EQ(check.large[15].height, 2160);
    EXPECT_EQ(check.large[15].frameMarker, 0xC1);
    EXPECT_EQ(check.large[15].offset + check.large[15].length, file.size());
}

TEST(PackReader, FindsEachKindOfDamage) {
    const auto good = fakePackFile();
    const std::size_t smallLength = fakeJpeg(768, 432).size();
    const std::size_t firstLarge = 2377 + 16 * smallLength;
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::function<bool(const PackCheck&)> found;
    };
    const Case cases[] = {
        {"one byte short", [](auto& f) { f.pop_back(); },
         [](const PackCheck& c) { return c.large[15].problem == StreamProblem::BeyondEnd; }},
        {"one byte too many", [](auto& f) { f.push_back(0); },
         [](const PackCheck& c) { return c.fileSize == c.expectedSize + 1; }},
        {"stream without its start", [&](auto& f) { f[firstLarge + 1] = 0x00; },
         [](const PackCheck& c) { return c.large[0].problem == StreamProblem::NoStartMarker; }},
        {"stream without its end", [&](auto& f) { f[2377 + smallLength - 1] = 0x00; },
         [](const PackCheck& c) { return c.small[0].problem == StreamProblem::NoEndMarker; }},
        {"frame of the wrong size", [&](auto& f) { f[2377 + 5 * smallLength + 94] = 0x02; },
         [](const PackCheck& c) {
             return c.small[5].problem == StreamProblem::WrongSize && c.small[5].height == 0x2B0;
         }},
        {"table entry beyond the end", [](auto& f) { setU32(f, kLargeSizesOffset + 4 * 15, 0xFFFFFFFF); },
         [](const PackCheck& c) { return c.large[15].problem == StreamProblem::BeyondEnd; }},
        {"segment length running off the stream", [&](auto& f) { f[2377 + 4] = 0x7F; },
         [](const PackCheck& c) { return c.small[0].problem == StreamProblem::NoFrame; }},
    };
    for (const Case& c : cases) {
        auto file = good;
        c.damage(file);
        PackCheck check;
        ASSERT_EQ(checkPack(packSourceFromBytes(file), check), PackReadError::None) << c.name;
        EXPECT_FALSE(check.complete) << c.name;
        EXPECT_FALSE(check.problems.empty()) << c.name;
        EXPECT_TRUE(c.found(check)) << c.name;
    }
}

TEST(PackReader, RefusesWhatIsNotAPack) {
    const auto good = fakePackFile();
    PackHeader header;
    const std::vector<std::uint8_t> empty;
    EXPECT_EQ(readPackHeader(packSourceFromBytes(empty), header), PackReadError::TooShort);
    const std::vector<std::uint8_t> shortHeader(good.begin(), good.begin() + 2376);
    EXPECT_EQ(readPackHeader(packSourceFromBytes(shortHeader), header), PackReadError::TooShort);
    auto wrongMagic = good;
    wrongMagic[3] = 'X';
    PackCheck check;
    EXPECT_EQ(checkPack(packSourceFromBytes(wrongMagic), check), PackReadError::NotAPack);
    // The header alone, every stream missing, is a consistent pack.
    std::vector<std::uint8_t> headerOnly(good.begin(), good.begin() + 2377);
    for (std::size_t o = kSmallSizesOffset; o < kHeaderBlockSize; ++o) headerOnly[o] = 0;
    ASSERT_EQ(checkPack(packSourceFromBytes(headerOnly), check), PackReadError::None);
    EXPECT_TRUE(check.complete);
    EXPECT_EQ(check.notes.size(), 32u);
}

// A pack whose only stream, the first reduced one, is `stream`.
std::vector<std::uint8_t> packWithOneStream(const std::vector<std::uint8_t>& stream) {
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"Reader", u"Me", 7);
    std::array<EncodedSizes, kSlotCount> sizes{};
    sizes[0].smallSize = static_cast<std::uint32_t>(stream.size());
    std::vector<std::uint8_t> file;
    VectorSink sink(file);
    writeHeaderBlock(sink, pack, sizes, {2025, 3, 7});
    writeImageData(sink, stream);
    return file;
}

// Fill bytes and empty segments before the frame are walked over in the
// stream's bytes as read a piece at a time: the reads grow with the stream's
// length divided by the largest piece, never with its fill bytes or segments.
TEST(PackReader, WalksToTheFrameInAFewReadsWhateverComesBeforeIt) {
    constexpr std::size_t kLength = std::size_t{2} << 20;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> opening;  // after FF D8, before the frame header
    };
    std::vector<Case> cases{{"fill bytes", std::vector<std::uint8_t>(kLength, 0xFF)}, {"empty segments", {}},
                            {"the longest segments", {}}, {"a stream as written", {}}};
    for (std::size_t i = 0; i < kLength / 4; ++i) cases[1].opening.insert(cases[1].opening.end(), {0xFF, 0xE0, 0x00, 0x02});
    while (cases[2].opening.size() < kLength) {
        cases[2].opening.insert(cases[2].opening.end(), {0xFF, 0xE1, 0xFF, 0xFF});
        cases[2].opening.insert(cases[2].opening.end(), 0xFFFD, 0x00);
    }
    const auto written = fakeJpeg(768, 432);
    cases[3].opening.assign(written.begin() + 2, written.begin() + 2 + 18 + 69);  // JFIF and DQT segments
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> stream{0xFF, 0xD8};
        stream.insert(stream.end(), c.opening.begin(), c.opening.end());
        const auto frame = fakeJpeg(768, 432);
        stream.insert(stream.end(), frame.begin() + 2 + 18 + 69, frame.end());
        const auto file = packWithOneStream(stream);
        const PackSource bytes = packSourceFromBytes(file);
        PackSource counted = bytes;
        std::size_t reads = 0;
        std::uint64_t bytesRead = 0;
        counted.readAt = [&](std::uint64_t offset, std::span<std::uint8_t> out) {
            ++reads;
            bytesRead += out.size();
            return bytes.readAt(offset, out);
        };
        PackCheck check;
        ASSERT_EQ(checkPack(counted, check), PackReadError::None);
        EXPECT_TRUE(check.complete) << (check.problems.empty() ? "" : check.problems.front());
        EXPECT_EQ(check.small[0].width, 768);
        // The header, the two end markers, then pieces of 4 KiB doubling up to 1 MiB.
        const std::size_t pieces = 9 + stream.size() / (std::size_t{1} << 20);
        EXPECT_LE(reads, 3 + pieces);
        EXPECT_LE(bytesRead, kHeaderBlockSize + 4 + stream.size() + 9 * pieces);
        if (c.opening.size() < 4096) {
            EXPECT_EQ(reads, 4u);
        }
    }
}

}  // namespace
}  // namespace pivora
