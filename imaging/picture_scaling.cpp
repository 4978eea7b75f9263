#include "imaging/picture_scaling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "imaging/mitchell_fifth.h"
#include "platform/vector_lanes.h"

namespace pivora {
namespace {

// Four channels of one pixel side by side (Float4 of platform/vector_lanes.h);
// the compiler keeps them in one vector register, and the arithmetic is plain
// float arithmetic lane by lane, so results do not depend on the thread or the
// run.
typedef std::uint8_t Byte4 __attribute__((vector_size(4)));

// Sixteen bytes to four Float4s by interleaving with zeros, which the
// compiler turns into a few unpack instructions instead of sixteen scalar
// conversions.
inline void widenSixteenBytes(const std::uint8_t* bytes, Float4* out) {
    Byte16 v;
    std::memcpy(&v, bytes, 16);
    const Word8 low16 = widenLowBytes(v), high16 = widenHighBytes(v);
    const Word8 zw = {};
    out[0] = __builtin_convertvector(__builtin_bit_cast(Int4, __builtin_shufflevector(low16, zw, 0, 8, 1, 9, 2, 10, 3, 11)), Float4);
    out[1] = __builtin_convertvector(__builtin_bit_cast(Int4, __builtin_shufflevector(low16, zw, 4, 12, 5, 13, 6, 14, 7, 15)), Float4);
    out[2] = __builtin_convertvector(__builtin_bit_cast(Int4, __builtin_shufflevector(high16, zw, 0, 8, 1, 9, 2, 10, 3, 11)), Float4);
    out[3] = __builtin_convertvector(__builtin_bit_cast(Int4, __builtin_shufflevector(high16, zw, 4, 12, 5, 13, 6, 14, 7, 15)), Float4);
}

const Float4 kZero4 = {0, 0, 0, 0};
const Float4 kTop4 = {255, 255, 255, 255};
const Float4 kPlaces = {1, 256, 65536, 0};  // byte places of blue, green, red

inline Float4 clampToBytes(Float4 q) {
    q = q < kZero4 ? kZero4 : q;
    return q > kTop4 ? kTop4 : q;
}

// The lanes of a vector of whole numbers 0..255 as the first byte of each
// 32-bit lane: adding 1.5 * 2^23 puts a whole number into the low mantissa bits.
inline Byte16 lowBytes(Float4 q) { return __builtin_bit_cast(Byte16, q + 12582912.0f); }

// Stores the first three lanes (whole numbers 0..255) as three bytes. They
// are placed in one whole number below 2^24, exact in a float, which is
// written as four bytes when `spare` says the fourth may be overwritten (by
// the next pixel), cheaper than taking the lanes apart one by one.
inline void storeThreeBytes(Float4 q, std::uint8_t* out, bool spare) {
    static_assert(std::endian::native == std::endian::little, "the bytes of `packed` are taken lowest first");
    const Float4 placed = q * kPlaces;
    const std::uint32_t packed = static_cast<std::uint32_t>(placed[0] + placed[1] + placed[2]);
    if (spare) {
        std::memcpy(out, &packed, 4);
    } else {
        out[0] = static_cast<std::uint8_t>(packed);
        out[1] = static_cast<std::uint8_t>(packed >> 8);
        out[2] = static_cast<std::uint8_t>(packed >> 16);
    }
}

// Puts an estimate q of floor(n / d) right when it is off by at most one;
// n, d and (q + 1) * d must be whole numbers below 2^24, where float
// arithmetic is exact.
inline Float4 correctedQuotient(Float4 q, Float4 n, float d) {
    q += __builtin_convertvector(q * d > n, Float4);           // a true lane is -1
    q -= __builtin_convertvector((q + 1.0f) * d <= n, Float4);  // ... and here +1
    return q;
}

// ---------------------------------------------------------------------------
// Area averaging (24 bits per pixel)

// Source pixel j covers [j * outSize, (j + 1) * outSize) and output pixel i
// covers [i * inSize, (i + 1) * inSize), both divided by their common
// divisor; so every coverage is a whole number and each output's coverages
// sum to `total`.
struct CoverageAxis {
    std::uint64_t total = 0;
    std::vector<int> first;               // first source index of each output
    std::vector<int> count;               // how many source indices it covers
    std::vector<std::size_t> offset;      // where its coverages start
    std::vector<std::uint64_t> coverage;
};

CoverageAxis makeCoverageAxis(int inSize, int outSize) {
    CoverageAxis axis;
    const std::uint64_t divisor = std::gcd(static_cast<std::uint64_t>(inSize), static_cast<std::uint64_t>(outSize));
    const std::uint64_t outSpan = static_cast<std::uint64_t>(inSize) / divisor;  // one output pixel
    const std::uint64_t inSpan = static_cast<std::uint64_t>(outSize) / divisor;  // one source pixel
    axis.total = outSpan;
    axis.first.resize(outSize);
    axis.count.resize(outSize);
    axis.offset.resize(outSize);
    for (int i = 0; i < outSize; ++i) {
        const std::uint64_t begin = i * outSpan, end = begin + outSpan;
        const int first = static_cast<int>(begin / inSpan);
        const int last = static_cast<int>((end - 1) / inSpan);
        axis.first[i] = first;
        axis.count[i] = last - first + 1;
        axis.offset[i] = axis.coverage.size();
        for (int j = first; j <= last; ++j) {
            const std::uint64_t from = std::max<std::uint64_t>(begin, j * inSpan);
            const std::uint64_t to = std::min<std::uint64_t>(end, (j + 1) * inSpan);
            axis.coverage.push_back(to - from);
        }
    }
    return axis;
}

// The rows under one output row: the partly covered ones with their own
// weights, the fully covered ones (at most 257, so that 16-bit sums of their
// bytes cannot overflow) all with one weight.
struct RowWindow {
    std::vector<const std::uint8_t*> partRows, fullRows;
    std::vector<Float4> partWeights;
    Float4 fullWeight = kZero4;
};

// Sixteen bytes widened to two vectors of eight 16-bit lanes.
inline void widenToWords(const std::uint8_t* bytes, Word8& low, Word8& high) {
    Byte16 v;
    std::memcpy(&v, bytes, 16);
    low = widenLowBytes(v);
    high = widenHighBytes(v);
}

inline Float4 wordsToFloats(Word8 w, bool upper) {
    const Word8 z = {};
    const Word8 spread = upper ? __builtin_shufflevector(w, z, 4, 12, 5, 13, 6, 14, 7, 15)
                               : __builtin_shufflevector(w, z, 0, 8, 1, 9, 2, 10, 3, 11);
    return __builtin_convertvector(__builtin_bit_cast(Int4, spread), Float4);
}

// columns[v] = the weighted sum of the window's rows at byte v, for every
// byte of a row; the running sums stay in registers.
void sumWeightedRows(const RowWindow& window, std::size_t values, float* columns) {
    const int parts = static_cast<int>(window.partRows.size()), fulls = static_cast<int>(window.fullRows.size());
    std::size_t v = 0;
    for (; v + 16 <= values; v += 16) {
        Float4 s0 = kZero4, s1 = kZero4, s2 = kZero4, s3 = kZero4;
        if (fulls > 0) {
            Word8 low = {}, high = {};
            for (int k = 0; k < fulls; ++k) {
                Word8 l, h;
                widenToWords(window.fullRows[k] + v, l, h);
                low += l;
                high += h;
            }
            const Float4 w = window.fullWeight;
            s0 = w * wordsToFloats(low, false);
            s1 = w * wordsToFloats(low, true);
            s2 = w * wordsToFloats(high, false);
            s3 = w * wordsToFloats(high, true);
        }
        for (int k = 0; k < parts; ++k) {
            Float4 widened[4];
            widenSixteenBytes(window.partRows[k] + v, widened);
            const Float4 w = window.partWeights[k];
            s0 += w * widened[0];
            s1 += w * widened[1];
            s2 += w * widened[2];
            s3 += w * widened[3];
        }
        std::memcpy(columns + v, &s0, sizeof s0);
        std::memcpy(columns + v + 4, &s1, sizeof s1);
        std::memcpy(columns + v + 8, &s2, sizeof s2);
        std::memcpy(columns + v + 12, &s3, sizeof s3);
    }
    for (; v < values; ++v) {
        float full = 0, sum = 0;
        for (int k = 0; k < fulls; ++k) full += static_cast<float>(window.fullRows[k][v]);
        for (int k = 0; k < parts; ++k) sum += window.partWeights[k][0] * static_cast<float>(window.partRows[k][v]);
        columns[v] = window.fullWeight[0] * full + sum;
    }
}

// Rows first: the rows under one output row are summed column by column
// (each source row is read once, or twice on a boundary), then each output
// pixel sums the columns under it. Everything is counted in whole coverage
// units, so the sums are whole numbers. While the weight total T of a pixel
// stays at most 65536 (it is 25 at one fifth, 46080 for 3840 x 2160 to
// 1020 x 573) the float sums are exact and so is the rounding of sum / T,
// half up; beyond that the sums carry float rounding and a value that lies
// within about 1/10000 of a half-way point may go either way.
void areaStretch(const Picture& source, std::uint8_t* destination, std::size_t destinationStride, int width,
                 int height) {
    const CoverageAxis across = makeCoverageAxis(source.width, width);
    const CoverageAxis down = makeCoverageAxis(source.height, height);
    // An even total lets half of it be added as a whole number: the sum plus
    // half the total is compared with the quotient times the total.
    const std::uint64_t acrossScale = (across.total * down.total) % 2 == 0 ? 1 : 2;
    const double total = static_cast<double>(across.total * down.total * acrossScale);
    const bool exact = total <= 65536;
    const float t = static_cast<float>(total), half = static_cast<float>(total / 2), inverse = static_cast<float>(1.0 / total);

    std::vector<Float4> acrossWeights(across.coverage.size());  // each weight in all four lanes
    for (std::size_t k = 0; k < acrossWeights.size(); ++k)
        acrossWeights[k] = kZero4 + static_cast<float>(across.coverage[k] * acrossScale);
    const std::size_t values = static_cast<std::size_t>(source.width) * 3;
    std::vector<float> columns(values + 1, 0.0f);  // one more, so the last pixel loads four floats
    // A source row covered whole by an output row has this coverage.
    const std::uint64_t fullCoverage = static_cast<std::uint64_t>(height) / std::gcd(source.height, height);
    RowWindow window;
    window.fullWeight = kZero4 + static_cast<float>(fullCoverage);
    for (int y = 0; y < height; ++y) {
        window.partRows.clear();
        window.partWeights.clear();
        window.fullRows.clear();
        for (int k = 0; k < down.count[y]; ++k) {
            const std::uint64_t coverage = down.coverage[down.offset[y] + k];
            const std::uint8_t* row = source.row(down.first[y] + k);
            if (coverage == fullCoverage && window.fullRows.size() < 257) {
                window.fullRows.push_back(row);
            } else {
                window.partRows.push_back(row);
                window.partWeights.push_back(kZero4 + static_cast<float>(coverage));
            }
        }
        sumWeightedRows(window, values, columns.data());
        std::uint8_t* out = destination + destinationStride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x, out += 3) {
            const float* c = columns.data() + static_cast<std::size_t>(across.first[x]) * 3;
            const Float4* w = acrossWeights.data() + across.offset[x];
            Float4 sum = kZero4;
            for (int k = 0; k < across.count[x]; ++k, c += 3) {
                Float4 pixel;
                std::memcpy(&pixel, c, sizeof pixel);  // blue, green, red and the next blue
                sum += w[k] * pixel;
            }
            Float4 q = truncated(sum * inverse + 0.5f);
            // A mean lies in 0..255, so only inexact sums need clamping.
            q = exact ? correctedQuotient(q, sum + half, t) : clampToBytes(q);
            storeThreeBytes(q, out, x + 1 < width);
        }
    }
}

// ---------------------------------------------------------------------------
// Mitchell–Netravali resampling (B = C = 1/3)

double mitchell(double t) {
    t = std::fabs(t);
    if (t < 1) return 7.0 / 6.0 * t * t * t - 2.0 * t * t + 8.0 / 9.0;
    if (t < 2) return -7.0 / 18.0 * t * t * t + 2.0 * t * t - 10.0 / 3.0 * t + 16.0 / 9.0;
    return 0;
}

// One direction of a resampling: for each output index a window of `taps`
// source indices from first[i] (all windows one length, padded with zero
// weights so the inner loop has a fixed trip count), its weight sum and the
// reciprocal, which renormalise the weights.
struct FilterAxis {
    int taps = 0;
    bool exact = false;  // whole-number weights: sums and rounding are exact
    std::vector<int> first;
    std::vector<Float4> weights;  // taps per output, each weight in all four lanes
    std::vector<float> sum;
    std::vector<float> inverseSum;
};

FilterAxis makeFilterAxis(int inSize, int outSize, bool exactFifth) {
    struct Window {
        int lo, hi;
        double centre;
    };
    std::vector<Window> windows(outSize);
    const double scale = static_cast<double>(outSize) / inSize;
    const double kernelScale = std::min(scale, 1.0);
    const double support = 2.0 / kernelScale;
    int taps = 1;
    for (int i = 0; i < outSize; ++i) {
        Window& w = windows[i];
        if (exactFifth) {
            const int c = 5 * i + 2;
            w = {std::max(0, c - 10), std::min(inSize - 1, c + 10), static_cast<double>(c)};
        } else {
            const double c = (i + 0.5) / scale - 0.5;
            w = {std::max(0, static_cast<int>(std::floor(c - support))),
                 std::min(inSize - 1, static_cast<int>(std::ceil(c + support))), c};
        }
        w.lo = std::min(w.lo, inSize - 1);
        w.hi = std::max(w.hi, w.lo);
        taps = std::max(taps, w.hi - w.lo + 1);
    }
    FilterAxis axis;
    axis.taps = taps;
    axis.exact = exactFifth;
    axis.first.resize(outSize);
    axis.weights.assign(static_cast<std::size_t>(outSize) * taps, kZero4);
    axis.sum.resize(outSize);
    axis.inverseSum.resize(outSize);
    for (int i = 0; i < outSize; ++i) {
        const Window& w = windows[i];
        const int first = std::min(w.lo, inSize - taps);  // keep the padded window inside the source
        Float4* weights = axis.weights.data() + static_cast<std::size_t>(i) * taps;
        double sum = 0;
        for (int j = w.lo; j <= w.hi; ++j) {
            const double weight = exactFifth ? mitchellFifthWeight(static_cast<int>(w.centre) - j)
                                             : kernelScale * mitchell(kernelScale * (w.centre - j));
            weights[j - first] = kZero4 + static_cast<float>(weight);
            sum += static_cast<float>(weight);
        }
        if (sum <= 1e-6) {  // cannot happen for this kernel; a safe fallback all the same
            std::fill(weights, weights + taps, kZero4);
            const int nearest = std::clamp(static_cast<int>(std::lround(w.centre)), w.lo, w.hi);
            weights[nearest - first] = kZero4 + 1.0f;
            sum = 1.0;
        }
        axis.first[i] = first;
        axis.sum[i] = static_cast<float>(sum);
        axis.inverseSum[i] = static_cast<float>(1.0 / sum);
    }
    return axis;
}

// The weighted sum divided by the weight sum, + 0.5, truncated, clamped to
// 0..255, as a float. With whole-number weights the sum S and the weight sum
// D are exact, and so is the result: the estimate from the reciprocal is off
// by at most one and is put right against 2S + D and 2D.
template <bool kExact>
inline Float4 roundedPixel(Float4 sum, float weightSum, float inverseSum) {
    Float4 q = truncated(sum * inverseSum + 0.5f);
    if constexpr (kExact) q = correctedQuotient(q, 2.0f * sum + weightSum, 2.0f * weightSum);
    return clampToBytes(q);
}

template <int kChannels>
void widenRow(const std::uint8_t* row, int width, Float4* pixels) {
    int j = 0;
    if constexpr (kChannels == 4) {
        for (; j + 4 <= width; j += 4, row += 16) widenSixteenBytes(row, pixels + j);
    }
    for (; j < width; ++j, row += kChannels) {
        const Byte4 b = {row[0], row[1], row[2], kChannels == 4 ? row[3] : std::uint8_t{0}};
        pixels[j] = __builtin_convertvector(b, Float4);
    }
}

// The horizontal pass of kRows source rows at once (so that each weight,
// loaded once, serves every row): their rounded 8-bit results, kept as
// floats for the vertical pass.
template <bool kExact, int kChannels, int kRows>
void filterRows(const Picture& source, int firstRow, const FilterAxis& across, Float4* pixels,
                Float4* const* out) {
    const std::size_t inWidth = static_cast<std::size_t>(source.width);
    for (int r = 0; r < kRows; ++r) widenRow<kChannels>(source.row(firstRow + r), source.width, pixels + r * inWidth);
    const int taps = across.taps;
    const int outWidth = static_cast<int>(across.first.size());
    for (int i = 0; i < outWidth; ++i) {
        const Float4* w = across.weights.data() + static_cast<std::size_t>(i) * taps;
        const Float4* p = pixels + across.first[i];
        const float weightSum = across.sum[i], inverseSum = across.inverseSum[i];
        if constexpr (kRows == 4) {
            // Spelt out so that the sums stay in registers at any optimisation
            // level; even and odd taps apart, eight chains of additions keep
            // the adder busy instead of waiting on one another.
            Float4 e0 = kZero4, e1 = kZero4, e2 = kZero4, e3 = kZero4;
            Float4 o0 = kZero4, o1 = kZero4, o2 = kZero4, o3 = kZero4;
            const Float4 *p1 = p + inWidth, *p2 = p + 2 * inWidth, *p3 = p + 3 * inWidth;
            int t = 0;
            for (; t + 1 < taps; t += 2) {
                const Float4 we = w[t], wo = w[t + 1];
                e0 += we * p[t];
                e1 += we * p1[t];
                e2 += we * p2[t];
                e3 += we * p3[t];
                o0 += wo * p[t + 1];
                o1 += wo * p1[t + 1];
                o2 += wo * p2[t + 1];
                o3 += wo * p3[t + 1];
            }
            if (t < taps) {
                const Float4 we = w[t];
                e0 += we * p[t];
                e1 += we * p1[t];
                e2 += we * p2[t];
                e3 += we * p3[t];
            }
            out[0][i] = roundedPixel<kExact>(e0 + o0, weightSum, inverseSum);
            out[1][i] = roundedPixel<kExact>(e1 + o1, weightSum, inverseSum);
            out[2][i] = roundedPixel<kExact>(e2 + o2, weightSum, inverseSum);
            out[3][i] = roundedPixel<kExact>(e3 + o3, weightSum, inverseSum);
        } else {
            static_assert(kRows == 1);
            Float4 even = kZero4, odd = kZero4;  // two sums halve the chain of dependent additions
            int t = 0;
            for (; t + 1 < taps; t += 2) {
                even += w[t] * p[t];
                odd += w[t + 1] * p[t + 1];
            }
            if (t < taps) even += w[t] * p[t];
            out[0][i] = roundedPixel<kExact>(even + odd, weightSum, inverseSum);
        }
    }
}

// Writes one finished output row as blue, green, red[, alpha] bytes.
struct RowWriter {
    std::uint8_t* destination;
    std::size_t stride;
    int channels;  // 3 or 4
    void operator()(int y, const Float4* values, int width) const {
        std::uint8_t* out = destination + stride * static_cast<std::size_t>(y);
        if (channels == 3) {
            for (int x = 0; x < width; ++x, out += 3) storeThreeBytes(values[x], out, x + 1 < width);
            return;
        }
        for (int x = 0; x < width; ++x, out += 4) {
            const Byte16 bytes = lowBytes(values[x]);
            out[0] = bytes[0];
            out[1] = bytes[4];
            out[2] = bytes[8];
            out[3] = bytes[12];
        }
    }
};

// Horizontal pass first, one source row at a time into a ring of the rows
// the current output row still needs, then the vertical pass from the ring.
template <bool kExact, int kChannels>
void mitchellPasses(const Picture& source, const FilterAxis& across, const FilterAxis& down, const RowWriter& write) {
    const int width = static_cast<int>(across.first.size()), height = static_cast<int>(down.first.size());
    constexpr int kGroup = 4;  // rows through the horizontal pass together
    const int ringRows = down.taps + kGroup - 1;
    std::vector<Float4> pixels(static_cast<std::size_t>(source.width) * kGroup);
    std::vector<Float4> ring(static_cast<std::size_t>(ringRows) * width);
    std::vector<Float4> sums(width);
    std::vector<const Float4*> rows;
    std::vector<Float4> rowWeights;
    int filteredRows = 0;  // source rows 0 .. filteredRows - 1 have been through the horizontal pass
    for (int y = 0; y < height; ++y) {
        const int first = down.first[y];
        // Rows ahead of need are fine: the ring keeps kGroup - 1 rows more than a window.
        while (filteredRows < first + down.taps) {
            Float4* out[kGroup];
            const int group = filteredRows + kGroup <= source.height ? kGroup : 1;
            for (int r = 0; r < group; ++r)
                out[r] = ring.data() + static_cast<std::size_t>((filteredRows + r) % ringRows) * width;
            if (group == kGroup) filterRows<kExact, kChannels, kGroup>(source, filteredRows, across, pixels.data(), out);
            else filterRows<kExact, kChannels, 1>(source, filteredRows, across, pixels.data(), out);
            filteredRows += group;
        }
        // The rows with a weight, then each output pixel summed in registers.
        rows.clear();
        rowWeights.clear();
        for (int t = 0; t < down.taps; ++t) {
            const Float4 w = down.weights[static_cast<std::size_t>(y) * down.taps + t];
            if (w[0] == 0.0f) continue;
            rows.push_back(ring.data() + static_cast<std::size_t>((first + t) % ringRows) * width);
            rowWeights.push_back(w);
        }
        const int count = static_cast<int>(rows.size());
        const float weightSum = down.sum[y], inverseSum = down.inverseSum[y];
        int x = 0;
        for (; x + 4 <= width; x += 4) {  // four pixels share each weight load and keep four chains going
            Float4 a = kZero4, b = kZero4, c = kZero4, d = kZero4;
            for (int t = 0; t < count; ++t) {
                const Float4 w = rowWeights[t];
                const Float4* r = rows[t] + x;
                a += w * r[0];
                b += w * r[1];
                c += w * r[2];
                d += w * r[3];
            }
            sums[x] = roundedPixel<kExact>(a, weightSum, inverseSum);
            sums[x + 1] = roundedPixel<kExact>(b, weightSum, inverseSum);
            sums[x + 2] = roundedPixel<kExact>(c, weightSum, inverseSum);
            sums[x + 3] = roundedPixel<kExact>(d, weightSum, inverseSum);
        }
        for (; x < width; ++x) {
            Float4 a = kZero4;
            for (int t = 0; t < count; ++t) a += rowWeights[t] * rows[t][x];
            sums[x] = roundedPixel<kExact>(a, weightSum, inverseSum);
        }
        write(y, sums.data(), width);
    }
}

void mitchellResample(const Picture& source, int width, int height, bool exactFifth, const RowWriter& write) {
    const FilterAxis across = makeFilterAxis(source.width, width, exactFifth);
    const FilterAxis down = makeFilterAxis(source.height, height, exactFifth);
    const bool four = source.bytesPerPixel() == 4;
    if (exactFifth) {
        if (four) mitchellPasses<true, 4>(source, across, down, write);
        else mitchellPasses<true, 3>(source, across, down, write);
    } else {
        if (four) mitchellPasses<false, 4>(source, across, down, write);
        else mitchellPasses<false, 3>(source, across, down, write);
    }
}

bool usable(const Picture& p) {
    return !p.empty() && p.width > 0 && p.height > 0 && (p.bitsPerPixel == 24 || p.bitsPerPixel == 32);
}

// At exactly one fifth the general Mitchell path uses the exact weights, so
// stretching to a fifth and reducing by five agree.
bool isFifth(int inSize, int outSize) { return static_cast<long long>(outSize) * 5 == inSize; }

}  // namespace

bool stretchInto(const Picture& source, std::uint8_t* destination, std::size_t destinationStride, int width,
                 int height) {
    if (!usable(source) || !destination || width <= 0 || height <= 0) return false;
    try {
        if (source.bitsPerPixel == 24) {
            areaStretch(source, destination, destinationStride, width, height);
        } else {
            const bool exact = isFifth(source.width, width) && isFifth(source.height, height);
            mitchellResample(source, width, height, exact, RowWriter{destination, destinationStride, 3});
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

Picture stretchPicture(const Picture& source, int width, int height) {
    if (!usable(source) || width <= 0 || height <= 0) return {};
    Picture out = allocatePicture(width, height, source.bitsPerPixel);
    if (out.empty()) return {};
    try {
        if (source.bitsPerPixel == 24) {
            areaStretch(source, out.pixels.get(), out.stride(), width, height);
        } else {
            const bool exact = isFifth(source.width, width) && isFifth(source.height, height);
            mitchellResample(source, width, height, exact, RowWriter{out.pixels.get(), out.stride(), 4});
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    return out;
}

Picture mitchellReduceByFive(const Picture& source) {
    if (!usable(source) || source.width < 5 || source.height < 5) return {};
    const int width = source.width / 5, height = source.height / 5;
    Picture out = allocatePicture(width, height, source.bitsPerPixel);
    if (out.empty()) return {};
    try {
        mitchellResample(source, width, height, true,
                         RowWriter{out.pixels.get(), out.stride(), source.bytesPerPixel()});
    } catch (const std::bad_alloc&) {
        return {};
    }
    return out;
}

}  // namespace pivora
