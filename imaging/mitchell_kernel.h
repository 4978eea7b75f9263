#pragma once
// The Mitchell–Netravali cubic (B = C = 1/3), support 2, in doubles for any
// scale, and at the one-fifth scale in whole numbers: 2250 * k(d / 5) for a
// whole distance d of source pixels. k(0) is 2000 / 2250, k(1) is 125 / 2250
// (d = 5), and the weight is zero from d = 10 on, so a window reaches 9
// source pixels each side of its centre. The whole-number form serves the
// one-fifth Mitchell stretch and the row-by-row reduction, which give the
// same values.

namespace pivora {

constexpr double mitchell(double t) {
    t = t < 0 ? -t : t;
    if (t < 1) return 7.0 / 6.0 * t * t * t - 2.0 * t * t + 8.0 / 9.0;
    if (t < 2) return -7.0 / 18.0 * t * t * t + 2.0 * t * t - 10.0 / 3.0 * t + 16.0 / 9.0;
    return 0;
}

inline constexpr int kMitchellFifthUnit = 2250;  // the weights are multiples of 1 / 2250

constexpr int mitchellFifthWeight(int d) {
    d = d < 0 ? -d : d;
    if (d < 5) return 21 * d * d * d - 180 * d * d + 2000;
    if (d < 10) return -7 * d * d * d + 180 * d * d - 1500 * d + 4000;
    return 0;
}

// Every whole-number weight is the cubic at d / 5 in units of 1 / 2250, out
// to past the support on both sides (the doubles differ from the whole
// numbers by rounding alone, far below 1e-9).
constexpr bool fifthWeightsFollowTheCubic() {
    for (int d = -12; d <= 12; ++d) {
        const double difference = kMitchellFifthUnit * mitchell(d / 5.0) - mitchellFifthWeight(d);
        if (difference > 1e-9 || difference < -1e-9) return false;
    }
    return true;
}
static_assert(fifthWeightsFollowTheCubic());

}  // namespace pivora
