// The Lanczos-3 fit. Each band of output rows keeps a ring of horizontally
// filtered source rows, one pixel's four channels to a vector as the
// stretches keep them, and sums the ring's rows down. The horizontal pass
// rounds to whole 8-bit values, so a band's rows do not depend on where the
// band starts, and any split gives the same bytes. Where the processor has
// 32-byte vectors the passes take two pixels a vector; the products and
// their order are the same, and so are the bytes.
#include "imaging/picture_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

#include "imaging/mitchell_axis.h"
#include "imaging/stretch_lanes.h"
#include "work/work_pool.h"

namespace pivora {
namespace {

using detail::FilterAxis;
using detail::kGroup;
using detail::kZero4;

constexpr double kLobes = 3;

double sinc(double x) {
    if (x == 0) return 1;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos(double x) { return x > -kLobes && x < kLobes ? sinc(x) * sinc(x / kLobes) : 0; }

// One axis: output index i from the source indices first[i] .. first[i] +
// taps - 1 (windows padded to one length with zero weights), the weights
// normalised to a sum of one over the part of the window inside the picture.
FilterAxis lanczosAxis(int inSize, double start, double length, int outSize) {
    const double scale = length / outSize;
    const double filterScale = std::max(scale, 1.0);
    const double support = kLobes * filterScale;
    struct Window {
        int lo, hi;
        double centre;
    };
    std::vector<Window> windows(static_cast<std::size_t>(outSize));
    int taps = 1;
    for (int i = 0; i < outSize; ++i) {
        const double centre = start + (i + 0.5) * scale;
        int lo = std::max(static_cast<int>(std::floor(centre - support + 0.5)), 0);
        int hi = std::min(static_cast<int>(std::floor(centre + support + 0.5)), inSize) - 1;
        lo = std::min(lo, inSize - 1);
        hi = std::max(hi, lo);
        windows[static_cast<std::size_t>(i)] = {lo, hi, centre};
        taps = std::max(taps, hi - lo + 1);
    }
    FilterAxis axis;
    axis.taps = taps;
    axis.first.resize(static_cast<std::size_t>(outSize));
    axis.weights.assign(static_cast<std::size_t>(outSize) * taps, kZero4);
    axis.sum.resize(static_cast<std::size_t>(outSize));
    axis.inverseSum.resize(static_cast<std::size_t>(outSize));
    std::vector<double> weights(static_cast<std::size_t>(taps));
    for (int i = 0; i < outSize; ++i) {
        const Window& w = windows[static_cast<std::size_t>(i)];
        const int first = std::min(w.lo, inSize - taps);  // the padded window stays inside the picture
        double sum = 0;
        for (int j = w.lo; j <= w.hi; ++j) {
            weights[static_cast<std::size_t>(j - w.lo)] = lanczos((j - w.centre + 0.5) / filterScale);
            sum += weights[static_cast<std::size_t>(j - w.lo)];
        }
        F32x4* out = axis.weights.data() + static_cast<std::size_t>(i) * taps;
        if (std::abs(sum) < 1e-9) {  // cannot happen for a window of at least one tap; the nearest pixel then
            out[std::clamp(static_cast<int>(std::floor(w.centre)), w.lo, w.hi) - first] = kZero4 + 1.0f;
        } else {
            for (int j = w.lo; j <= w.hi; ++j)
                out[j - first] = kZero4 + static_cast<float>(weights[static_cast<std::size_t>(j - w.lo)] / sum);
        }
        axis.first[static_cast<std::size_t>(i)] = first;
        axis.sum[static_cast<std::size_t>(i)] = 1.0f;
        axis.inverseSum[static_cast<std::size_t>(i)] = 1.0f;
    }
    return axis;
}

// The passes are written once over a vector of one or two pixels' four
// channels (F32x4, or F32x8 where the processor has 32-byte lanes; each
// lane's arithmetic is the same plain float arithmetic, so both give the
// same bytes). Pixels of kRows source rows in a row of filtered values
// lie side by side: rows r and r + 1 of a pair fill the two halves of one
// wide vector.
template <typename V>
struct Wide;
template <>
struct Wide<F32x4> {
    using Ints = I32x4;
    static constexpr int kPixels = 1;
};
template <>
struct Wide<F32x8> {
    using Ints = I32x8;
    static constexpr int kPixels = 2;
};

template <typename V>
PIVORA_ALWAYS_INLINE V loadPixels(const F32x4* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The sum + 0.5 cut toward zero and held to 0..255.
PIVORA_ALWAYS_INLINE F32x4 roundedWide(F32x4 sum) {
    return lanesWithin(__builtin_convertvector(__builtin_convertvector(sum + 0.5f, I32x4), F32x4), 0.0f, 255.0f);
}

PIVORA_ALWAYS_INLINE F32x8 roundedWide(F32x8 sum) {
    return lanesWithin(__builtin_convertvector(__builtin_convertvector(sum + 0.5f, I32x8), F32x8), 0.0f, 255.0f);
}

// The output columns a tile of a band makes, and the source columns their
// windows reach.
struct Columns {
    int outFirst, outEnd;
    int sourceFirst, sourceEnd;
};

// `count` (a multiple of four) 24-bit pixels as one F32x4 each, for the
// 32-byte path: four pixels' twelve bytes spread to four lanes each (the
// fourth a copy of the third, of no meaning) by one shuffle, widened to
// floats, stored two pixels at a time. Sixteen bytes are read from the
// twelve on: two more pixels must follow the last.
PIVORA_LANES_32 void widenBgrFours(const std::uint8_t* p, int count, F32x4* out) {
    for (int x = 0; x < count; x += 4, p += 12) {
        U8x16 v;
        std::memcpy(&v, p, 16);
        const U8x16 spread = __builtin_shufflevector(v, v, 0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11);
        const F32x8 first = bytesToFloats(spread);
        const F32x8 second = bytesToFloats(__builtin_shufflevector(spread, spread, 8, 9, 10, 11, 12, 13, 14, 15, 8, 9,
                                                                   10, 11, 12, 13, 14, 15));
        std::memcpy(out + x, &first, sizeof first);
        std::memcpy(out + x + 2, &second, sizeof second);
    }
}

// Source columns columns.sourceFirst .. sourceEnd - 1 of row y as one F32x4
// per pixel, `step` F32x4 apart: blue, green, red and a fourth lane of no
// meaning; a 32-bit pixel laid onto white (colour * alpha + 255 * (1 -
// alpha)).
template <typename V>
PIVORA_ALWAYS_INLINE void widenRowInto(const Picture& source, int y, const Columns& columns, F32x4* out, int step) {
    const int width = source.width, end = columns.sourceEnd;
    int x = columns.sourceFirst;
    out -= static_cast<std::ptrdiff_t>(x) * step;
    if (source.bitsPerPixel == 24) {
        const std::uint8_t* p = source.row(y) + 3 * static_cast<std::size_t>(x);
        if constexpr (Wide<V>::kPixels == 2) {
            if (step == 1) {
                // Whole groups of four, two pixels of the row following the last.
                const int count = std::max(0, std::min(end - x, width - 2 - x) / 4 * 4);
                widenBgrFours(p, count, out + x);
                x += count;
                p += 3 * static_cast<std::size_t>(count);
            }
        }
        for (; x < end; ++x, p += 3) out[x * step] = F32x4{float(p[0]), float(p[1]), float(p[2]), 0.0f};
        return;
    }
    constexpr float kInverse255 = 1.0f / 255.0f;
    const std::uint8_t* p = source.row(y) + 4 * static_cast<std::size_t>(x);
    for (; x < end; ++x, p += 4) {
        const float alpha = p[3] * kInverse255;
        const F32x4 colour = {float(p[0]), float(p[1]), float(p[2]), 0.0f};
        out[x * step] = colour * alpha + (255.0f - 255.0f * alpha);
    }
}

// The horizontal pass of kGroup source rows, widened into `pixels` (row r
// at r * rowPixels), into the ring rows `out` (the tile's columns).
//
// Even and odd taps are summed apart (more chains of additions keep the
// adder busy) and added at the end. With 32-byte lanes one vector holds two
// neighbouring pixels of a row, so one multiply takes an even and an odd
// tap at once: the same sums in the same order, in half the instructions.
// The pair past a window of odd length has a weight of zero, over the
// pixel after the tile's last (zero, or a pixel of the row).
PIVORA_ALWAYS_INLINE void filterGroup(const F32x4* pixels, std::size_t rowPixels, const FilterAxis& across,
                                      const std::vector<F32x8>&, const Columns& columns, F32x4* const* out,
                                      F32x4 /*lanes*/) {
    const int taps = across.taps;
    for (int i = columns.outFirst; i < columns.outEnd; ++i) {
        const F32x4* w = across.weights.data() + static_cast<std::size_t>(i) * taps;
        const F32x4* p0 = pixels + (across.first[static_cast<std::size_t>(i)] - columns.sourceFirst);
        const F32x4 *p1 = p0 + rowPixels, *p2 = p1 + rowPixels, *p3 = p2 + rowPixels;
        F32x4 e0 = kZero4, e1 = kZero4, e2 = kZero4, e3 = kZero4, o0 = kZero4, o1 = kZero4, o2 = kZero4, o3 = kZero4;
        int t = 0;
        for (; t + 1 < taps; t += 2) {
            const F32x4 we = kZero4 + w[t][0], wo = kZero4 + w[t + 1][0];
            e0 += we * p0[t];
            o0 += wo * p0[t + 1];
            e1 += we * p1[t];
            o1 += wo * p1[t + 1];
            e2 += we * p2[t];
            o2 += wo * p2[t + 1];
            e3 += we * p3[t];
            o3 += wo * p3[t + 1];
        }
        if (t < taps) {
            const F32x4 we = kZero4 + w[t][0];
            e0 += we * p0[t];
            e1 += we * p1[t];
            e2 += we * p2[t];
            e3 += we * p3[t];
        }
        const int at = i - columns.outFirst;
        out[0][at] = roundedWide(e0 + o0);
        out[1][at] = roundedWide(e1 + o1);
        out[2][at] = roundedWide(e2 + o2);
        out[3][at] = roundedWide(e3 + o3);
    }
}

PIVORA_ALWAYS_INLINE void filterGroup(const F32x4* pixels, std::size_t rowPixels, const FilterAxis& across,
                                      const std::vector<F32x8>& pairWeights, const Columns& columns,
                                      F32x4* const* out, F32x8 /*lanes*/) {
    const int pairs = (across.taps + 1) / 2;
    for (int i = columns.outFirst; i < columns.outEnd; ++i) {
        const F32x8* w = pairWeights.data() + static_cast<std::size_t>(i) * pairs;
        const F32x4* p0 = pixels + (across.first[static_cast<std::size_t>(i)] - columns.sourceFirst);
        const F32x4 *p1 = p0 + rowPixels, *p2 = p1 + rowPixels, *p3 = p2 + rowPixels;
        F32x8 r0 = {}, r1 = {}, r2 = {}, r3 = {};
        for (int t = 0; t < pairs; ++t) {
            F32x8 wt;
            std::memcpy(&wt, w + t, sizeof wt);  // the vector's memory is aligned to 16 bytes, not 32
            r0 += wt * loadPixels<F32x8>(p0 + 2 * t);
            r1 += wt * loadPixels<F32x8>(p1 + 2 * t);
            r2 += wt * loadPixels<F32x8>(p2 + 2 * t);
            r3 += wt * loadPixels<F32x8>(p3 + 2 * t);
        }
        // Even taps in the low half, odd ones in the high: rows 0 and 1, 2 and 3 side by side, then added.
        const F32x8 first = roundedWide(__builtin_shufflevector(r0, r1, 0, 1, 2, 3, 8, 9, 10, 11) +
                                        __builtin_shufflevector(r0, r1, 4, 5, 6, 7, 12, 13, 14, 15));
        const F32x8 second = roundedWide(__builtin_shufflevector(r2, r3, 0, 1, 2, 3, 8, 9, 10, 11) +
                                         __builtin_shufflevector(r2, r3, 4, 5, 6, 7, 12, 13, 14, 15));
        const int at = i - columns.outFirst;
        out[0][at] = __builtin_shufflevector(first, first, 0, 1, 2, 3);
        out[1][at] = __builtin_shufflevector(first, first, 4, 5, 6, 7);
        out[2][at] = __builtin_shufflevector(second, second, 0, 1, 2, 3);
        out[3][at] = __builtin_shufflevector(second, second, 4, 5, 6, 7);
    }
}

// One source row alone (the last rows of the picture).
PIVORA_ALWAYS_INLINE void filterOne(const F32x4* pixels, const FilterAxis& across, const Columns& columns, F32x4* out) {
    const int taps = across.taps;
    for (int i = columns.outFirst; i < columns.outEnd; ++i) {
        const F32x4* w = across.weights.data() + static_cast<std::size_t>(i) * taps;
        const F32x4* p = pixels + (across.first[static_cast<std::size_t>(i)] - columns.sourceFirst);
        F32x4 even = kZero4, odd = kZero4;
        int t = 0;
        for (; t + 1 < taps; t += 2) {
            even += (kZero4 + w[t][0]) * p[t];
            odd += (kZero4 + w[t + 1][0]) * p[t + 1];
        }
        if (t < taps) even += (kZero4 + w[t][0]) * p[t];
        out[i - columns.outFirst] = roundedWide(even + odd);
    }
}

inline std::uint32_t packed(F32x4 q) {
    const I32x4 v = __builtin_convertvector(q, I32x4);
    return static_cast<std::uint32_t>(v[0]) | static_cast<std::uint32_t>(v[1]) << 8 | static_cast<std::uint32_t>(v[2]) << 16;
}

// Horizontally filtered source rows of a tile, source row r in ring row r % rows.
template <typename V>
struct Ring {
    const Picture& source;
    const FilterAxis& across;
    const std::vector<F32x8>& pairWeights;
    Columns columns;
    int rows, width;
    std::size_t rowPixels;  // the tile's source pixels and one more, for a last pair of taps
    std::vector<F32x4> pixels, ring;
    int next = 0;  // the next source row to filter

    Ring(const Picture& s, const FilterAxis& a, const std::vector<F32x8>& pw, const Columns& c, int taps, int firstRow)
        : source(s), across(a), pairWeights(pw), columns(c), rows(taps + kGroup), width(c.outEnd - c.outFirst),
          rowPixels(static_cast<std::size_t>(c.sourceEnd - c.sourceFirst) + 1), pixels(rowPixels * kGroup),
          ring(static_cast<std::size_t>(rows) * width), next(firstRow) {}

    const F32x4* row(int r) const { return ring.data() + static_cast<std::size_t>(r % rows) * width; }
    F32x4* row(int r) { return ring.data() + static_cast<std::size_t>(r % rows) * width; }

    // Up to kGroup - 1 rows ahead of need: the ring has room for them.
    PIVORA_ALWAYS_INLINE void filterUpTo(int end) {
        while (next < end) {
            if (next + kGroup <= source.height) {
                F32x4* out[kGroup];
                for (int r = 0; r < kGroup; ++r) {
                    widenRowInto<V>(source, next + r, columns, pixels.data() + r * rowPixels, 1);
                    out[r] = row(next + r);
                }
                filterGroup(pixels.data(), rowPixels, across, pairWeights, columns, out, V{});
                next += kGroup;
            } else {
                widenRowInto<V>(source, next, columns, pixels.data(), 1);
                filterOne(pixels.data(), across, columns, row(next));
                next += 1;
            }
        }
    }
};

// Output rows first .. end - 1 of the tile's columns. A pixel's store may
// run a byte into the next pixel of the row, which is written after it (by
// this tile, or by the next tile of the band), never past the row's end.
template <typename V>
PIVORA_ALWAYS_INLINE void fitTile(const Picture& source, const FilterAxis& across,
                                  const std::vector<F32x8>& pairWeights, const FilterAxis& down,
                                  const Columns& columns, int first, int end, std::uint8_t* destination,
                                  std::size_t stride) {
    constexpr int kPer = Wide<V>::kPixels;
    constexpr int kBlock = 8 * kPer;  // output pixels summed together, eight chains of additions
    const int rowWidth = static_cast<int>(across.first.size());
    Ring<V> ring(source, across, pairWeights, columns, down.taps, down.first[static_cast<std::size_t>(first)]);
    const int width = ring.width;
    std::vector<const F32x4*> rows(static_cast<std::size_t>(down.taps));
    for (int y = first; y < end; ++y) {
        const int top = down.first[static_cast<std::size_t>(y)];
        ring.filterUpTo(top + down.taps);
        const F32x4* w = down.weights.data() + static_cast<std::size_t>(y) * down.taps;
        for (int t = 0; t < down.taps; ++t) rows[static_cast<std::size_t>(t)] = ring.row(top + t);
        std::uint8_t* out = destination + static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(columns.outFirst);
        const int room = rowWidth - columns.outFirst;  // pixels from the tile's first to the row's end
        int x = 0;
        for (; x + kBlock <= width; x += kBlock) {
            V a = {}, b = {}, c = {}, d = {}, e = {}, f = {}, g = {}, h = {};
            for (int t = 0; t < down.taps; ++t) {
                const V wt = V{} + w[t][0];
                const F32x4* r = rows[static_cast<std::size_t>(t)] + x;
                a += wt * loadPixels<V>(r);
                b += wt * loadPixels<V>(r + kPer);
                c += wt * loadPixels<V>(r + 2 * kPer);
                d += wt * loadPixels<V>(r + 3 * kPer);
                e += wt * loadPixels<V>(r + 4 * kPer);
                f += wt * loadPixels<V>(r + 5 * kPer);
                g += wt * loadPixels<V>(r + 6 * kPer);
                h += wt * loadPixels<V>(r + 7 * kPer);
            }
            const V sums[8] = {roundedWide(a), roundedWide(b), roundedWide(c), roundedWide(d),
                               roundedWide(e), roundedWide(f), roundedWide(g), roundedWide(h)};
            F32x4 pixel[kBlock];
            std::memcpy(pixel, sums, sizeof pixel);
            // Four pixels' whole numbers to bytes at a time, the fourth byte
            // of each dropped by one shuffle; 16 bytes are stored for every
            // 12 while two pixels more follow in the row.
            for (int q = 0; q < kBlock; q += 4) {
                const int at = x + q;
                if (at + 6 <= room) {
                    const U8x16 bytes = packBytes(pixel[q], pixel[q + 1], pixel[q + 2], pixel[q + 3]);
                    const U8x16 three = __builtin_shufflevector(bytes, bytes, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14,
                                                                15, 15, 15, 15);
                    std::memcpy(out + 3 * at, &three, 16);
                } else {
                    for (int k = 0; k < 4; ++k) detail::storePixel(packed(pixel[q + k]), out + 3 * (at + k), at + k + 1 < room);
                }
            }
        }
        for (; x < width; ++x) {
            F32x4 a = kZero4;
            for (int t = 0; t < down.taps; ++t) a += (kZero4 + w[t][0]) * rows[static_cast<std::size_t>(t)][x];
            detail::storePixel(packed(roundedWide(a)), out + 3 * x, x + 1 < room);
        }
    }
}

// Output columns in tiles of this many. Tiles small enough for a core's own
// cache (512 columns) measured slower than one tile for the pack's whole
// width: the ring and the widened rows stream well, and each tile pays for
// its edges again.
constexpr int kTileColumns = 4096;

template <typename V>
PIVORA_ALWAYS_INLINE void fitBandWith(const Picture& source, const FilterAxis& across,
                                      const std::vector<F32x8>& pairWeights, const FilterAxis& down, int first,
                                      int end, std::uint8_t* destination, std::size_t stride) {
    const int width = static_cast<int>(across.first.size());
    for (int x = 0; x < width; x += kTileColumns) {
        Columns c;
        c.outFirst = x;
        c.outEnd = std::min(width, x + kTileColumns);
        c.sourceFirst = across.first[static_cast<std::size_t>(c.outFirst)];
        c.sourceEnd = source.width;
        for (int i = c.outFirst; i < c.outEnd; ++i) c.sourceFirst = std::min(c.sourceFirst, across.first[static_cast<std::size_t>(i)]);
        int last = 0;
        for (int i = c.outFirst; i < c.outEnd; ++i) last = std::max(last, across.first[static_cast<std::size_t>(i)] + across.taps);
        c.sourceEnd = std::min(source.width, last);
        fitTile<V>(source, across, pairWeights, down, c, first, end, destination, stride);
    }
}

void fitBandPortable(const Picture& source, const FilterAxis& across, const std::vector<F32x8>& pairWeights,
                     const FilterAxis& down, int first, int end, std::uint8_t* destination, std::size_t stride) {
    fitBandWith<F32x4>(source, across, pairWeights, down, first, end, destination, stride);
}

PIVORA_LANES_32 void fitBandWide(const Picture& source, const FilterAxis& across, const std::vector<F32x8>& pairWeights,
                                 const FilterAxis& down, int first, int end, std::uint8_t* destination,
                                 std::size_t stride) {
    fitBandWith<F32x8>(source, across, pairWeights, down, first, end, destination, stride);
}

// An even and an odd tap's weights side by side, each in four lanes, for
// each pair of taps of each output index; a window of odd length ends in a
// weight of zero.
std::vector<F32x8> pairWeightsOf(const FilterAxis& axis) {
    const int pairs = (axis.taps + 1) / 2;
    const std::size_t outputs = axis.first.size();
    std::vector<F32x8> out(outputs * static_cast<std::size_t>(pairs));
    for (std::size_t i = 0; i < outputs; ++i) {
        const F32x4* w = axis.weights.data() + i * static_cast<std::size_t>(axis.taps);
        for (int t = 0; t < pairs; ++t) {
            const float even = w[2 * t][0], odd = 2 * t + 1 < axis.taps ? w[2 * t + 1][0] : 0.0f;
            const F32x8 both = {even, even, even, even, odd, odd, odd, odd};
            std::memcpy(&out[i * static_cast<std::size_t>(pairs) + static_cast<std::size_t>(t)], &both, sizeof both);
        }
    }
    return out;
}

bool usable(const Picture& p) {
    return !p.empty() && p.width > 0 && p.height > 0 && (p.bitsPerPixel == 24 || p.bitsPerPixel == 32);
}

}  // namespace

FitFrame centredFrame(Size source, Size target) {
    const double wanted = static_cast<double>(target.width) / target.height;
    double width = source.width, height = source.height;
    if (width / height > wanted) width = height * wanted;
    else height = width / wanted;
    return {(source.width - width) / 2, (source.height - height) / 2, width, height};
}

bool frameInside(const FitFrame& frame, Size source) {
    // A frame computed from the picture's size may overshoot its edge by a rounding error.
    constexpr double kSlack = 1e-6;
    return frame.width > 0 && frame.height > 0 && frame.x >= -kSlack && frame.y >= -kSlack &&
           frame.x + frame.width <= source.width + kSlack && frame.y + frame.height <= source.height + kSlack;
}

FitFrame scaledFrame(const FitFrame& frame, double factor) {
    return {frame.x * factor, frame.y * factor, frame.width * factor, frame.height * factor};
}

bool fitInto(const Picture& source, const FitFrame& frame, std::uint8_t* destination, std::size_t destinationStride,
             int width, int height, int threads, VectorLanes lanes) {
    if (!usable(source) || destination == nullptr || width <= 0 || height <= 0 ||
        !frameInside(frame, {source.width, source.height}))
        return false;
    try {
        const FilterAxis across = lanczosAxis(source.width, frame.x, frame.width, width);
        const FilterAxis down = lanczosAxis(source.height, frame.y, frame.height, height);
        const bool wide = lanes != VectorLanes::Bytes16 && processorHasLanes(VectorLanes::Bytes32);
        const std::vector<F32x8> pairWeights = wide ? pairWeightsOf(across) : std::vector<F32x8>{};
        const int bands = workThreadCount(threads, static_cast<std::size_t>(height));
        bool failed = false;
        runEach(static_cast<std::size_t>(bands), bands, [&](std::size_t band) {
            const int first = static_cast<int>(static_cast<std::int64_t>(height) * band / bands);
            const int end = static_cast<int>(static_cast<std::int64_t>(height) * (band + 1) / bands);
            try {
                if (wide) fitBandWide(source, across, pairWeights, down, first, end, destination, destinationStride);
                else fitBandPortable(source, across, pairWeights, down, first, end, destination, destinationStride);
            } catch (const std::bad_alloc&) {
                failed = true;  // only ever set to true; read after every band has ended
            }
        });
        return !failed;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

Picture fitPicture(const Picture& source, const FitFrame& frame, Size size, int threads) {
    Picture out = allocatePicture(size.width, size.height, 24);
    if (out.empty() || !fitInto(source, frame, out.pixels.get(), out.stride(), size.width, size.height, threads))
        return {};
    return out;
}

Picture padPicture(const Picture& source, Size size, FitColour bars, int threads) {
    if (!usable(source)) return {};
    Picture out = allocatePicture(size.width, size.height, 24);
    if (out.empty()) return {};
    const FitFrame whole = centredFrame({source.width, source.height}, {source.width, source.height});
    const FitFrame inner = centredFrame(size, {source.width, source.height});
    const int innerWidth = std::max(1, static_cast<int>(std::lround(inner.width)));
    const int innerHeight = std::max(1, static_cast<int>(std::lround(inner.height)));
    const int left = (size.width - innerWidth) / 2, top = (size.height - innerHeight) / 2;
    for (int y = 0; y < size.height; ++y) {
        std::uint8_t* p = out.row(y);
        for (int x = 0; x < size.width; ++x, p += 3) {
            p[0] = bars.blue;
            p[1] = bars.green;
            p[2] = bars.red;
        }
    }
    if (!fitInto(source, whole, out.row(top) + static_cast<std::size_t>(left) * 3, out.stride(), innerWidth,
                 innerHeight, threads))
        return {};
    return out;
}

Picture reducedCopy(const Picture& source, Size bounds, int threads) {
    if (!usable(source) || bounds.width <= 0 || bounds.height <= 0) return {};
    const double factor = std::min({1.0, static_cast<double>(bounds.width) / source.width,
                                    static_cast<double>(bounds.height) / source.height});
    const Size size = {std::max(1, static_cast<int>(std::lround(source.width * factor))),
                       std::max(1, static_cast<int>(std::lround(source.height * factor)))};
    return fitPicture(source, {0, 0, double(source.width), double(source.height)}, size, threads);
}

}  // namespace pivora
