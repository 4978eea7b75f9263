/*
 * Writes the header block and streams of a pack, and computes from the encoded sizes where each
 * stream lies. The header's length tables come from the same sizes, so these must be known before
 * the header is written. The offsets hold only if the caller then appends the streams in slot
 * order, all reduced ones before the full-size ones.
 */
#include "pack/pack_file.h"


#include "core/byte_order.h"
#include "core/text.h"

namespace pivora {

void putPaddedText(std::vector<std::uint8_t>& out, std::u16string_view text, std::size_t units) {
    const std::size_t kept = wholeCharacterLength(text, units);
    for (std::size_t i = 0; i < kept; ++i) putU16le(out, static_cast<std::uint16_t>(text[i]));
    // Also fills the unit freed when a surrogate pair would straddle the end: with 32 units and a
    // pair starting at index 31, 31 are kept and one space follows.
    for (std::size_t i = kept; i < units; ++i) putU16le(out, u' ');
}

void writeHeaderBlock(ByteSink& sink, const PackProject& pack, const std::array<EncodedSizes, kSlotCount>& sizes,
                      const LocalDate& date) {
    // Built whole in memory first, so the block reaches the sink in one piece.
    std::vector<std::uint8_t> block;
    block.reserve(kHeaderBlockSize);
    // The order of these calls has to match the offset constants in the header file.
    putU32le(block, kPackMagic);
    putU8(block, 0);
    putU16le(block, static_cast<std::uint16_t>(date.year));
    putU8(block, static_cast<std::uint8_t>(date.month));
    putU8(block, static_cast<std::uint8_t>(date.day));
    putPaddedText(block, pack.title.view(), kHeaderTextUnits);
    putPaddedText(block, pack.author.view(), kHeaderTextUnits);
    putPaddedText(block, pack.packageType.view(), kHeaderTextUnits);
    for (const ImageSlot& slot : pack.slots) putPaddedText(block, slot.comment, kCommentUnits);
    for (const EncodedSizes& s : sizes) putU32le(block, s.smallSize);
    for (const EncodedSizes& s : sizes) putU32le(block, s.largeSize);
    sink.append(block);
}

void writeImageData(ByteSink& sink, std::span<const std::uint8_t> stream) {
    if (!stream.empty()) sink.append(stream);
}

std::uint64_t smallStreamOffset(const std::array<EncodedSizes, kSlotCount>& sizes, int slot) {
    // 64 bits wide, because a sum of 32-bit lengths can exceed 32 bits.
    std::uint64_t offset = kHeaderBlockSize;
    for (int i = 0; i < slot; ++i) offset += sizes[slotIndex(i)].smallSize;
    return offset;
}

std::uint64_t largeStreamOffset(const std::array<EncodedSizes, kSlotCount>& sizes, int slot) {
    // Passing kSlotCount sums all the reduced streams. With reduced streams of 100 bytes and
    // full-size ones of 1000, slot 2 starts at 2377 + 1600 + 2000 = 5977.
    std::uint64_t offset = smallStreamOffset(sizes, kSlotCount);
    for (int i = 0; i < slot; ++i) offset += sizes[slotIndex(i)].largeSize;
    return offset;
}

std::uint64_t packFileLength(const std::array<EncodedSizes, kSlotCount>& sizes) {
    return largeStreamOffset(sizes, kSlotCount);
}

}  // namespace pivora
