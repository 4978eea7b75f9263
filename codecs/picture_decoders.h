#pragma once
// The three decoders behind decodePictureBytes; each fills `out` completely
// (picture, error, header size) and never throws.
#include <cstdint>
#include <optional>
#include <span>

#include "codecs/picture_codec.h"

namespace pivora::detail {

// The size rules every decoder applies to its header, before allocating.
PictureError checkPictureSize(std::int64_t width, std::int64_t height,
                              const std::optional<Size>& required);

// A PNG through the fast path when it takes the file, else through libpng.
void decodePng(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
               DecodedPicture& out);

// The two ways decodePng has, apart, so that tests and benchmarks can hold
// them against each other. The fast path takes plain 8-bit RGB and RGBA
// pictures (not interlaced, no tRNS, ancillary chunks ignored as libpng
// ignores them) whose image data are whole and sound, and gives exactly
// libpng's pixels. It refuses a file only with libpng's own answer at the
// same point (cut short or a damaged header before the image data, a wrong
// size, no memory, an unknown filter type in sound data); anything else is
// NotTaken, `out` then holding nothing that counts.
enum class PngFastPath { Taken, Refused, NotTaken };
PngFastPath decodePngFastPath(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
                              DecodedPicture& out);
void decodePngWithLibpng(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
                         DecodedPicture& out);
void decodeJpeg(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
                DecodedPicture& out);

// A BMP through the row copy when it takes the file, else through stb_image.
void decodeBmp(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
               DecodedPicture& out);

// The two ways decodeBmp has, apart, for the tests and benchmarks that hold
// them against each other. Both check the header alike and refuse a file on
// it with the same answer (Refused). The row copy then takes uncompressed 24-
// and 32-bit pixel data with the plain masks where stb_image reads them
// (Taken, exactly stb_image's picture and depth; Refused only when the
// picture's memory cannot be had) and leaves every other file to stb_image
// (NotTaken, `out` then holding nothing that counts).
enum class BmpFastPath { Taken, Refused, NotTaken };
BmpFastPath decodeBmpFastPath(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
                              DecodedPicture& out);
void decodeBmpWithStb(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
                      DecodedPicture& out);

}  // namespace pivora::detail
