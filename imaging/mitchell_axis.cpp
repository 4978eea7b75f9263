// One direction of a Mitchell resampling at any scale: the windows, their
// weights renormalised over the part inside the picture.
#include "imaging/mitchell_axis.h"

#include <algorithm>
#include <cmath>

#include "imaging/mitchell_kernel.h"

namespace pivora::detail {
namespace {

// Builds the weight tables for one axis, which the horizontal and vertical passes then read.
// makeFilterAxis picks the one-fifth or the scaled windows, takes the longest as the common
// length, and has fillWindow store each output's weights with their sum and its reciprocal. Scaled
// windows and weights must use the same kernel scale; its cap at 1 keeps the support at 2 when
// enlarging.
double kernelScaleOf(int inSize, int outSize) { return std::min(static_cast<double>(outSize) / inSize, 1.0); }

// Output index i's weights into its padded window of axis.taps, and its sums.
template <typename Weight>
void fillWindow(FilterAxis& axis, int i, const FilterWindow& w, int inSize, const Weight& weightOf) {
    const int taps = axis.taps;
    // Near the far edge the window starts earlier and its weights move to later offsets: with 100
    // indices, 21 taps and a window of 87..99, first is 79 and the weights begin at offset 8.
    const int first = std::min(w.lo, inSize - taps);  // keep the padded window inside the source
    F32x4* weights = axis.weights.data() + static_cast<std::size_t>(i) * taps;
    double sum = 0;
    for (int j = w.lo; j <= w.hi; ++j) {
        const double weight = weightOf(w, j);
        weights[j - first] = kZero4 + static_cast<float>(weight);
        // Adds the weight as rounded to float, so the sum matches the stored lanes.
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

}  // namespace

std::vector<FilterWindow> scaledWindows(int inSize, int outSize) {
    std::vector<FilterWindow> windows(outSize);
    const double scale = static_cast<double>(outSize) / inSize;
    const double support = 2.0 / kernelScaleOf(inSize, outSize);
    for (int i = 0; i < outSize; ++i) {
        // Maps pixel centres, not edges: from 100 to 20, output 0 gives 0.5 / 0.2 - 0.5 = 2.
        const double c = (i + 0.5) / scale - 0.5;
        windows[i] = {std::max(0, static_cast<int>(std::floor(c - support))),
                      std::min(inSize - 1, static_cast<int>(std::ceil(c + support))), c};
    }
    return windows;
}

double scaledWeight(int inSize, int outSize, const FilterWindow& window, int j) {
    const double kernelScale = kernelScaleOf(inSize, outSize);
    return kernelScale * mitchell(kernelScale * (window.centre - j));
}

FilterAxis makeFilterAxis(int inSize, int outSize, bool exactFifth) {
    std::vector<FilterWindow> windows = exactFifth ? fifthWindows(inSize, outSize) : scaledWindows(inSize, outSize);
    int taps = 1;
    for (FilterWindow& w : windows) {
        // Leaves at least one index in each window, inside the source, so taps cannot exceed
        // inSize and fillWindow's first stays non-negative.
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
        fillWindow(axis, i, windows[i], inSize, [&](const FilterWindow& w, int j) {
            return exactFifth ? fifthWeight(w, j) : scaledWeight(inSize, outSize, w, j);
        });
    }
    return axis;
}

}  // namespace pivora::detail
