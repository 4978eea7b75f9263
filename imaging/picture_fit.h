#pragma once
// Fitting a picture of any size into a picture of a given size (the pack's
// 3840 x 2160): a frame of the source, in source pixels, is resampled with
// the separable Lanczos-3 filter, widened to 3 source pixels per output pixel
// when it reduces, horizontal pass first into 8-bit values. The filter's
// windows reach past the frame into the rest of the picture, as a frame cut
// from a larger picture has pixels around it, and are cut at the picture's
// edges and their weights renormalised. An output pixel i of an axis is
// centred at frame start + (i + 0.5) * frame length / output length. The
// result has 24 bits; a 32-bit source is laid onto white first, as a pack
// shows it.
#include <cstddef>
#include <cstdint>

#include "core/picture.h"
#include "core/vector_lanes.h"

namespace pivora {

// A frame in source pixels; fractional for a frame on a reduced copy.
struct FitFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const FitFrame&, const FitFrame&) = default;
};

struct FitColour {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const FitColour&, const FitColour&) = default;
};

// The largest frame of the target's shape (16:9 for a pack picture) centred
// on a picture of `source`'s size.
FitFrame centredFrame(Size source, Size target);

// Whether the frame has a positive size and lies within the picture (its
// edges may touch the picture's).
bool frameInside(const FitFrame& frame, Size source);

// The same frame on a copy of the picture scaled by `factor`.
FitFrame scaledFrame(const FitFrame& frame, double factor);

// Writes width x height pixels of blue, green, red into rows of `destination`
// `destinationStride` bytes apart. False, writing nothing, when the source is
// empty, a size is not positive, the frame is not inside the picture or
// memory is short.
//
// The output rows are split into bands of nearly equal height on the work
// pool's threads (`threads` as workThreadCount takes it; 1: the calling
// thread alone); the bytes are the same for every count.
//
// The filters run on the widest vectors the processor has, with the same
// bytes on every width; `lanes` caps the width (for the tests that hold the
// widths against each other).
bool fitInto(const Picture& source, const FitFrame& frame, std::uint8_t* destination, std::size_t destinationStride,
             int width, int height, int threads = 1, VectorLanes lanes = VectorLanes::Bytes64);

// The frame as a new 24-bit picture of the given size; empty on failure.
Picture fitPicture(const Picture& source, const FitFrame& frame, Size size, int threads = 1);

// The whole picture, its shape kept, as large as it fits into `size` and
// centred, with bars of `bars` on the two sides it does not fill.
Picture padPicture(const Picture& source, Size size, FitColour bars, int threads = 1);

// A copy no larger than `bounds` each way, its shape kept (never enlarged),
// for fitting previews while a frame moves: a frame on the source becomes
// scaledFrame(frame, copy.width / double(source.width)) on the copy.
Picture reducedCopy(const Picture& source, Size bounds, int threads = 1);

}  // namespace pivora
