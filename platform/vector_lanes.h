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

// Four vectors of whole numbers 0..255 as sixteen bytes, in lane order.
inline Byte16 packBytes(Float4 a, Float4 b, Float4 c, Float4 d) {
    const Int4 ia = __builtin_convertvector(a, Int4), ib = __builtin_convertvector(b, Int4);
    const Int4 ic = __builtin_convertvector(c, Int4), id = __builtin_convertvector(d, Int4);
#if defined(__SSE2__)
    return __builtin_bit_cast(Byte16, __builtin_ia32_packuswb128(__builtin_ia32_packssdw128(ia, ib),
                                                                  __builtin_ia32_packssdw128(ic, id)));
#else
    Byte16 out;
    for (int k = 0; k < 4; ++k) {
        out[k] = static_cast<std::uint8_t>(ia[k]);
        out[4 + k] = static_cast<std::uint8_t>(ib[k]);
        out[8 + k] = static_cast<std::uint8_t>(ic[k]);
        out[12 + k] = static_cast<std::uint8_t>(id[k]);
    }
    return out;
#endif
}

}  // namespace pivora
