#pragma once
// Short vectors of whole numbers for the picture loops, as GCC and Clang
// vector types, and the two operations that want one instruction of the
// processor at hand; each has a portable form for other processors.
#include <cstdint>

namespace pivora {

typedef std::uint8_t Byte16 __attribute__((vector_size(16)));
typedef std::uint16_t Word8 __attribute__((vector_size(16)));
typedef std::int16_t Short8 __attribute__((vector_size(16)));
typedef std::int32_t Int4 __attribute__((vector_size(16)));
typedef float Float4 __attribute__((vector_size(16)));

// The low (or high) eight bytes of two vectors interleaved: a0 b0 a1 b1 ...
// a7 b7 (or a8 b8 ... a15 b15). With zeros as b, the bytes widened to 16-bit
// lanes.
inline Byte16 interleaveLow(Byte16 a, Byte16 b) {
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline Byte16 interleaveHigh(Byte16 a, Byte16 b) {
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}
inline Word8 widenLowBytes(Byte16 v) { return __builtin_bit_cast(Word8, interleaveLow(v, Byte16{})); }
inline Word8 widenHighBytes(Byte16 v) { return __builtin_bit_cast(Word8, interleaveHigh(v, Byte16{})); }

// Each lane cut to its whole part, toward zero.
inline Float4 truncated(Float4 v) { return __builtin_convertvector(__builtin_convertvector(v, Int4), Float4); }

// Pairs of 16-bit lanes multiplied and summed into 32-bit lanes.
inline Int4 multiplyAddPairs(Short8 a, Short8 b) {
#if defined(__SSE2__)
    return __builtin_ia32_pmaddwd128(a, b);
#else
    const Int4 ae = __builtin_convertvector(__builtin_shufflevector(a, a, 0, 2, 4, 6), Int4);
    const Int4 ao = __builtin_convertvector(__builtin_shufflevector(a, a, 1, 3, 5, 7), Int4);
    const Int4 be = __builtin_convertvector(__builtin_shufflevector(b, b, 0, 2, 4, 6), Int4);
    const Int4 bo = __builtin_convertvector(__builtin_shufflevector(b, b, 1, 3, 5, 7), Int4);
    return ae * be + ao * bo;
#endif
}

// Four vectors of whole numbers as sixteen bytes, in lane order, each
// saturated to 0..255.
inline Byte16 packBytes(Int4 a, Int4 b, Int4 c, Int4 d) {
#if defined(__SSE2__)
    return __builtin_bit_cast(Byte16, __builtin_ia32_packuswb128(__builtin_ia32_packssdw128(a, b),
                                                                  __builtin_ia32_packssdw128(c, d)));
#else
    Byte16 out;
    const auto byte = [](std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int k = 0; k < 4; ++k) {
        out[k] = byte(a[k]);
        out[4 + k] = byte(b[k]);
        out[8 + k] = byte(c[k]);
        out[12 + k] = byte(d[k]);
    }
    return out;
#endif
}

// Four vectors of whole numbers 0..255 held in floats as sixteen bytes.
inline Byte16 packBytes(Float4 a, Float4 b, Float4 c, Float4 d) {
    return packBytes(__builtin_convertvector(a, Int4), __builtin_convertvector(b, Int4), __builtin_convertvector(c, Int4),
                     __builtin_convertvector(d, Int4));
}

}  // namespace pivora
