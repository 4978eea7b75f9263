#pragma once
// Within codecs/: the readers and steps behind decodeSourceBytes. Each reader
// fills `out` (picture, error, header size) and the picture's colour
// description, checks the header's size before it allocates, and never
// throws; the libraries' own messages stay inside.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codecs/source_picture.h"

namespace pivora::detail {

// What a picture says of its colours: an ICC profile, or (HEIF's nclx box)
// the primaries and white point as x, y chromaticities and a transfer
// characteristic by its ISO/IEC 23091-2 number.
struct ColourDescription {
    std::vector<std::uint8_t> icc;
    struct Primaries {
        std::array<double, 8> xy{};  // red x, y; green x, y; blue x, y; white x, y
        int transfer = 13;           // 13: the sRGB curve
    };
    std::optional<Primaries> primaries;
};

// What the readers hand on besides the pixels.
struct SourceExtras {
    ColourDescription colour;
    int orientation = 1;  // as stored in the file, still to be applied (1 to 8)
};

// `cancel`, when set and raised, stops the decoding soon with Cancelled
// (WebP looks at it only before it starts).
void decodeWebp(std::span<const std::uint8_t> bytes, SourcePicture& out, SourceExtras& extras,
                const std::atomic<bool>* cancel);
void decodeTiff(std::span<const std::uint8_t> bytes, SourcePicture& out, SourceExtras& extras,
                const std::atomic<bool>* cancel);
// HEIF's own rotations and mirrors are applied by the reader.
void decodeHeif(std::span<const std::uint8_t> bytes, SourcePicture& out, SourceExtras& extras,
                const std::atomic<bool>* cancel);

// The EXIF orientation (tag 0x0112 of the first directory) of an EXIF block
// that starts with its TIFF header ("II*\0" or "MM\0*"); 1 when there is
// none or it is out of range.
int exifOrientation(std::span<const std::uint8_t> tiff);

// A JPEG's EXIF orientation (APP1) and ICC profile (APP2, joined in the
// order of its chunks' numbers), from the markers before the first scan.
SourceExtras readJpegExtras(std::span<const std::uint8_t> bytes);
// A PNG's ICC profile (iCCP, inflated, at most kMaxIccBytes).
SourceExtras readPngExtras(std::span<const std::uint8_t> bytes);

// An ICC profile larger than this is ignored: real ones are a few kilobytes.
inline constexpr std::size_t kMaxIccBytes = std::size_t{4} << 20;

// The picture as shown for an EXIF orientation: 2 to 4 mirror it (across,
// both ways, down), 5 to 8 exchange width and height (transposed, turned a
// quarter clockwise, transversed, turned a quarter counter-clockwise). An
// empty picture when memory is short; the same one for orientation 1.
Picture orientedPicture(Picture picture, int orientation);

// Converts the picture's colours to sRGB in place when the description names
// a profile other than sRGB that can be used; false (the picture untouched)
// when there is nothing to convert or the profile cannot be read. An alpha
// channel is kept as it is.
bool convertToSrgb(Picture& picture, const ColourDescription& colour, const ParallelRows& parallel);

}  // namespace pivora::detail
