#pragma once
// The pack file: a 2377-byte header block (magic, date, title, author,
// package type, sixteen comments, the two length tables) followed by the
// sixteen reduced and then the sixteen full-size JPEG streams, back to back.
// Integers are little-endian; texts are UTF-16LE of fixed length, padded with
// spaces, with no terminating zero.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pack/pack_project.h"
#include "platform/clock.h"

namespace pivora {

inline constexpr std::uint32_t kPackMagic = 0x49564F54;  // "TOVI", first letter in the lowest byte
inline constexpr std::size_t kPackTextBytes = kHeaderTextUnits * 2;
inline constexpr std::size_t kPackCommentBytes = kCommentUnits * 2;

inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kZeroByteOffset = 4;
inline constexpr std::size_t kYearOffset = 5;
inline constexpr std::size_t kMonthOffset = 7;
inline constexpr std::size_t kDayOffset = 8;
inline constexpr std::size_t kTitleOffset = 9;
inline constexpr std::size_t kAuthorOffset = kTitleOffset + kPackTextBytes;
inline constexpr std::size_t kPackageTypeOffset = kAuthorOffset + kPackTextBytes;
inline constexpr std::size_t kCommentsOffset = kPackageTypeOffset + kPackTextBytes;
inline constexpr std::size_t kSmallSizesOffset = kCommentsOffset + kSlotCount * kPackCommentBytes;
inline constexpr std::size_t kLargeSizesOffset = kSmallSizesOffset + kSlotCount * 4;
inline constexpr std::size_t kHeaderBlockSize = kLargeSizesOffset + kSlotCount * 4;

static_assert(kAuthorOffset == 73 && kPackageTypeOffset == 137 && kCommentsOffset == 201);
static_assert(kSmallSizesOffset == 2249 && kLargeSizesOffset == 2313);
static_assert(kHeaderBlockSize == 2377);

// Where the writers put their bytes: a vector in tests, a file in the program.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void append(std::span<const std::uint8_t> bytes) = 0;
};

class VectorSink final : public ByteSink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
    void append(std::span<const std::uint8_t> bytes) override { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

private:
    std::vector<std::uint8_t>& out_;
};

// `units` code units of `text`: cut there (before a character that the cut
// would part), or padded with spaces up to there.
void putPaddedText(std::vector<std::uint8_t>& out, std::u16string_view text, std::size_t units);

// Appends the 2377 bytes of the header block in one piece. `date` is the local
// date at the moment of writing; the caller reads the clock just before.
void writeHeaderBlock(ByteSink& sink, const PackProject& pack, const std::array<EncodedSizes, kSlotCount>& sizes,
                      const LocalDate& date);

// Appends one stream unchanged; an empty stream appends nothing.
void writeImageData(ByteSink& sink, std::span<const std::uint8_t> stream);

// Offsets and lengths that follow from the two tables.
std::uint64_t smallStreamOffset(const std::array<EncodedSizes, kSlotCount>& sizes, int slot);
std::uint64_t largeStreamOffset(const std::array<EncodedSizes, kSlotCount>& sizes, int slot);
std::uint64_t packFileLength(const std::array<EncodedSizes, kSlotCount>& sizes);

}  // namespace pivora
