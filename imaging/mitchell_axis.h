#pragma once
// Within imaging/: one direction of a Mitchell resampling, and the rounding
// both Mitchell paths share.
#include <vector>

#include "imaging/stretch_lanes.h"

namespace pivora::detail {

inline constexpr int kGroup = 4;  // rows through the horizontal pass together

// For each output index a window of `taps` source indices from first[i] (all
// windows one length, padded with zero weights so the inner loop has a fixed
// trip count), its weight sum and the reciprocal, which renormalise the
// weights.
struct FilterAxis {
    int taps = 0;
    bool exact = false;  // whole-number weights: sums and rounding are exact
    std::vector<int> first;
    std::vector<F32x4> weights;  // taps per output, each weight in all four lanes
    std::vector<float> sum;
    std::vector<float> inverseSum;
};

// The source indices an output index draws on, and its centre.
struct FilterWindow {
    int lo, hi;
    double centre;
};

// Scale s = outSize / inSize: the kernel widened to 2 / s source pixels each
// side when s < 1, support 2 otherwise (mitchell_axis.cpp).
std::vector<FilterWindow> scaledWindows(int inSize, int outSize);
double scaledWeight(int inSize, int outSize, const FilterWindow& window, int j);

// Exactly one fifth: output index i centred on source index 5i + 2, whole
// weights in units of 1 / 2250 (mitchell_fifth_axis.cpp).
bool isFifth(int inSize, int outSize);
std::vector<FilterWindow> fifthWindows(int inSize, int outSize);
double fifthWeight(const FilterWindow& window, int j);

// The axis from inSize source indices to outSize output ones; with
// exactFifth, the one-fifth windows and weights.
FilterAxis makeFilterAxis(int inSize, int outSize, bool exactFifth);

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

}  // namespace pivora::detail
