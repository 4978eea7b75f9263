/*
 * Finds out which vector widths the picture loops may use, by asking the processor in x86 lane
 * builds and allowing only 16 bytes in others.
 */
#include "core/vector_lanes.h"

namespace pivora {

bool processorHasLanes(VectorLanes lanes) {
    switch (lanes) {
        case VectorLanes::Bytes16: return true;
#if defined(PIVORA_X86_LANES)
        case VectorLanes::Bytes32: return __builtin_cpu_supports("avx2");
        case VectorLanes::Bytes64:
            // These are the same three features PIVORA_LANES_64 compiles for; a loop so marked
            // could hit an illegal instruction if one were absent.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw");
#else
        // Elsewhere the wide loops run in 16-byte halves: correct, not faster.
        case VectorLanes::Bytes32:
        case VectorLanes::Bytes64: return false;
#endif
    }
    return false;
}

VectorLanes widestVectorLanes() {
    static const VectorLanes widest = processorHasLanes(VectorLanes::Bytes64)   ? VectorLanes::Bytes64
                                      : processorHasLanes(VectorLanes::Bytes32) ? VectorLanes::Bytes32
                                                                                : VectorLanes::Bytes16;
    return widest;
}

}  // namespace pivora
