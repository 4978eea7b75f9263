#pragma once
// BriefLZ blocks: one block of content compressed on its own.
//
// The first content byte is stored as it is. After it come items, each
// introduced by one bit: 0 for a literal byte, 1 for a match (a gamma-coded
// length − 2, a gamma-coded high part of offset − 1 plus 2, then its low byte).
// Bits come from 16-bit little-endian tag words, most significant bit first;
// a tag word sits in the stream where its first bit is needed, so tags and
// data bytes interleave in the order the decoder uses them. A block carries no
// length of its own: its compressed length is what decoding it consumes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pivora::brieflz {

// Gamma numbers longer than this many bits are taken as damage; no real
// length or offset comes near it.
inline constexpr int kMaxGammaBits = 32;

// The shortest match the layout can express: a gamma number is at least 2.
inline constexpr std::size_t kMinMatchLength = 4;

// Decodes one block of exactly `output.size()` bytes from the front of
// `input`. Returns the number of input bytes consumed, tag words included, or
// nothing when the input ends too early, a match reaches before the start of
// the block or past its end, or a gamma number grows without end. Reads only
// inside `input` and writes only inside `output`.
std::optional<std::size_t> decodeBlock(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

// Decodes one block a piece at a time, for readers that need only the
// beginning of a content and stop as soon as they have it. Each piece costs
// work in proportion to its own length, long matches included. The pieces
// together give exactly what decodeBlock gives, and damage is found where
// decodeBlock finds it, so a reader that goes on to the end fails as it would.
class BlockDecoder {
public:
    // `input` from the block's first byte on (it may run past the block);
    // `length` the block's content length. The input must stay in place.
    BlockDecoder(std::span<const std::uint8_t> input, std::size_t length);

    // Decodes on until `output` is full. `output` holds the block's first
    // bytes, those produced by earlier calls included (it may have moved
    // since), and at most the block's length. False when the block is
    // damaged; the decoder is then of no further use.
    bool decodeInto(std::span<std::uint8_t> output);

    std::size_t produced() const { return produced_; }
    bool finished() const { return produced_ == length_; }
    // The input bytes decoding has taken so far; once finished, the block's
    // compressed length.
    std::size_t consumed() const { return static_cast<std::size_t>(next_ - begin_); }

private:
    const std::uint8_t* begin_;
    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::uint32_t tag_ = 0;
    int bitsLeft_ = 0;
    std::size_t length_;
    std::size_t produced_ = 0;
    std::size_t matchLeft_ = 0;  // bytes of a match cut at the end of the last piece
    std::size_t matchOffset_ = 0;
    bool failed_ = false;
};

// Appends the compressed form of `content` as one block to `out`. Decoding
// it with decodeBlock gives `content` back and consumes exactly the bytes
// appended. Blocks are at most kMaxBlockContent bytes long.
inline constexpr std::size_t kMaxBlockContent = std::size_t{1} << 30;
void compressBlock(std::span<const std::uint8_t> content, std::vector<std::uint8_t>& out);

// The most bytes compressBlock appends for `contentSize` bytes of content
// (all literals: one byte and one bit each, the first byte without its bit).
constexpr std::size_t maxCompressedSize(std::size_t contentSize) {
    if (contentSize == 0) return 0;
    const std::size_t bits = contentSize - 1;
    return contentSize + (bits + 15) / 16 * 2;
}

}  // namespace pivora::brieflz
