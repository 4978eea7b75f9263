#pragma once
// The Mitchell–Netravali cubic (B = C = 1/3) at the one-fifth scale, in whole
// numbers: 2250 * k(d / 5) for a whole distance d of source pixels. k(0) is
// 2000 / 2250, k(1) is 125 / 2250 (d = 5), and the weight is zero from d = 10
// on, so a window reaches 9 source pixels each side of its centre. Shared by
// the one-fifth Mitchell stretch and the row-by-row reduction, which give the
// same values.

namespace pivora {

inline constexpr int kMitchellFifthUnit = 2250;  // the weights are multiples of 1 / 2250

constexpr int mitchellFifthWeight(int d) {
    d = d < 0 ? -d : d;
    if (d < 5) return 21 * d * d * d - 180 * d * d + 2000;
    if (d < 10) return -7 * d * d * d + 180 * d * d - 1500 * d + 4000;
    return 0;
}
static_assert(mitchellFifthWeight(0) == 2000 && mitchellFifthWeight(5) == 125 && mitchellFifthWeight(10) == 0);

}  // namespace pivora
