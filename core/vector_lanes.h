#pragma once
// Short vectors of whole numbers for the picture loops, as GCC and Clang
// vector types, and the operations that want one instruction of the
// processor at hand; each has a portable form for other processors.
//
// Three widths: 16 bytes (every processor), 32 and 64 bytes. The wider ones
// are for loops that run only where widestVectorLanes() says the processor
// has them: such a loop is a function marked PIVORA_LANES_32 or
// PIVORA_LANES_64, which compiles it (and what it inlines) for those
// instructions, over a PIVORA_ALWAYS_INLINE template written once for every
// width with the overloads below. Wide vectors never cross a call into code
// compiled without those instructions (the calling conventions differ), which
// is why the templates must be inlined. This is GCC's way: GCC checks the
// instructions where a template has been inlined, while Clang 14 already
// refuses wide vectors in the template's own body.
#include <cstdint>

// PIVORA_PORTABLE_LANES builds the portable forms on x86 too, to try them;
// Clang (the fuzz tree's compiler) always builds them.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(PIVORA_PORTABLE_LANES) && !defined(__clang__)
#define PIVORA_X86_LANES 1
#include <immintrin.h>
#define PIVORA_LANES_32 __attribute__((target("avx2")))
#define PIVORA_LANES_64 __attribute__((target("avx2,avx512f,avx512bw")))
#else
#define PIVORA_LANES_32
#define PIVORA_LANES_64
#endif
#define PIVORA_ALWAYS_INLINE inline __attribute__((always_inline))
#define PIVORA_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))

namespace pivora {

// The vector widths a loop can be compiled for, in bytes.
enum class VectorLanes { Bytes16 = 16, Bytes32 = 32, Bytes64 = 64 };

// The widest lanes this processor runs (asked once).
VectorLanes widestVectorLanes();
// Whether it runs these (the tests try every width the processor has).
bool processorHasLanes(VectorLanes lanes);

// Each type is named for its lanes: the kind of number (U unsigned, I signed,
// F floating point), its bits, and how many lanes: I32x8 is eight 32-bit
// whole numbers (32 bytes), U16x8 eight unsigned 16-bit ones (16 bytes).
typedef std::uint8_t U8x16 __attribute__((vector_size(16)));
typedef std::uint16_t U16x8 __attribute__((vector_size(16)));
typedef std::int16_t I16x8 __attribute__((vector_size(16)));
typedef std::int32_t I32x4 __attribute__((vector_size(16)));
typedef float F32x4 __attribute__((vector_size(16)));
typedef std::uint8_t U8x8 __attribute__((vector_size(8)));
typedef std::uint8_t U8x32 __attribute__((vector_size(32)));
typedef std::uint16_t U16x16 __attribute__((vector_size(32)));
typedef std::int16_t I16x16 __attribute__((vector_size(32)));
typedef std::int32_t I32x8 __attribute__((vector_size(32)));
typedef float F32x8 __attribute__((vector_size(32)));
typedef std::uint8_t U8x64 __attribute__((vector_size(64)));
typedef std::uint16_t U16x32 __attribute__((vector_size(64)));
typedef std::int16_t I16x32 __attribute__((vector_size(64)));
typedef std::int32_t I32x16 __attribute__((vector_size(64)));
typedef float F32x16 __attribute__((vector_size(64)));

// The vector types of one width, for the templates.
template <int Bytes>
struct Lanes;
template <>
struct Lanes<16> {
    using Bytes = U8x16;
    using HalfBytes = U8x8;  // as many bytes as Words has lanes
    using Words = U16x8;
    using Shorts = I16x8;
    using Ints = I32x4;
    using Floats = F32x4;
};
template <>
struct Lanes<32> {
    using Bytes = U8x32;
    using HalfBytes = U8x16;
    using Words = U16x16;
    using Shorts = I16x16;
    using Ints = I32x8;
    using Floats = F32x8;
};
template <>
struct Lanes<64> {
    using Bytes = U8x64;
    using HalfBytes = U8x32;
    using Words = U16x32;
    using Shorts = I16x32;
    using Ints = I32x16;
    using Floats = F32x16;
};

// The low (or high) eight bytes of two vectors interleaved: a0 b0 a1 b1 ...
// a7 b7 (or a8 b8 ... a15 b15). With zeros as b, the bytes widened to 16-bit
// lanes.
inline U8x16 interleaveLow(U8x16 a, U8x16 b) {
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline U8x16 interleaveHigh(U8x16 a, U8x16 b) {
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}

// Each lane cut to its whole part, toward zero.
inline F32x4 truncated(F32x4 v) { return __builtin_convertvector(__builtin_convertvector(v, I32x4), F32x4); }

// Pairs of 16-bit lanes multiplied and summed into 32-bit lanes.
inline I32x4 multiplyAddPairs(I16x8 a, I16x8 b) {
#if defined(__SSE2__) && defined(PIVORA_X86_LANES)
    return __builtin_ia32_pmaddwd128(a, b);
#else
    const I32x4 ae = __builtin_convertvector(__builtin_shufflevector(a, a, 0, 2, 4, 6), I32x4);
    const I32x4 ao = __builtin_convertvector(__builtin_shufflevector(a, a, 1, 3, 5, 7), I32x4);
    const I32x4 be = __builtin_convertvector(__builtin_shufflevector(b, b, 0, 2, 4, 6), I32x4);
    const I32x4 bo = __builtin_convertvector(__builtin_shufflevector(b, b, 1, 3, 5, 7), I32x4);
    return ae * be + ao * bo;
#endif
}

// Four vectors of whole numbers as sixteen bytes, in lane order, each
// saturated to 0..255.
inline U8x16 packBytes(I32x4 a, I32x4 b, I32x4 c, I32x4 d) {
#if defined(__SSE2__) && defined(PIVORA_X86_LANES)
    return __builtin_bit_cast(U8x16, __builtin_ia32_packuswb128(__builtin_ia32_packssdw128(a, b),
                                                                  __builtin_ia32_packssdw128(c, d)));
#else
    U8x16 out;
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
inline U8x16 packBytes(F32x4 a, F32x4 b, F32x4 c, F32x4 d) {
    return packBytes(__builtin_convertvector(a, I32x4), __builtin_convertvector(b, I32x4), __builtin_convertvector(c, I32x4),
                     __builtin_convertvector(d, I32x4));
}

// ---- the operations for every width. Wider vectors work as several
// 16-byte lanes side by side: interleaving and packing stay within each
// 16-byte lane, as the processor's own instructions do.

// A 16-bit lane's high half of the product: (a * b) >> 16.
inline U16x8 multiplyHigh(U16x8 a, U16x8 b) {
#if defined(__SSE2__) && defined(PIVORA_X86_LANES)
    return __builtin_bit_cast(U16x8, _mm_mulhi_epu16(__builtin_bit_cast(__m128i, a), __builtin_bit_cast(__m128i, b)));
#else
    typedef std::uint32_t U32x8 __attribute__((vector_size(32)));
    return __builtin_convertvector((__builtin_convertvector(a, U32x8) * __builtin_convertvector(b, U32x8)) >> 16, U16x8);
#endif
}

// Two vectors of 16-bit whole numbers as bytes, each saturated to 0..255:
// within each 16-byte lane, a's words and then b's.
inline U8x16 packWords(U16x8 a, U16x8 b) {
#if defined(__SSE2__) && defined(PIVORA_X86_LANES)
    return __builtin_bit_cast(U8x16, _mm_packus_epi16(__builtin_bit_cast(__m128i, a), __builtin_bit_cast(__m128i, b)));
#else
    U8x16 out;
    for (int k = 0; k < 8; ++k) {
        out[k] = static_cast<std::uint8_t>(a[k] > 255 ? 255 : a[k]);
        out[8 + k] = static_cast<std::uint8_t>(b[k] > 255 ? 255 : b[k]);
    }
    return out;
#endif
}

// Each 16-byte lane of a moved down by four bytes, the first four bytes of
// the same lane of b coming in behind: bytes 4..15 of a, then 0..3 of b.
inline U8x16 shiftInFour(U8x16 a, U8x16 b) {
    return __builtin_shufflevector(a, b, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19);
}

// Bytes widened to 16-bit lanes, in order.
inline U16x8 widenBytes(U8x8 v) { return __builtin_convertvector(v, U16x8); }

// The same alpha word (the fourth of each four) in all four words of a pixel.
inline U16x8 spreadFourth(U16x8 w) { return __builtin_shufflevector(w, w, 3, 3, 3, 3, 7, 7, 7, 7); }

#if defined(PIVORA_X86_LANES)
PIVORA_LANES_32 inline U8x32 interleaveLow(U8x32 a, U8x32 b) {
    return __builtin_bit_cast(U8x32, _mm256_unpacklo_epi8(__builtin_bit_cast(__m256i, a), __builtin_bit_cast(__m256i, b)));
}
PIVORA_LANES_32 inline U8x32 interleaveHigh(U8x32 a, U8x32 b) {
    return __builtin_bit_cast(U8x32, _mm256_unpackhi_epi8(__builtin_bit_cast(__m256i, a), __builtin_bit_cast(__m256i, b)));
}
PIVORA_LANES_32 inline I32x8 multiplyAddPairs(I16x16 a, I16x16 b) {
    return __builtin_bit_cast(I32x8, _mm256_madd_epi16(__builtin_bit_cast(__m256i, a), __builtin_bit_cast(__m256i, b)));
}
PIVORA_LANES_32 inline U8x32 packBytes(I32x8 a, I32x8 b, I32x8 c, I32x8 d) {
    return __builtin_bit_cast(U8x32, _mm256_packus_epi16(_mm256_packs_epi32(__builtin_bit_cast(__m256i, a), __builtin_bit_cast(__m256i, b)),
                                          _mm256_packs_epi32(__builtin_bit_cast(__m256i, c), __builtin_bit_cast(__m256i, d))));
}
PIVORA_LANES_32 inline U8x32 packWords(U16x16 a, U16x16 b) {
    return __builtin_bit_cast(U8x32, _mm256_packus_epi16(__builtin_bit_cast(__m256i, a), __builtin_bit_cast(__m256i, b)));
}
PIVORA_LANES_32 inline U16x16 multiplyHigh(U16x16 a, U16x16 b) {
    return __builtin_bit_cast(U16x16, _mm256_mulhi_epu16(__builtin_bit_cast(__m256i, a), __builtin_bit_cast(__m256i, b)));
}
PIVORA_LANES_32 inline U8x32 shiftInFour(U8x32 a, U8x32 b) {
    return __builtin_bit_cast(U8x32, _mm256_alignr_epi8(__builtin_bit_cast(__m256i, b), __builtin_bit_cast(__m256i, a), 4));
}
PIVORA_LANES_32 inline U16x16 widenBytes(U8x16 v) {
    return __builtin_bit_cast(U16x16, _mm256_cvtepu8_epi16(__builtin_bit_cast(__m128i, v)));
}
PIVORA_LANES_32 inline U16x16 spreadFourth(U16x16 w) {
    return __builtin_shufflevector(w, w, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
}

PIVORA_LANES_64 inline U8x64 interleaveLow(U8x64 a, U8x64 b) {
    return __builtin_bit_cast(U8x64, _mm512_unpacklo_epi8(__builtin_bit_cast(__m512i, a), __builtin_bit_cast(__m512i, b)));
}
PIVORA_LANES_64 inline U8x64 interleaveHigh(U8x64 a, U8x64 b) {
    return __builtin_bit_cast(U8x64, _mm512_unpackhi_epi8(__builtin_bit_cast(__m512i, a), __builtin_bit_cast(__m512i, b)));
}
PIVORA_LANES_64 inline I32x16 multiplyAddPairs(I16x32 a, I16x32 b) {
    return __builtin_bit_cast(I32x16, _mm512_madd_epi16(__builtin_bit_cast(__m512i, a), __builtin_bit_cast(__m512i, b)));
}
PIVORA_LANES_64 inline U8x64 packBytes(I32x16 a, I32x16 b, I32x16 c, I32x16 d) {
    return __builtin_bit_cast(U8x64, _mm512_packus_epi16(_mm512_packs_epi32(__builtin_bit_cast(__m512i, a), __builtin_bit_cast(__m512i, b)),
                                          _mm512_packs_epi32(__builtin_bit_cast(__m512i, c), __builtin_bit_cast(__m512i, d))));
}
PIVORA_LANES_64 inline U8x64 packWords(U16x32 a, U16x32 b) {
    return __builtin_bit_cast(U8x64, _mm512_packus_epi16(__builtin_bit_cast(__m512i, a), __builtin_bit_cast(__m512i, b)));
}
PIVORA_LANES_64 inline U16x32 multiplyHigh(U16x32 a, U16x32 b) {
    return __builtin_bit_cast(U16x32, _mm512_mulhi_epu16(__builtin_bit_cast(__m512i, a), __builtin_bit_cast(__m512i, b)));
}
PIVORA_LANES_64 inline U8x64 shiftInFour(U8x64 a, U8x64 b) {
    return __builtin_bit_cast(U8x64, _mm512_alignr_epi8(__builtin_bit_cast(__m512i, b), __builtin_bit_cast(__m512i, a), 4));
}
PIVORA_LANES_64 inline U16x32 widenBytes(U8x32 v) {
    return __builtin_bit_cast(U16x32, _mm512_cvtepu8_epi16(__builtin_bit_cast(__m256i, v)));
}
PIVORA_LANES_64 inline U16x32 spreadFourth(U16x32 w) {
    return __builtin_shufflevector(w, w, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 19, 19, 19, 19, 23,
                                   23, 23, 23, 27, 27, 27, 27, 31, 31, 31, 31);
}
#else
// Elsewhere the wide vectors are run as 16-byte halves.
template <class Wide, class Half, class Op>
inline Wide byHalves(Wide a, Wide b, Op op) {
    Half ah[sizeof(Wide) / 16], bh[sizeof(Wide) / 16];
    __builtin_memcpy(ah, &a, sizeof a);
    __builtin_memcpy(bh, &b, sizeof b);
    for (unsigned k = 0; k < sizeof(Wide) / 16; ++k) ah[k] = op(ah[k], bh[k]);
    Wide out;
    __builtin_memcpy(&out, ah, sizeof out);
    return out;
}
inline U8x32 interleaveLow(U8x32 a, U8x32 b) { return byHalves<U8x32, U8x16>(a, b, [](U8x16 x, U8x16 y) { return interleaveLow(x, y); }); }
inline U8x32 interleaveHigh(U8x32 a, U8x32 b) { return byHalves<U8x32, U8x16>(a, b, [](U8x16 x, U8x16 y) { return interleaveHigh(x, y); }); }
inline U8x64 interleaveLow(U8x64 a, U8x64 b) { return byHalves<U8x64, U8x16>(a, b, [](U8x16 x, U8x16 y) { return interleaveLow(x, y); }); }
inline U8x64 interleaveHigh(U8x64 a, U8x64 b) { return byHalves<U8x64, U8x16>(a, b, [](U8x16 x, U8x16 y) { return interleaveHigh(x, y); }); }
inline I32x8 multiplyAddPairs(I16x16 a, I16x16 b) {
    I32x8 out;
    for (int k = 0; k < 8; ++k) out[k] = a[2 * k] * b[2 * k] + a[2 * k + 1] * b[2 * k + 1];
    return out;
}
inline I32x16 multiplyAddPairs(I16x32 a, I16x32 b) {
    I32x16 out;
    for (int k = 0; k < 16; ++k) out[k] = a[2 * k] * b[2 * k] + a[2 * k + 1] * b[2 * k + 1];
    return out;
}
template <class Bytes, class Ints>
inline Bytes packBytesWide(Ints a, Ints b, Ints c, Ints d) {
    constexpr int lanes = sizeof(Bytes) / 16;
    Bytes out;
    const Ints* parts[4] = {&a, &b, &c, &d};
    for (int lane = 0; lane < lanes; ++lane) {
        for (int p = 0; p < 4; ++p) {
            for (int k = 0; k < 4; ++k) {
                const std::int32_t v = (*parts[p])[4 * lane + k];
                out[16 * lane + 4 * p + k] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return out;
}
inline U8x32 packBytes(I32x8 a, I32x8 b, I32x8 c, I32x8 d) { return packBytesWide<U8x32>(a, b, c, d); }
inline U8x64 packBytes(I32x16 a, I32x16 b, I32x16 c, I32x16 d) { return packBytesWide<U8x64>(a, b, c, d); }
template <class Bytes, class Words>
inline Bytes packWordsWide(Words a, Words b) {
    Bytes out;
    for (unsigned lane = 0; lane < sizeof(Bytes) / 16; ++lane) {
        for (int k = 0; k < 8; ++k) {
            out[16 * lane + k] = static_cast<std::uint8_t>(a[8 * lane + k] > 255 ? 255 : a[8 * lane + k]);
            out[16 * lane + 8 + k] = static_cast<std::uint8_t>(b[8 * lane + k] > 255 ? 255 : b[8 * lane + k]);
        }
    }
    return out;
}
inline U8x32 packWords(U16x16 a, U16x16 b) { return packWordsWide<U8x32>(a, b); }
inline U8x64 packWords(U16x32 a, U16x32 b) { return packWordsWide<U8x64>(a, b); }
inline U16x16 multiplyHigh(U16x16 a, U16x16 b) {
    U16x16 out;
    for (int k = 0; k < 16; ++k) out[k] = static_cast<std::uint16_t>((std::uint32_t{a[k]} * b[k]) >> 16);
    return out;
}
inline U16x32 multiplyHigh(U16x32 a, U16x32 b) {
    U16x32 out;
    for (int k = 0; k < 32; ++k) out[k] = static_cast<std::uint16_t>((std::uint32_t{a[k]} * b[k]) >> 16);
    return out;
}
inline U8x32 shiftInFour(U8x32 a, U8x32 b) {
    return byHalves<U8x32, U8x16>(a, b, [](U8x16 x, U8x16 y) { return shiftInFour(x, y); });
}
inline U8x64 shiftInFour(U8x64 a, U8x64 b) {
    return byHalves<U8x64, U8x16>(a, b, [](U8x16 x, U8x16 y) { return shiftInFour(x, y); });
}
inline U16x16 widenBytes(U8x16 v) { return __builtin_convertvector(v, U16x16); }
inline U16x32 widenBytes(U8x32 v) { return __builtin_convertvector(v, U16x32); }
inline U16x16 spreadFourth(U16x16 w) {
    return __builtin_shufflevector(w, w, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
}
inline U16x32 spreadFourth(U16x32 w) {
    return __builtin_shufflevector(w, w, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 19, 19, 19, 19, 23,
                                   23, 23, 23, 27, 27, 27, 27, 31, 31, 31, 31);
}
#endif

// Each lane held to low .. high, and bytes widened to floats (for the fit's
// filters). On x86 the processor's own minimum and maximum (the compiler
// would build a clamp of constants from masks, at three times the
// instructions) and its widening of bytes to whole numbers.
#if defined(PIVORA_X86_LANES)
inline F32x4 lanesWithin(F32x4 v, float low, float high) {
    return __builtin_bit_cast(F32x4, _mm_min_ps(_mm_max_ps(__builtin_bit_cast(__m128, v), _mm_set1_ps(low)), _mm_set1_ps(high)));
}
PIVORA_LANES_32 inline F32x8 lanesWithin(F32x8 v, float low, float high) {
    return __builtin_bit_cast(F32x8, _mm256_min_ps(_mm256_max_ps(__builtin_bit_cast(__m256, v), _mm256_set1_ps(low)),
                                                   _mm256_set1_ps(high)));
}
PIVORA_LANES_32 inline F32x8 bytesToFloats(U8x16 v) {  // the first eight bytes
    return __builtin_bit_cast(F32x8, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(__builtin_bit_cast(__m128i, v))));
}
#else
inline F32x4 lanesWithin(F32x4 v, float low, float high) {
    v = v < low ? F32x4{} + low : v;
    return v > high ? F32x4{} + high : v;
}
inline F32x8 lanesWithin(F32x8 v, float low, float high) {
    v = v < low ? F32x8{} + low : v;
    return v > high ? F32x8{} + high : v;
}
inline F32x8 bytesToFloats(U8x16 v) {
    return __builtin_convertvector(__builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7), I32x8), F32x8);
}
#endif

// 16-byte lanes put side by side, and one taken out again.
PIVORA_ALWAYS_INLINE U8x32 joinLanes(U8x16 a, U8x16 b) {
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                   22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
}
PIVORA_ALWAYS_INLINE U8x64 joinLanes(U8x16 a, U8x16 b, U8x16 c, U8x16 d) {
    const U8x32 ab = joinLanes(a, b), cd = joinLanes(c, d);
    return __builtin_shufflevector(ab, cd, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                   22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
                                   44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63);
}
template <class Bytes>
PIVORA_ALWAYS_INLINE U8x16 laneOf(Bytes v, int k) {
    U8x16 lane;
    __builtin_memcpy(&lane, reinterpret_cast<const unsigned char*>(&v) + 16 * k, 16);
    return lane;
}

// Bytes widened to 16-bit lanes within each 16-byte lane (low or high half
// of each).
template <class Bytes>
PIVORA_ALWAYS_INLINE auto widenLow(Bytes v) {
    return __builtin_bit_cast(typename Lanes<sizeof(Bytes)>::Shorts, interleaveLow(v, Bytes{}));
}
template <class Bytes>
PIVORA_ALWAYS_INLINE auto widenHigh(Bytes v) {
    return __builtin_bit_cast(typename Lanes<sizeof(Bytes)>::Shorts, interleaveHigh(v, Bytes{}));
}

}  // namespace pivora
