#pragma once
// Stretching a picture to another size. A 24-bit picture is area-averaged
// with exact fractional coverage: every output pixel is the coverage-weighted
// mean of the source pixels under it, rounded half up. A 32-bit picture is
// resampled with the separable Mitchell–Netravali cubic (B = C = 1/3), all
// four channels alike, horizontal pass first into 8-bit values, each
// direction with its own scale s = output / input. When s < 1 the filter is
// widened to 2 / s source pixels each side; when s >= 1 it keeps its support
// of 2 (weights k(c - j)); at exactly one fifth each way the weights are
// the whole numbers of the one-fifth reduction, and so are the results. Only
// rows and weight tables are held besides the result; the source is only read.
#include <cstddef>
#include <cstdint>

#include "core/picture.h"

namespace pivora {

// A new picture of the given size with the source's bits per pixel; empty
// when a size is not positive, the source is empty or memory is short.
Picture stretchPicture(const Picture& source, int width, int height);

// Writes width x height pixels of blue, green, red (24 bits) into rows of
// `destination` that are `destinationStride` bytes apart. A 32-bit source is
// resampled in all four channels, as stretchPicture does, and each pixel
// flattened onto white as the build flattens a picture for its streams: the
// preview shows what the pack will hold, and at one fifth each way exactly
// the reduced picture the reduced stream is encoded from. Returns false,
// writing nothing, when a size is not positive, the source is empty or
// memory is short.
//
// The output rows are split into `threads` bands of nearly equal height (no
// more bands than rows), each computed on a thread of its own while the
// caller computes the first; 0 means one thread per core, 1 computes
// everything on the calling thread. The bytes are the same for every count.
bool stretchInto(const Picture& source, std::uint8_t* destination, std::size_t destinationStride, int width,
                 int height, int threads = 1);

}  // namespace pivora
