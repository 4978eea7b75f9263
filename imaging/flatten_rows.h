#pragma once
// Within imaging/ (and its tests): the encoder's row flattening
// (flattenOnWhite of each value), which the preview of a 32-bit picture goes
// through too, so that it shows what the reduced stream holds; and a whole
// picture flattened through it, so that the tests hold every width of
// vectors to the same bytes.
#include <cstdint>
#include <optional>

#include "core/picture.h"
#include "core/vector_lanes.h"

namespace pivora {

// A row of blue, green, red, alpha pixels as blue, green, red, X (X is
// whatever) flattened onto white, in the widest vectors the processor has.
// `bgrx` holds width * 4 bytes and does not overlap `bgra`.
void flattenRowOnWhite(const std::uint8_t* bgra, std::uint8_t* bgrx, int width);

// A 32-bit picture as 24-bit colour over white; empty for another depth.
// In the widest vectors the processor has; the second form in the vectors of
// the given width (empty when the processor has none) or, without one, one
// value at a time.
Picture flattenOnWhite(const Picture& picture);
Picture flattenOnWhite(const Picture& picture, std::optional<VectorLanes> lanes);

}  // namespace pivora
