#pragma once
// The reduction to one fifth in bands of rows, so that threads can make one
// reduction side by side: the reduced picture of reducePicture
// (image_encoding.h), the 5 x 5 means of a 24-bit picture or the exact
// one-fifth Mitchell filter of a 32-bit one, band by band.
#include <optional>

#include "core/picture.h"
#include "core/vector_lanes.h"

namespace pivora {

// Rows firstRow .. endRow - 1 of the reduction, written into the same rows of
// `out` (a picture of the reduced size and the source's depth); the bands of
// any split together are the whole reduction, byte for byte. False, with
// nothing written, when it cannot be made. The arithmetic: vectors of a width
// the processor has (the widest by default), or none, one value at a time,
// the reference for the vector code.
bool reduceBandByFive(const Picture& source, Picture& out, int firstRow, int endRow,
                      std::optional<VectorLanes> arithmetic = widestVectorLanes());

}  // namespace pivora
