#pragma once
// The pieces of the PNG file format that both ways of decoding read before
// libpng or libdeflate see a byte: the signature and the chunk headers.
#include <array>
#include <cstdint>

#include "core/byte_order.h"

namespace pivora::detail {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The largest chunk length libpng reads at all.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

constexpr std::uint32_t chunkName(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}
constexpr std::uint32_t kIHDR = chunkName("IHDR");
constexpr std::uint32_t kIDAT = chunkName("IDAT");
constexpr std::uint32_t kTRNS = chunkName("tRNS");

inline bool isChunkNameLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct ChunkHeader {
    std::uint32_t length = 0;
    std::uint32_t name = 0;
    bool wellFormed = false;  // a length libpng reads and a name of four letters
    bool critical = false;    // the name's first letter is upper case
};

// The header at `p`, of which the caller has checked that 8 bytes are there.
inline ChunkHeader readChunkHeader(const std::uint8_t* p) {
    ChunkHeader h;
    h.length = getU32be(p);
    h.name = getU32be(p + 4);
    h.wellFormed = h.length <= kMaxChunkLength && isChunkNameLetter(p[4]) && isChunkNameLetter(p[5]) &&
                   isChunkNameLetter(p[6]) && isChunkNameLetter(p[7]);
    h.critical = (p[4] & 0x20) == 0;
    return h;
}

// Whether the CRC after the chunk at `chunk` (of `length` data bytes, all of
// them there) matches its name and data.
bool crcMatches(const std::uint8_t* chunk, std::uint32_t length);

struct PictureSource;
// The same for the chunk at `at` of a source, read a piece at a time where
// it is not in memory; false also when it cannot be read.
bool crcMatchesAt(const PictureSource& source, std::uint64_t at, std::uint32_t length);

}  // namespace pivora::detail
