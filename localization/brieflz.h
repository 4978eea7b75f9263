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
