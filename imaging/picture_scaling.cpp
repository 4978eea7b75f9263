#include "imaging/picture_scaling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <thread>
#include <vector>

#include "core/vector_lanes.h"
#include "imaging/mitchell_fifth.h"

namespace pivora {
namespace {

// Four channels of one pixel side by side (F32x4 of core/vector_lanes.h);
// the compiler keeps them in one vector register, and the arithmetic is plain
// float arithmetic lane by lane, so results do not depend on the thread or the
// run.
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

const F32x4 kZero4 = {0, 0, 0, 0};
const F32x4 kTop4 = {255, 255, 255, 255};
const F32x4 kPlaces = {1, 256, 65536, 0};  // byte places of blue, green, red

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

// The lanes of a vector of whole numbers 0..255 as the first byte of each
// 32-bit lane: adding 1.5 * 2^23 puts a whole number into the low mantissa bits.
inline U8x16 lowBytes(F32x4 q) { return __builtin_bit_cast(U8x16, q + 12582912.0f); }

// Stores the first three lanes (whole numbers 0..255) as three bytes. They
// are placed in one whole number below 2^24, exact in a float, which is
// written as four bytes when `spare` says the fourth may be overwritten (by
// the next pixel), cheaper than taking the lanes apart one by one.
inline void storeThreeBytes(F32x4 q, std::uint8_t* out, bool spare) {
    const F32x4 placed = q * kPlaces;
    storePixel(static_cast<std::uint32_t>(placed[0] + placed[1] + placed[2]), out, spare);
}

// Puts an estimate q of floor(n / d) right when it is off by at most one;
// n, d and (q + 1) * d must be whole numbers below 2^24, where float
// arithmetic is exact.
inline F32x4 correctedQuotient(F32x4 q, F32x4 n, float d) {
    q += __builtin_convertvector(q * d > n, F32x4);           // a true lane is -1
    q -= __builtin_convertvector((q + 1.0f) * d <= n, F32x4);  // ... and here +1
    return q;
}

// ---------------------------------------------------------------------------
// Bands of output rows

// One band per thread, 0 (or less) meaning one per core; never more bands
// than rows.
int bandCount(int threads, int rows) {
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(threads, 1, std::max(rows, 1));
}

// Calls work(band, firstRow, endRow) for `bands` runs of nearly equal length
// that together make rows 0 .. rows - 1, each on a thread of its own and the
// first on the calling thread. Every output row depends only on the source
// and on the tables, never on the band it falls in, so the bytes are the
// same for any number of bands. A thread that cannot be started leaves its
// band to the calling thread. `work` allocates nothing and does not throw.
template <typename Work>
void inBands(int rows, int bands, const Work& work) {
    const auto start = [&](int band) { return static_cast<int>(static_cast<long long>(rows) * band / bands); };
    if (bands <= 1) {
        work(0, 0, rows);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(bands - 1);  // before any row is written, so a failure here writes nothing
    for (int band = 1; band < bands; ++band) {
        const int firstRow = start(band), endRow = start(band + 1);
        try {
            helpers.emplace_back([&work, band, firstRow, endRow] { work(band, firstRow, endRow); });
        } catch (const std::exception&) {
            work(band, firstRow, endRow);
        }
    }
    work(0, 0, start(1));
    for (std::thread& helper : helpers) helper.join();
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
    std::vector<F32x4> partWeights;
    F32x4 fullWeight = kZero4;
};

// Sixteen bytes widened to two vectors of eight 16-bit lanes.
inline void widenToWords(const std::uint8_t* bytes, U16x8& low, U16x8& high) {
    U8x16 v;
    std::memcpy(&v, bytes, 16);
    low = __builtin_bit_cast(U16x8, widenLow(v));
    high = __builtin_bit_cast(U16x8, widenHigh(v));
}

inline F32x4 wordsToFloats(U16x8 w, bool upper) {
    const U16x8 z = {};
    const U16x8 spread = upper ? __builtin_shufflevector(w, z, 4, 12, 5, 13, 6, 14, 7, 15)
                               : __builtin_shufflevector(w, z, 0, 8, 1, 9, 2, 10, 3, 11);
    return __builtin_convertvector(__builtin_bit_cast(I32x4, spread), F32x4);
}

// columns[v] = the weighted sum of the window's rows at byte v, for every
// byte of a row; the running sums stay in registers.
void sumWeightedRows(const RowWindow& window, std::size_t values, float* columns) {
    const int parts = static_cast<int>(window.partRows.size()), fulls = static_cast<int>(window.fullRows.size());
    std::size_t v = 0;
    for (; v + 16 <= values; v += 16) {
        F32x4 s0 = kZero4, s1 = kZero4, s2 = kZero4, s3 = kZero4;
        if (fulls > 0) {
            U16x8 low = {}, high = {};
            for (int k = 0; k < fulls; ++k) {
                U16x8 l, h;
                widenToWords(window.fullRows[k] + v, l, h);
                low += l;
                high += h;
            }
            const F32x4 w = window.fullWeight;
            s0 = w * wordsToFloats(low, false);
            s1 = w * wordsToFloats(low, true);
            s2 = w * wordsToFloats(high, false);
            s3 = w * wordsToFloats(high, true);
        }
        for (int k = 0; k < parts; ++k) {
            F32x4 widened[4];
            widenSixteenBytes(window.partRows[k] + v, widened);
            const F32x4 w = window.partWeights[k];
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

// The rows under one output row in pairs, each pair with its two coverages
// side by side in 16-bit lanes (a single row is paired with itself at
// coverage 0).
struct RowPairs {
    std::vector<const std::uint8_t*> first, second;
    std::vector<I16x8> weights;
};

// What sumWeightedRows gives, had with whole numbers. When the coverages of a
// column (which add up to the total down) stay below 2^15, every product and
// every partial sum there is a whole number below 255 * 2^15 < 2^24, exact in
// a float, so its result is the exact sum computed here. Two rows' bytes side
// by side are multiplied by their coverages and added in one step.
void sumPairedRows(const RowPairs& pairs, std::size_t values, float* columns) {
    const int count = static_cast<int>(pairs.weights.size());
    std::size_t v = 0;
    for (; v + 16 <= values; v += 16) {
        I32x4 s0 = {}, s1 = {}, s2 = {}, s3 = {};
        for (int k = 0; k < count; ++k) {
            U8x16 a, b;
            std::memcpy(&a, pairs.first[k] + v, 16);
            std::memcpy(&b, pairs.second[k] + v, 16);
            const U8x16 low = interleaveLow(a, b), high = interleaveHigh(a, b);
            const I16x8 w = pairs.weights[k];
            s0 += multiplyAddPairs(widenLow(low), w);
            s1 += multiplyAddPairs(widenHigh(low), w);
            s2 += multiplyAddPairs(widenLow(high), w);
            s3 += multiplyAddPairs(widenHigh(high), w);
        }
        const F32x4 f0 = __builtin_convertvector(s0, F32x4), f1 = __builtin_convertvector(s1, F32x4);
        const F32x4 f2 = __builtin_convertvector(s2, F32x4), f3 = __builtin_convertvector(s3, F32x4);
        std::memcpy(columns + v, &f0, sizeof f0);
        std::memcpy(columns + v + 4, &f1, sizeof f1);
        std::memcpy(columns + v + 8, &f2, sizeof f2);
        std::memcpy(columns + v + 12, &f3, sizeof f3);
    }
    for (; v < values; ++v) {
        std::int32_t sum = 0;
        for (int k = 0; k < count; ++k)
            sum += pairs.weights[k][0] * pairs.first[k][v] + pairs.weights[k][1] * pairs.second[k][v];
        columns[v] = static_cast<float>(sum);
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
//
// What every band of output rows shares: the coverages and the rounding.
struct AreaPlan {
    CoverageAxis across, down;
    // Each output pixel's coverages across, in all four lanes, padded with
    // zeros to acrossTaps: a fixed trip count, and a zero weight adds nothing.
    int acrossTaps = 0;
    std::vector<F32x4> acrossWeights;
    std::uint64_t fullCoverage = 0;     // of a source row covered whole by an output row
    int mostRows = 0;                   // the most source rows under one output row
    bool pairedRows = false;            // every coverage down below 2^15: sumPairedRows
    bool exact = false;
    float total = 0, half = 0, inverse = 0;
};

AreaPlan planAreaStretch(const Picture& source, int width, int height) {
    AreaPlan plan;
    plan.across = makeCoverageAxis(source.width, width);
    plan.down = makeCoverageAxis(source.height, height);
    // An even total lets half of it be added as a whole number: the sum plus
    // half the total is compared with the quotient times the total.
    const std::uint64_t acrossScale = (plan.across.total * plan.down.total) % 2 == 0 ? 1 : 2;
    const double total = static_cast<double>(plan.across.total * plan.down.total * acrossScale);
    plan.exact = total <= 65536;
    plan.total = static_cast<float>(total);
    plan.half = static_cast<float>(total / 2);
    plan.inverse = static_cast<float>(1.0 / total);
    plan.acrossTaps = *std::max_element(plan.across.count.begin(), plan.across.count.end());
    plan.acrossWeights.assign(static_cast<std::size_t>(width) * plan.acrossTaps, kZero4);
    for (int x = 0; x < width; ++x)
        for (int k = 0; k < plan.across.count[x]; ++k)
            plan.acrossWeights[static_cast<std::size_t>(x) * plan.acrossTaps + k] =
                kZero4 + static_cast<float>(plan.across.coverage[plan.across.offset[x] + k] * acrossScale);
    plan.fullCoverage = static_cast<std::uint64_t>(height) / std::gcd(source.height, height);
    plan.mostRows = *std::max_element(plan.down.count.begin(), plan.down.count.end());
    plan.pairedRows = plan.down.total < 32768;  // no coverage exceeds the total
    return plan;
}

// The working rows of one band, taken before any band starts, so that a band
// allocates nothing while it runs.
struct AreaRows {
    std::vector<float> columns;
    RowWindow window;
    RowPairs pairs;
};

AreaRows makeAreaRows(const Picture& source, const AreaPlan& plan) {
    AreaRows rows;
    // Zeros past the row for the padded taps of the last pixels, and one
    // more, so that the last of them loads four floats.
    rows.columns.assign((static_cast<std::size_t>(source.width) + plan.acrossTaps) * 3 + 1, 0.0f);
    rows.window.fullWeight = kZero4 + static_cast<float>(plan.fullCoverage);
    rows.window.partRows.reserve(plan.mostRows);
    rows.window.partWeights.reserve(plan.mostRows);
    rows.window.fullRows.reserve(std::min(plan.mostRows, 257));
    const int pairs = (plan.mostRows + 1) / 2;
    rows.pairs.first.reserve(pairs);
    rows.pairs.second.reserve(pairs);
    rows.pairs.weights.reserve(pairs);
    return rows;
}

// One output pixel's weighted sum over the columns under it: blue, green,
// red and the next blue. kTaps > 0 fixes the trip count at compile time.
template <int kTaps>
inline F32x4 sumAcross(const float* c, const F32x4* w, int taps) {
    if constexpr (kTaps > 0) taps = kTaps;
    F32x4 sum = kZero4;
    for (int k = 0; k < taps; ++k, c += 3) {
        F32x4 pixel;
        std::memcpy(&pixel, c, sizeof pixel);
        sum += w[k] * pixel;
    }
    return sum;
}

// The mean as a whole number in float lanes: exact sums are put right to
// floor((sum + half) / total); inexact ones are left to a saturating
// conversion, which cuts toward zero and clamps to 0..255 as a clamp after
// truncation would.
template <bool kExact>
inline F32x4 areaMean(F32x4 sum, float total, float half, float inverse) {
    if constexpr (kExact) return correctedQuotient(truncated(sum * inverse + 0.5f), sum + half, total);
    else return sum * inverse + 0.5f;
}

// One output row from the column sums. Four pixels go out together as four
// 4-byte stores, each fourth byte overwritten by the next pixel; the row's
// last pixels one at a time, three bytes for the very last.
template <bool kExact, int kTaps>
void averageAcross(const AreaPlan& plan, const float* columns, std::uint8_t* out) {
    const int width = static_cast<int>(plan.across.first.size()), taps = plan.acrossTaps;
    const int* const first = plan.across.first.data();
    const F32x4* const weights = plan.acrossWeights.data();
    const float total = plan.total, half = plan.half, inverse = plan.inverse;
    const auto mean = [&](int x) {
        const F32x4 sum = sumAcross<kTaps>(columns + static_cast<std::size_t>(first[x]) * 3,
                                            weights + static_cast<std::size_t>(x) * taps, taps);
        return areaMean<kExact>(sum, total, half, inverse);
    };
    int x = 0;
    for (; x + 4 < width; x += 4, out += 12) {
        const I32x4 four = __builtin_bit_cast(I32x4, packBytes(mean(x), mean(x + 1), mean(x + 2), mean(x + 3)));
        for (int k = 0; k < 4; ++k) storePixel(four[k], out + 3 * k, true);
    }
    for (; x < width; ++x, out += 3)
        storePixel(__builtin_bit_cast(I32x4, packBytes(mean(x), kZero4, kZero4, kZero4))[0], out, x + 1 < width);
}

using AcrossPass = void (*)(const AreaPlan&, const float*, std::uint8_t*);

template <bool kExact>
AcrossPass acrossPassFor(int taps) {
    switch (taps) {
        case 1: return averageAcross<kExact, 1>;
        case 2: return averageAcross<kExact, 2>;
        case 3: return averageAcross<kExact, 3>;
        case 4: return averageAcross<kExact, 4>;
        default: return averageAcross<kExact, 0>;
    }
}

// Output rows firstRow .. endRow - 1.
void areaStretchRows(const Picture& source, const AreaPlan& plan, AreaRows& rows, std::uint8_t* destination,
                     std::size_t destinationStride, int firstRow, int endRow) {
    const CoverageAxis& down = plan.down;
    const std::size_t values = static_cast<std::size_t>(source.width) * 3;
    const AcrossPass across = plan.exact ? acrossPassFor<true>(plan.acrossTaps) : acrossPassFor<false>(plan.acrossTaps);
    RowWindow& window = rows.window;
    RowPairs& pairs = rows.pairs;
    for (int y = firstRow; y < endRow; ++y) {
        const std::uint64_t* coverage = down.coverage.data() + down.offset[y];
        const int count = down.count[y];
        const std::uint8_t* const firstRowUnder = source.row(down.first[y]);
        const auto rowUnder = [&](int k) { return firstRowUnder + source.stride() * static_cast<std::size_t>(k); };
        if (plan.pairedRows) {
            pairs.first.clear();
            pairs.second.clear();
            pairs.weights.clear();
            for (int k = 0; k < count; k += 2) {
                const bool single = k + 1 == count;
                const auto a = static_cast<std::int16_t>(coverage[k]);
                const auto b = static_cast<std::int16_t>(single ? 0 : coverage[k + 1]);
                pairs.first.push_back(rowUnder(k));
                pairs.second.push_back(rowUnder(single ? k : k + 1));
                pairs.weights.push_back(I16x8{a, b, a, b, a, b, a, b});
            }
            sumPairedRows(pairs, values, rows.columns.data());
        } else {
            window.partRows.clear();
            window.partWeights.clear();
            window.fullRows.clear();
            for (int k = 0; k < count; ++k) {
                if (coverage[k] == plan.fullCoverage && window.fullRows.size() < 257) {
                    window.fullRows.push_back(rowUnder(k));
                } else {
                    window.partRows.push_back(rowUnder(k));
                    window.partWeights.push_back(kZero4 + static_cast<float>(coverage[k]));
                }
            }
            sumWeightedRows(window, values, rows.columns.data());
        }
        across(plan, rows.columns.data(), destination + destinationStride * static_cast<std::size_t>(y));
    }
}

void areaStretch(const Picture& source, std::uint8_t* destination, std::size_t destinationStride, int width,
                 int height, int threads) {
    const AreaPlan plan = planAreaStretch(source, width, height);
    const int bands = bandCount(threads, height);
    std::vector<AreaRows> rows;
    rows.reserve(bands);
    for (int b = 0; b < bands; ++b) rows.push_back(makeAreaRows(source, plan));
    inBands(height, bands, [&](int band, int firstRow, int endRow) {
        areaStretchRows(source, plan, rows[band], destination, destinationStride, firstRow, endRow);
    });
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
    std::vector<F32x4> weights;  // taps per output, each weight in all four lanes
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
        F32x4* weights = axis.weights.data() + static_cast<std::size_t>(i) * taps;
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
inline F32x4 roundedPixel(F32x4 sum, float weightSum, float inverseSum) {
    F32x4 q = truncated(sum * inverseSum + 0.5f);
    if constexpr (kExact) q = correctedQuotient(q, 2.0f * sum + weightSum, 2.0f * weightSum);
    return clampToBytes(q);
}

// The byte range 0..255 as values read at run time. Against constants the
// compiler builds the clamp from masks; against values it takes the
// processor's min and max, a third of the instructions. The two agree on
// everything but NaN and -0, never seen here: the clamped values are whole
// numbers from an integer conversion.
struct ByteRange {
    F32x4 low = kZero4, high = kTop4;
};

// roundedPixel clamped to [low, high] (a ByteRange).
template <bool kExact>
inline F32x4 roundedPixel(F32x4 sum, float weightSum, float inverseSum, F32x4 low, F32x4 high) {
    F32x4 q = truncated(sum * inverseSum + 0.5f);
    if constexpr (kExact) q = correctedQuotient(q, 2.0f * sum + weightSum, 2.0f * weightSum);
    q = q > low ? q : low;
    return q < high ? q : high;
}

template <int kChannels>
void widenRow(const std::uint8_t* row, int width, F32x4* pixels) {
    int j = 0;
    if constexpr (kChannels == 4) {
        for (; j + 4 <= width; j += 4, row += 16) widenSixteenBytes(row, pixels + j);
    }
    for (; j < width; ++j, row += kChannels) {
        const U8x4 b = {row[0], row[1], row[2], kChannels == 4 ? row[3] : std::uint8_t{0}};
        pixels[j] = __builtin_convertvector(b, F32x4);
    }
}

// The horizontal pass of kRows source rows at once (so that each weight,
// loaded once, serves every row): their rounded 8-bit results, kept as
// floats for the vertical pass.
template <bool kExact, int kChannels, int kRows>
void filterRows(const Picture& source, int firstRow, const FilterAxis& across, F32x4* pixels,
                F32x4* const* out) {
    const std::size_t inWidth = static_cast<std::size_t>(source.width);
    for (int r = 0; r < kRows; ++r) widenRow<kChannels>(source.row(firstRow + r), source.width, pixels + r * inWidth);
    const int taps = across.taps;
    const int outWidth = static_cast<int>(across.first.size());
    for (int i = 0; i < outWidth; ++i) {
        const F32x4* w = across.weights.data() + static_cast<std::size_t>(i) * taps;
        const F32x4* p = pixels + across.first[i];
        const float weightSum = across.sum[i], inverseSum = across.inverseSum[i];
        if constexpr (kRows == 4) {
            // Spelt out so that the sums stay in registers at any optimisation
            // level; even and odd taps apart, eight chains of additions keep
            // the adder busy instead of waiting on one another.
            F32x4 e0 = kZero4, e1 = kZero4, e2 = kZero4, e3 = kZero4;
            F32x4 o0 = kZero4, o1 = kZero4, o2 = kZero4, o3 = kZero4;
            const F32x4 *p1 = p + inWidth, *p2 = p + 2 * inWidth, *p3 = p + 3 * inWidth;
            int t = 0;
            for (; t + 1 < taps; t += 2) {
                const F32x4 we = w[t], wo = w[t + 1];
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
                const F32x4 we = w[t];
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
            F32x4 even = kZero4, odd = kZero4;  // two sums halve the chain of dependent additions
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

constexpr int kGroup = 4;  // rows through the horizontal pass together

// Writes one finished output row as blue, green, red[, alpha] bytes.
struct RowWriter {
    std::uint8_t* destination;
    std::size_t stride;
    int channels;  // 3 or 4
    void operator()(int y, const F32x4* values, int width) const {
        std::uint8_t* out = destination + stride * static_cast<std::size_t>(y);
        if (channels == 3) {
            for (int x = 0; x < width; ++x, out += 3) storeThreeBytes(values[x], out, x + 1 < width);
            return;
        }
        for (int x = 0; x < width; ++x, out += 4) {
            const U8x16 bytes = lowBytes(values[x]);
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
    const int ringRows = down.taps + kGroup - 1;
    std::vector<F32x4> pixels(static_cast<std::size_t>(source.width) * kGroup);
    std::vector<F32x4> ring(static_cast<std::size_t>(ringRows) * width);
    std::vector<F32x4> sums(width);
    std::vector<const F32x4*> rows;
    std::vector<F32x4> rowWeights;
    int filteredRows = 0;  // source rows 0 .. filteredRows - 1 have been through the horizontal pass
    for (int y = 0; y < height; ++y) {
        const int first = down.first[y];
        // Rows ahead of need are fine: the ring keeps kGroup - 1 rows more than a window.
        while (filteredRows < first + down.taps) {
            F32x4* out[kGroup];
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
            const F32x4 w = down.weights[static_cast<std::size_t>(y) * down.taps + t];
            if (w[0] == 0.0f) continue;
            rows.push_back(ring.data() + static_cast<std::size_t>((first + t) % ringRows) * width);
            rowWeights.push_back(w);
        }
        const int count = static_cast<int>(rows.size());
        const float weightSum = down.sum[y], inverseSum = down.inverseSum[y];
        int x = 0;
        for (; x + 4 <= width; x += 4) {  // four pixels share each weight load and keep four chains going
            F32x4 a = kZero4, b = kZero4, c = kZero4, d = kZero4;
            for (int t = 0; t < count; ++t) {
                const F32x4 w = rowWeights[t];
                const F32x4* r = rows[t] + x;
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
            F32x4 a = kZero4;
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

// ---------------------------------------------------------------------------
// Mitchell into blue, green, red (32 bits in, 24 bits out): the alpha is
// never computed. The lanes run over four source rows in the horizontal pass
// and over four output pixels in the vertical one, a colour at a time, so
// that every lane carries a value that is kept. Each value goes through the
// same float operations in the same order as in mitchellPasses, so the bytes
// are the same as those of its first three channels.

// The horizontal windows split into their two chains of additions, the taps
// at even and at odd offsets (as filterRows sums them), each chain without
// the zero weights at its ends: about a sixth fewer taps, and a zero weight
// adds nothing.
struct ChainAxis {
    int links = 0;                        // taps of every chain
    std::vector<int> evenFirst, oddFirst;  // source index of each chain's first tap
    std::vector<F32x4> weights;          // per output: `links` even weights, then `links` odd ones
};

ChainAxis makeChainAxis(const FilterAxis& across) {
    const int width = static_cast<int>(across.first.size()), taps = across.taps;
    ChainAxis chains;
    struct Span {
        int from = 0, to = -1;  // offsets of the first and last nonzero weight
    };
    std::vector<Span> spans(static_cast<std::size_t>(width) * 2);
    for (int i = 0; i < width; ++i) {
        const F32x4* w = across.weights.data() + static_cast<std::size_t>(i) * taps;
        for (int parity = 0; parity < 2; ++parity) {
            Span& span = spans[2 * i + parity];
            for (int t = parity; t < taps; t += 2) {
                if (w[t][0] == 0.0f) continue;
                if (span.to < 0) span.from = t;
                span.to = t;
            }
            chains.links = std::max(chains.links, span.to < 0 ? 1 : (span.to - span.from) / 2 + 1);
        }
    }
    const int links = chains.links;
    chains.evenFirst.resize(width);
    chains.oddFirst.resize(width);
    chains.weights.assign(static_cast<std::size_t>(width) * 2 * links, kZero4);
    for (int i = 0; i < width; ++i) {
        const F32x4* w = across.weights.data() + static_cast<std::size_t>(i) * taps;
        for (int parity = 0; parity < 2; ++parity) {
            const Span& span = spans[2 * i + parity];
            const int from = span.to < 0 ? parity : span.from;
            (parity == 0 ? chains.evenFirst : chains.oddFirst)[i] = across.first[i] + from;
            F32x4* chain = chains.weights.data() + (static_cast<std::size_t>(i) * 2 + parity) * links;
            for (int k = 0; k < links && from + 2 * k <= span.to; ++k) chain[k] = w[from + 2 * k];
        }
    }
    return chains;
}

// a, b, c, d as the rows of a 4 x 4 matrix, transposed in place.
template <typename Lanes4>
inline void transpose(Lanes4& a, Lanes4& b, Lanes4& c, Lanes4& d) {
    const Lanes4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Lanes4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

// The working rows of one band: four source rows as colours over rows (per
// pixel blue, green, red, each a F32x4 of the four rows, zeros past the row
// for the chains' padded taps), the ring of filtered rows as three colour
// planes of `planeWidth` floats each, and one output row as three planes.
struct ColourRows {
    int ringRows = 0, planeWidth = 0;
    ByteRange range;
    std::vector<F32x4> pixels;
    std::vector<float> ring, sums;
    std::vector<const float*> rows;
    std::vector<F32x4> rowWeights;
};

ColourRows makeColourRows(const Picture& source, const ChainAxis& chains, const FilterAxis& down, int width) {
    ColourRows rows;
    rows.ringRows = down.taps + kGroup - 1;
    rows.planeWidth = (width + 3) / 4 * 4;
    rows.pixels.assign((static_cast<std::size_t>(source.width) + 2 * chains.links) * 3, kZero4);
    rows.ring.assign(static_cast<std::size_t>(rows.ringRows) * 3 * rows.planeWidth, 0.0f);
    rows.sums.assign(static_cast<std::size_t>(3) * rows.planeWidth, 0.0f);
    rows.rows.reserve(down.taps);
    rows.rowWeights.reserve(down.taps);
    return rows;
}

// Source rows firstRow .. firstRow + 3 (the last row again for those past
// the picture, whose results are never read) through the horizontal pass
// into the ring rows `out`.
template <bool kExact>
void filterColourRows(const Picture& source, int firstRow, const FilterAxis& across, const ChainAxis& chains,
                      ColourRows& band, float* const* out) {
    const int inWidth = source.width;
    const std::uint8_t* in[kGroup];
    for (int r = 0; r < kGroup; ++r) in[r] = source.row(std::min(firstRow + r, source.height - 1));
    F32x4* const pixels = band.pixels.data();
    // Four pixels of four rows at a time: the 4 x 4 block of 32-bit pixels
    // transposed, so that each vector holds one pixel of the four rows, then
    // its colours taken out by shifts and masks, which take fewer shuffles
    // than unpacking the bytes.
    const I32x4 byteMask = {255, 255, 255, 255};
    int j = 0;
    for (; j + 4 <= inWidth; j += 4) {
        I32x4 block[kGroup];
        for (int r = 0; r < kGroup; ++r) std::memcpy(&block[r], in[r] + 4 * static_cast<std::size_t>(j), 16);
        transpose(block[0], block[1], block[2], block[3]);
        for (int k = 0; k < 4; ++k) {
            F32x4* colours = pixels + 3 * (j + k);
            colours[0] = __builtin_convertvector(block[k] & byteMask, F32x4);
            colours[1] = __builtin_convertvector((block[k] >> 8) & byteMask, F32x4);
            colours[2] = __builtin_convertvector((block[k] >> 16) & byteMask, F32x4);
        }
    }
    for (; j < inWidth; ++j)
        for (int colour = 0; colour < 3; ++colour) {
            const std::size_t at = 4 * static_cast<std::size_t>(j) + colour;
            const U8x4 b = {in[0][at], in[1][at], in[2][at], in[3][at]};
            pixels[3 * j + colour] = __builtin_convertvector(b, F32x4);
        }

    const int links = chains.links, planeWidth = band.planeWidth;
    const int width = static_cast<int>(across.first.size());
    const F32x4 low = band.range.low, high = band.range.high;
    for (int i = 0; i < planeWidth; i += 4) {
        F32x4 result[3][4];  // colour, output i .. i + 3; lanes: the four rows
        for (int k = 0; k < 4; ++k) {
            if (i + k >= width) {  // the planes' padding
                for (int colour = 0; colour < 3; ++colour) result[colour][k] = kZero4;
                continue;
            }
            const F32x4* w = chains.weights.data() + static_cast<std::size_t>(i + k) * 2 * links;
            const F32x4* e = pixels + 3 * static_cast<std::size_t>(chains.evenFirst[i + k]);
            const F32x4* o = pixels + 3 * static_cast<std::size_t>(chains.oddFirst[i + k]);
            F32x4 eb = kZero4, eg = kZero4, er = kZero4, ob = kZero4, og = kZero4, orr = kZero4;
            for (int t = 0; t < links; ++t, e += 6, o += 6) {
                const F32x4 we = w[t], wo = w[links + t];
                eb += we * e[0];
                eg += we * e[1];
                er += we * e[2];
                ob += wo * o[0];
                og += wo * o[1];
                orr += wo * o[2];
            }
            const float weightSum = across.sum[i + k], inverseSum = across.inverseSum[i + k];
            result[0][k] = roundedPixel<kExact>(eb + ob, weightSum, inverseSum, low, high);
            result[1][k] = roundedPixel<kExact>(eg + og, weightSum, inverseSum, low, high);
            result[2][k] = roundedPixel<kExact>(er + orr, weightSum, inverseSum, low, high);
        }
        for (int colour = 0; colour < 3; ++colour) {
            F32x4* v = result[colour];
            transpose(v[0], v[1], v[2], v[3]);  // now lanes: outputs i .. i + 3, one vector per row
            for (int r = 0; r < kGroup; ++r)
                std::memcpy(out[r] + static_cast<std::size_t>(colour) * planeWidth + i, &v[r], sizeof(F32x4));
        }
    }
}

// Output rows firstRow .. endRow - 1 as blue, green, red bytes.
template <bool kExact>
void mitchellColourPasses(const Picture& source, const FilterAxis& across, const ChainAxis& chains,
                          const FilterAxis& down, ColourRows& band, std::uint8_t* destination,
                          std::size_t destinationStride, int firstRow, int endRow) {
    const int width = static_cast<int>(across.first.size());
    const int ringRows = band.ringRows, planeWidth = band.planeWidth;
    const std::size_t ringRowFloats = static_cast<std::size_t>(3) * planeWidth;
    float* const ring = band.ring.data();
    float* const sums = band.sums.data();
    const F32x4 low = band.range.low, high = band.range.high;
    std::vector<const float*>& rows = band.rows;
    std::vector<F32x4>& rowWeights = band.rowWeights;
    int filteredRows = down.first[firstRow];
    for (int y = firstRow; y < endRow; ++y) {
        const int first = down.first[y];
        // Rows ahead of need are fine: the ring keeps kGroup - 1 rows more than
        // a window, and a row past the picture lands where no window looks.
        while (filteredRows < first + down.taps) {
            float* out[kGroup];
            for (int r = 0; r < kGroup; ++r) out[r] = ring + ((filteredRows + r) % ringRows) * ringRowFloats;
            filterColourRows<kExact>(source, filteredRows, across, chains, band, out);
            filteredRows += kGroup;
        }
        rows.clear();
        rowWeights.clear();
        for (int t = 0; t < down.taps; ++t) {
            const F32x4 w = down.weights[static_cast<std::size_t>(y) * down.taps + t];
            if (w[0] == 0.0f) continue;
            rows.push_back(ring + ((first + t) % ringRows) * ringRowFloats);
            rowWeights.push_back(w);
        }
        const int count = static_cast<int>(rows.size());
        const float weightSum = down.sum[y], inverseSum = down.inverseSum[y];
        const int values = 3 * planeWidth;  // the three planes one after another
        const auto at = [&](int t, int x) {
            F32x4 v;
            std::memcpy(&v, rows[t] + x, sizeof v);
            return v;
        };
        int x = 0;
        for (; x + 32 <= values; x += 32) {  // eight chains of additions keep the adder busy
            F32x4 s[8] = {};
            for (int t = 0; t < count; ++t) {
                const F32x4 w = rowWeights[t];
                for (int k = 0; k < 8; ++k) s[k] += w * at(t, x + 4 * k);
            }
            for (int k = 0; k < 8; ++k) {
                const F32x4 q = roundedPixel<kExact>(s[k], weightSum, inverseSum, low, high);
                std::memcpy(sums + x + 4 * k, &q, sizeof q);
            }
        }
        for (; x < values; x += 4) {
            F32x4 s = kZero4;
            for (int t = 0; t < count; ++t) s += rowWeights[t] * at(t, x);
            const F32x4 q = roundedPixel<kExact>(s, weightSum, inverseSum, low, high);
            std::memcpy(sums + x, &q, sizeof q);
        }
        // Four pixels at a time as 32-bit blue, green, red, 0, each stored as
        // four bytes whose fourth the next pixel overwrites; three for the last.
        std::uint8_t* out = destination + destinationStride * static_cast<std::size_t>(y);
        const auto pixelsAt = [&](int i) {
            F32x4 b, g, r;
            std::memcpy(&b, sums + i, sizeof b);
            std::memcpy(&g, sums + planeWidth + i, sizeof g);
            std::memcpy(&r, sums + 2 * planeWidth + i, sizeof r);
            return __builtin_convertvector(b, I32x4) | (__builtin_convertvector(g, I32x4) << 8) |
                   (__builtin_convertvector(r, I32x4) << 16);
        };
        int i = 0;
        for (; i + 4 < width; i += 4, out += 12) {
            const I32x4 pixels = pixelsAt(i);
            for (int k = 0; k < 4; ++k) storePixel(pixels[k], out + 3 * k, true);
        }
        const I32x4 pixels = pixelsAt(i);
        for (int k = 0; i + k < width; ++k) storePixel(pixels[k], out + 3 * k, i + k + 1 < width);
    }
}

void mitchellColours(const Picture& source, std::uint8_t* destination, std::size_t destinationStride, int width,
                     int height, bool exactFifth, int threads) {
    const FilterAxis across = makeFilterAxis(source.width, width, exactFifth);
    const FilterAxis down = makeFilterAxis(source.height, height, exactFifth);
    const ChainAxis chains = makeChainAxis(across);
    const int bands = bandCount(threads, height);
    std::vector<ColourRows> rows;
    rows.reserve(bands);
    for (int b = 0; b < bands; ++b) rows.push_back(makeColourRows(source, chains, down, width));
    const auto passes = exactFifth ? mitchellColourPasses<true> : mitchellColourPasses<false>;
    inBands(height, bands, [&](int band, int firstRow, int endRow) {
        passes(source, across, chains, down, rows[band], destination, destinationStride, firstRow, endRow);
    });
}

bool usable(const Picture& p) {
    return !p.empty() && p.width > 0 && p.height > 0 && (p.bitsPerPixel == 24 || p.bitsPerPixel == 32);
}

// At exactly one fifth the general Mitchell path uses the exact weights, so
// stretching to a fifth and reducing by five agree.
bool isFifth(int inSize, int outSize) { return static_cast<long long>(outSize) * 5 == inSize; }

}  // namespace

bool stretchInto(const Picture& source, std::uint8_t* destination, std::size_t destinationStride, int width,
                 int height, int threads) {
    if (!usable(source) || !destination || width <= 0 || height <= 0) return false;
    try {
        if (source.bitsPerPixel == 24) {
            areaStretch(source, destination, destinationStride, width, height, threads);
        } else {
            const bool exact = isFifth(source.width, width) && isFifth(source.height, height);
            mitchellColours(source, destination, destinationStride, width, height, exact, threads);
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
            areaStretch(source, out.pixels.get(), out.stride(), width, height, 1);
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
