// BriefLZ blocks: hand-built streams with exact bytes, damaged and truncated
// streams, and round trips through our compressor.
#include "localization/brieflz.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/archive/archive_fixtures.h"

namespace pivora::brieflz {
namespace {

using test::Bytes;
using test::bytesOf;

struct HandBuilt {
    const char* name;
    Bytes input;
    Bytes expected;
    std::size_t consumed;
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) test::appendBytes(out, p);
    return out;
}

// 257 bytes as literals (16 all-literal tag words), then a match reaching back
// exactly 257 bytes: its offset's high part is 1, so gamma 3 precedes the low byte 0.
HandBuilt longOffsetCase() {
    Bytes content(257);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + 3);
    Bytes input{content[0]};
    for (std::size_t word = 0; word < 16; ++word) {
        test::appendBytes(input, {0x00, 0x00});
        input.insert(input.end(), content.begin() + 1 + 16 * word, content.begin() + 17 + 16 * word);
    }
    test::appendBytes(input, {0x00, 0x90, 0x00});  // bits 1 | 00 (length 4) | 10 (high part 1)
    Bytes expected = content;
    expected.insert(expected.end(), content.begin(), content.begin() + 4);
    return {"offset_with_high_part", input, expected, input.size()};
}

std::vector<HandBuilt> handBuiltCases() {
    return {
        {"single_literal", {0x41, 0xFF, 0xFF}, bytesOf("A"), 1},
        {"literals", {0x41, 0x00, 0x00, 0x42, 0x43}, bytesOf("ABC"), 5},
        // bits 1 | 10 (length 4) | 00 (high part 0), low byte 0: offset 1
        {"shortest_match", {0x41, 0x00, 0x80, 0x00}, bytesOf("AAAAA"), 4},
        // bits 1 | 11 (length 5) | 00, low byte 0: offset 1 repeats the last byte
        {"offset_one_repeats", {0x41, 0x00, 0xC0, 0x00}, bytesOf("AAAAAA"), 4},
        // bits 0 (literal B) | 1 | 01 00 (gamma 4: length 6) | 00, low byte 1: offset 2 overlaps
        {"overlapping_copy", {0x41, 0x00, 0x50, 0x42, 0x01}, bytesOf("ABABABAB"), 5},
        // 15 literals, then the match bit ends the first tag word; the gamma bits
        // need the second word, which follows the literal bytes.
        {"match_across_tag_words",
         concat({{0x41, 0x01, 0x00}, bytesOf("BCDEFGHIJKLMNOP"), {0x00, 0x00, 0x0F}}),
         bytesOf("ABCDEFGHIJKLMNOPABCD"), 21},
        // 13 literals, the match bit, then the length's gamma number 4 split
        // between two tag words: pair 01 ends the first, pair 00 opens the second.
        {"gamma_split_across_tag_words",
         concat({{0x41, 0x05, 0x00}, bytesOf("BCDEFGHIJKLMN"), {0x00, 0x00, 0x0D}}),
         bytesOf("ABCDEFGHIJKLMNABCDEF"), 19},
        // 16 literals use up the first word; the second is taken only when the
        // 17th bit is needed, after the 16th literal byte.
        {"tag_word_taken_when_needed", concat({{0x41, 0x00, 0x00}, bytesOf("BCDEFGHIJKLMNOPQ"), {0x00, 0x00}, bytesOf("R")}),
         bytesOf("ABCDEFGHIJKLMNOPQR"), 22},
        longOffsetCase(),
    };
}

TEST(BriefLzDecode, HandBuiltStreamsDecodeToTheirBytes) {
    for (const HandBuilt& c : handBuiltCases()) {
        SCOPED_TRACE(c.name);
        // Input and output of exactly their size, so a stray access is caught.
        Bytes output(c.expected.size());
        const auto consumed = decodeBlock(c.input, output);
        ASSERT_TRUE(consumed.has_value());
        EXPECT_EQ(*consumed, c.consumed);
        EXPECT_EQ(output, c.expected);
    }
}

TEST(BriefLzDecode, EmptyBlockConsumesNothing) {
    Bytes output;
    EXPECT_EQ(decodeBlock({}, output), std::optional<std::size_t>(0));
}

TEST(BriefLzDecode, DamagedStreamsFail) {
    struct Case {
        const char* name;
        Bytes input;
        std::size_t n;
    };
    Bytes endlessGamma{0x41};
    endlessGamma.resize(1 + 80, 0xFF);  // every bit 1: the gamma number never ends
    const std::vector<Case> cases{
        {"no_input", {}, 1},
        {"literal_without_its_byte", {0x41, 0x00, 0x00}, 2},
        {"half_a_tag_word", {0x41, 0x00}, 2},
        {"match_without_offset_byte", {0x41, 0x00, 0xC0}, 6},
        {"offset_before_the_start", {0x41, 0x00, 0x80, 0x01}, 5},
        {"length_past_the_end", {0x41, 0x00, 0x80, 0x00}, 3},
        {"gamma_without_end", endlessGamma, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes output(c.n);
        EXPECT_FALSE(decodeBlock(c.input, output).has_value());
    }
}

// Decodes `block` into `output` in pieces of the given lengths (the last one
// repeated), as a reader that stops early does, moving the output to new
// memory between pieces; the consumed count, or nothing on damage.
std::optional<std::size_t> decodeInPieces(const Bytes& block, Bytes& output, std::vector<std::size_t> pieces) {
    BlockDecoder decoder(block, output.size());
    Bytes moving;
    std::size_t at = 0;
    for (std::size_t i = 0; at < output.size(); ++i) {
        at = std::min(output.size(), at + pieces[std::min(i, pieces.size() - 1)]);
        moving.assign(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(decoder.produced()));
        moving.resize(at);
        if (!decoder.decodeInto(moving)) return std::nullopt;
        EXPECT_EQ(decoder.produced(), at);
        std::copy(moving.begin(), moving.end(), output.begin());
    }
    EXPECT_TRUE(decoder.finished());
    return decoder.consumed();
}

TEST(BriefLzDecode, EveryTruncationFails) {
    const Bytes content = test::languageLikeText(60, 1);
    Bytes block;
    compressBlock(content, block);
    for (std::size_t length = 0; length < block.size(); ++length) {
        const Bytes prefix(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length));
        Bytes output(content.size());
        ASSERT_FALSE(decodeBlock(prefix, output).has_value()) << "prefix of " << length << " bytes";
        // Decoded a piece at a time, the damage is found all the same.
        ASSERT_FALSE(decodeInPieces(prefix, output, {5}).has_value()) << "prefix of " << length << " bytes in pieces";
    }
}

TEST(BriefLzDecode, RandomInputNeverStrays) {
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        const Bytes input = test::randomBytes(random() % 48, static_cast<unsigned>(round));
        Bytes output(1 + random() % 300);
        const auto consumed = decodeBlock(input, output);
        if (consumed) {
            EXPECT_LE(*consumed, input.size());
        }
    }
}

Bytes periodic(std::size_t period, std::size_t size, unsigned seed) {
    const Bytes unit = test::randomBytes(period, seed);
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = unit[i % period];
    return out;
}

TEST(BriefLzCompress, RoundTripsAndConsumesExactlyItsOutput) {
    struct Case {
        const char* name;
        Bytes content;
    };
    Bytes textThenRun = test::languageLikeText(100, 3);
    textThenRun.resize(textThenRun.size() + 5000, 'x');
    const std::vector<Case> cases{
        {"one_byte", bytesOf("z")},
        {"two_bytes", bytesOf("zz")},
        {"three_equal_bytes", bytesOf("zzz")},
        {"four_equal_bytes", bytesOf("zzzz")},
        {"five_equal_bytes", bytesOf("zzzzz")},
        {"run", Bytes(100000, 0)},
        {"period_3", periodic(3, 10000, 1)},
        {"period_300", periodic(300, 10000, 2)},
        {"period_beyond_64k", periodic(70000, 150000, 3)},
        {"language_text", test::languageLikeText(400, 4)},
        {"text_then_run", textThenRun},
        {"random", test::randomBytes(20000, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block{0xEE};  // compressBlock appends after what is there
        compressBlock(c.content, block);
        ASSERT_EQ(block.front(), 0xEE);
        const Bytes compressed(block.begin() + 1, block.end());
        EXPECT_LE(compressed.size(), maxCompressedSize(c.content.size()));
        Bytes output(c.content.size());
        const auto consumed = decodeBlock(compressed, output);
        ASSERT_TRUE(consumed.has_value());
        EXPECT_EQ(*consumed, compressed.size());
        EXPECT_TRUE(output == c.content);
    }
}

TEST(BriefLzCompress, FindsNearAndFarRepeats) {
    struct Case {
        const char* name;
        Bytes content;
        std::size_t atMost;
    };
    const std::vector<Case> cases{
        {"run", Bytes(100000, 'a'), 32},
        {"period_300", periodic(300, 30000, 2), 300 * 9 / 8 + 400},
        // the second copy lies 70000 bytes back: a high part of 273
        {"period_beyond_64k", periodic(70000, 140000, 3), 70000 * 9 / 8 + 400},
        {"language_text", test::languageLikeText(400, 4), test::languageLikeText(400, 4).size() * 6 / 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block;
        compressBlock(c.content, block);
        EXPECT_LE(block.size(), c.atMost);
    }
}

// An entry packed in tiny blocks appends block after block to one output:
// its memory grows by a share of what it holds, not by each block's bytes.
TEST(BriefLzCompress, AppendingManyBlocksReallocatesRarely) {
    constexpr std::size_t kBlocks = std::size_t{1} << 16;
    for (const std::size_t blockSize : {1, 2, 5}) {
        SCOPED_TRACE(blockSize);
        const Bytes content = test::languageLikeText(kBlocks * blockSize / 30 + 1, 6);
        ASSERT_GE(content.size(), kBlocks * blockSize);
        Bytes out;
        std::size_t reallocations = 0;
        for (std::size_t at = 0; at < kBlocks * blockSize; at += blockSize) {
            const std::size_t capacity = out.capacity();
            compressBlock(std::span(content).subspan(at, blockSize), out);
            reallocations += out.capacity() != capacity;
        }
        EXPECT_LE(reallocations, 40u);  // growing by half each time: about 30 for these sizes
    }
}

}  // namespace
}  // namespace pivora::brieflz

namespace pivora::brieflz {
namespace {

TEST(BriefLzPieces, GiveWhatOneDecodeGives) {
    Bytes textThenRun = test::languageLikeText(200, 8);
    textThenRun.resize(textThenRun.size() + 300000, ' ');  // one match far longer than any piece
    struct Case {
        const char* name;
        Bytes content;
        std::vector<std::size_t> pieces;
    };
    const std::vector<Case> cases{
        {"one_byte_at_a_time", test::languageLikeText(30, 9), {1}},
        {"three_bytes_inside_every_match", periodic(5, 4000, 10), {3}},
        {"a_long_run_in_small_pieces", Bytes(200000, 0), {1, 7, 4096}},
        {"text_then_run_growing", textThenRun, {100, 1000, 10000, 100000}},
        {"far_repeats", periodic(70000, 150000, 11), {65536}},
        {"random", test::randomBytes(9000, 12), {17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block;
        compressBlock(c.content, block);
        Bytes output(c.content.size());
        const auto consumed = decodeInPieces(block, output, c.pieces);
        ASSERT_TRUE(consumed.has_value());
        EXPECT_EQ(*consumed, block.size());
        EXPECT_TRUE(output == c.content);
    }
}

TEST(BriefLzPieces, AMatchPastTheBlockFailsInAnEarlierPiece) {
    const Bytes tooLong{0x41, 0x00, 0x80, 0x00};  // "A", then a match of 4
    BlockDecoder decoder(tooLong, 3);
    Bytes first(2);
    EXPECT_FALSE(decoder.decodeInto(first));
}

}  // namespace
}  // namespace pivora::brieflz
