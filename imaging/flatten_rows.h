#pragma once
// Within imaging/ (and its tests): a 32-bit picture flattened onto white
// through the encoder's own row flattening (flattenOnWhite of each value),
// so that the tests hold every width of vectors to the same bytes.
#include <optional>

#include "core/picture.h"
#include "core/vector_lanes.h"

namespace pivora {

// A 32-bit picture as 24-bit colour over white; empty for another depth.
// In the widest vectors the processor has; the second form in the vectors of
// the given width (empty when the processor has none) or, without one, one
// value at a time.
Picture flattenOnWhite(const Picture& picture);
Picture flattenOnWhite(const Picture& picture, std::optional<VectorLanes> lanes);

}  // namespace pivora
