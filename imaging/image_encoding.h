#pragma once
// The two JPEG streams of a pack picture: encodeLargeAndSmall makes both in
// one pass, and reducePicture is the reduced picture the second rests on.
// encodeLarge and encodeSmall make one stream each (a build's single steps,
// and what the one pass is held to), encodeJpeg any picture at its own size
// (a reduced picture made in bands). libjpeg is fed with its defaults
// and one quality setting: RGB input of 3 components, jpeg_set_defaults,
// jpeg_set_quality(10 x step, not forced to baseline), all tables written,
// rows from the top, one per call. A 32-bit picture is flattened onto white
// row by row as libjpeg takes the rows; the reduced picture is computed
// straight from the source, which is only read. Every operation is
// independent of every other and may run on any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/picture.h"
#include "core/vector_lanes.h"

namespace pivora {

// One complete stream, FF D8 to FF D9; its size is the stream's length.
using JpegStream = std::vector<std::uint8_t>;

inline constexpr int kReductionFactor = 5;  // the reduced picture is one fifth of the picture each way

// The libjpeg quality for a pack quality step: 10 x the step clamped to 0..10.
constexpr int libjpegQuality(int packQuality) { return 10 * (packQuality < 0 ? 0 : packQuality > 10 ? 10 : packQuality); }

// A picture of any size, 24 or 32 bits per pixel, at its own size; nothing
// for another depth, an empty picture or any libjpeg failure.
std::optional<JpegStream> encodeJpeg(const Picture& picture, int packQuality);

// The full-size stream: encodeJpeg of the picture itself.
std::optional<JpegStream> encodeLarge(const Picture& picture, int packQuality);

// Both streams of a picture from one pass over it: the reduction is
// computed from the rows as libjpeg takes them for the full-size stream, and
// its rows go at once into a second compressor. The streams are those of
// encodeLarge and encodeSmall byte for byte; `small` is missing whenever the
// pass could not make it (the full-size encoding failed, memory was short,
// the picture is below 5 x 5, or withSmall is false).
struct PackStreams {
    std::optional<JpegStream> large, small;
};
PackStreams encodeLargeAndSmall(const Picture& picture, int packQuality, bool withSmall = true);

// The reduced stream (768 x 432 for a pack picture): encodeJpeg of
// reducePicture; nothing when the reduction cannot be made.
std::optional<JpegStream> encodeSmall(const Picture& picture, int packQuality);

// One fifth in each direction (size / 5, rounded down), same bits per pixel.
// 24 bits: output pixel (x, y) is the mean of the 5 x 5 source pixels of
// columns 5x..5x+4 and rows 5y..5y+4 per channel, (sum + 12) / 25: the
// nearest whole number (a sum of 25 values is never exactly half-way).
// 32 bits: the Mitchell filter at exactly one fifth (output index i centred
// on source index 5i + 2, whole-number weights, ties rounded up), alpha
// filtered like the colours. Empty when the source is smaller than 5 x 5 or
// memory is short. reduceBandByFive (fifth_reduction.h) makes it in bands.
Picture reducePicture(const Picture& picture);

// A colour value v with alpha a over white: ((v - 255) * a + 65025) / 255,
// which equals floor((v * a + 255 * (255 - a)) / 255).
constexpr std::uint8_t flattenOnWhite(std::uint8_t v, std::uint8_t a) {
    return static_cast<std::uint8_t>(((v - 255) * a + 65025) / 255);
}

}  // namespace pivora
