// The stretch of a 24-bit picture: area averaging with exact fractional
// coverage, every output pixel the coverage-weighted mean of the source
// pixels under it, rounded half up.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "imaging/stretch_lanes.h"
#include "imaging/stretch_paths.h"

namespace pivora::detail {
namespace {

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

// The rows under output row y in pairs, for sumPairedRows.
void pairRowsUnder(const Picture& source, const CoverageAxis& down, int y, RowPairs& pairs) {
    const std::uint64_t* coverage = down.coverage.data() + down.offset[y];
    const int count = down.count[y];
    const std::uint8_t* const firstRowUnder = source.row(down.first[y]);
    const auto rowUnder = [&](int k) { return firstRowUnder + source.stride() * static_cast<std::size_t>(k); };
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
}

// The rows under output row y, the wholly covered ones apart, for
// sumWeightedRows.
void weighRowsUnder(const Picture& source, const AreaPlan& plan, int y, RowWindow& window) {
    const CoverageAxis& down = plan.down;
    const std::uint64_t* coverage = down.coverage.data() + down.offset[y];
    const int count = down.count[y];
    const std::uint8_t* const firstRowUnder = source.row(down.first[y]);
    const auto rowUnder = [&](int k) { return firstRowUnder + source.stride() * static_cast<std::size_t>(k); };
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
}

// Output rows firstRow .. endRow - 1.
void areaStretchRows(const Picture& source, const AreaPlan& plan, AreaRows& rows, std::uint8_t* destination,
                     std::size_t destinationStride, int firstRow, int endRow) {
    const std::size_t values = static_cast<std::size_t>(source.width) * 3;
    const AcrossPass across = plan.exact ? acrossPassFor<true>(plan.acrossTaps) : acrossPassFor<false>(plan.acrossTaps);
    for (int y = firstRow; y < endRow; ++y) {
        if (plan.pairedRows) {
            pairRowsUnder(source, plan.down, y, rows.pairs);
            sumPairedRows(rows.pairs, values, rows.columns.data());
        } else {
            weighRowsUnder(source, plan, y, rows.window);
            sumWeightedRows(rows.window, values, rows.columns.data());
        }
        across(plan, rows.columns.data(), destination + destinationStride * static_cast<std::size_t>(y));
    }
}

}  // namespace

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

}  // namespace pivora::detail
