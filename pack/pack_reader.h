#pragma once
// Reading a pack file back, for inspecting and extracting it (the program
// itself only writes packs). Every length and offset is checked against the
// file's real size before anything is read.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pack/pack_project.h"
#include "platform/clock.h"

namespace pivora {

// Random access to the bytes of a pack file.
struct PackSource {
    std::uint64_t size = 0;
    // Fills the span from `offset`; false when that is not possible.
    std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)> readAt;
};
// A source over bytes in memory, which must outlive it.
PackSource packSourceFromBytes(std::span<const std::uint8_t> bytes);

enum class PackReadError { None, TooShort, NotAPack, Unreadable };
std::string_view packReadErrorMessage(PackReadError error);

// The header block as stored: texts hold all their units, pad spaces included.
struct PackHeader {
    std::uint8_t zeroByte = 0;
    LocalDate date;
    std::u16string title;                             // 32 units
    std::u16string author;                            // 32 units
    std::u16string packageType;                       // 32 units
    std::array<std::u16string, kSlotCount> comments;  // 64 units each
    std::array<EncodedSizes, kSlotCount> sizes{};
};

// A stored text without the spaces that pad it to its field's length.
std::u16string withoutPadding(std::u16string_view text);
// A stored title as withoutPadding gives it, except that a field of nothing
// but spaces is given whole: a title is never empty, so such a title was
// made of spaces (how many of them is not recorded, as padding is spaces too).
std::u16string storedTitle(std::u16string_view text);

enum class StreamProblem {
    None,
    Missing,        // length 0: the slot's encoding failed when the pack was built
    BeyondEnd,      // the file ends before the stream does
    NoStartMarker,  // does not begin with FF D8
    NoEndMarker,    // does not end with FF D9
    NoFrame,        // no frame header before the scan
    WrongSize,      // the frame gives another size than 768 x 432 or 3840 x 2160
};
std::string_view streamProblemMessage(StreamProblem problem);

struct StreamCheck {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    StreamProblem problem = StreamProblem::None;
    int frameMarker = 0;  // 0xC0 (baseline), 0xC1 (extended), ...; 0 when none was found
    int width = 0;
    int height = 0;
};

struct PackCheck {
    PackHeader header;
    std::uint64_t fileSize = 0;
    std::uint64_t expectedSize = 0;  // 2377 + the sum of the 32 lengths
    std::array<StreamCheck, kSlotCount> small{};
    std::array<StreamCheck, kSlotCount> large{};
    // The length is right and every stream that is there is a whole JPEG
    // stream of its size. Missing streams (length 0) do not count against it.
    bool complete = false;
    std::vector<std::string> problems;  // why it is not complete, one line each
    std::vector<std::string> notes;     // oddities that do not stop a reader
};

// Reads the header block; TooShort or NotAPack when it is not a pack.
PackReadError readPackHeader(const PackSource& source, PackHeader& header);

// Reads the header and checks every stream.
PackReadError checkPack(const PackSource& source, PackCheck& check);

}  // namespace pivora
