// The Mitchell resampling at exactly one fifth: output index i is centred on
// source index 5i + 2 and draws on indices 5i - 8 .. 5i + 12 clipped to the
// picture (the window of c - 10 .. c + 10, whose ends weigh 0). At this scale
// the weights are whole multiples of 1 / 2250, so the sums and the rounding
// are exact, and stretching to a fifth gives the bytes of the row-by-row
// reduction (fifth_reduction.cpp).
#include <algorithm>

#include "imaging/mitchell_axis.h"
#include "imaging/mitchell_kernel.h"

namespace pivora::detail {

bool isFifth(int inSize, int outSize) { return static_cast<long long>(outSize) * 5 == inSize; }

std::vector<FilterWindow> fifthWindows(int inSize, int outSize) {
    std::vector<FilterWindow> windows(outSize);
    for (int i = 0; i < outSize; ++i) {
        const int c = 5 * i + 2;
        windows[i] = {std::max(0, c - 10), std::min(inSize - 1, c + 10), static_cast<double>(c)};
    }
    return windows;
}

double fifthWeight(const FilterWindow& window, int j) {
    return mitchellFifthWeight(static_cast<int>(window.centre) - j);
}

}  // namespace pivora::detail
