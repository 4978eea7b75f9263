#pragma once
// Within imaging/: the small vector steps the stretches share. Four channels
// of one pixel side by side (F32x4 of core/vector_lanes.h); the compiler
// keeps them in one vector register, and the arithmetic is plain float
// arithmetic lane by lane, so results do not depend on the thread or the run.
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/vector_lanes.h"

namespace pivora::detail {

typedef std::uint8_t U8x4 __attribute__((vector_size(4)));

// Sixteen bytes to four Float4s by interleaving with zeros, which the
// compiler turns into a few unpack instructions instead of sixteen scalar
// conversions.
inline void widenSixteenBytes(const std::uint8_t* bytes, F32x4* out) {
    U8x16 v;
    std::memcpy(&v, bytes, 16);
    const U16x8 low16 = __builtin_bit_cast(U16x8, widenLow(v)), high16 = __builtin_bit_cast(U16x8, widenHigh(v));
    const U16x8 zw = {};
    out[0] = __builtin_convertvector(__builtin_bit_cast(I32x4, __builtin_shufflevector(low16, zw, 0, 8, 1, 9, 2, 10, 3, 11)), F32x4);
    out[1] = __builtin_convertvector(__builtin_bit_cast(I32x4, __builtin_shufflevector(low16, zw, 4, 12, 5, 13, 6, 14, 7, 15)), F32x4);
    out[2] = __builtin_convertvector(__builtin_bit_cast(I32x4, __builtin_shufflevector(high16, zw, 0, 8, 1, 9, 2, 10, 3, 11)), F32x4);
    out[3] = __builtin_convertvector(__builtin_bit_cast(I32x4, __builtin_shufflevector(high16, zw, 4, 12, 5, 13, 6, 14, 7, 15)), F32x4);
}

inline constexpr F32x4 kZero4 = {0, 0, 0, 0};
inline constexpr F32x4 kTop4 = {255, 255, 255, 255};

inline F32x4 clampToBytes(F32x4 q) {
    q = q < kZero4 ? kZero4 : q;
    return q > kTop4 ? kTop4 : q;
}

// Stores the low three bytes of `pixel`, and the fourth too when `spare`
// says it may be overwritten (by the next pixel): one store instead of three.
inline void storePixel(std::uint32_t pixel, std::uint8_t* out, bool spare) {
    static_assert(std::endian::native == std::endian::little, "the bytes of `pixel` are taken lowest first");
    if (spare) {
        std::memcpy(out, &pixel, 4);
    } else {
        out[0] = static_cast<std::uint8_t>(pixel);
        out[1] = static_cast<std::uint8_t>(pixel >> 8);
        out[2] = static_cast<std::uint8_t>(pixel >> 16);
    }
}

// Puts an estimate q of floor(n / d) right when it is off by at most one;
// n, d and (q + 1) * d must be whole numbers below 2^24, where float
// arithmetic is exact.
inline F32x4 correctedQuotient(F32x4 q, F32x4 n, float d) {
    q += __builtin_convertvector(q * d > n, F32x4);           // a true lane is -1
    q -= __builtin_convertvector((q + 1.0f) * d <= n, F32x4);  // ... and here +1
    return q;
}

}  // namespace pivora::detail
