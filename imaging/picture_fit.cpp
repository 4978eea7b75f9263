// The Lanczos-3 fit. Each band of output rows keeps a ring of horizontally
// filtered source rows, one pixel's four channels to a vector as the
// stretches keep them, and sums the ring's rows down. The horizontal pass
// rounds to whole 8-bit values, so a band's rows do not depend on where the
// band starts, and any split gives the same bytes.
#include "imaging/picture_fit.h"

#include <algorithm>
#include <cmath>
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

// A source row as one vector per pixel: blue, green, red and a zero; a
// 32-bit pixel laid onto white (colour * alpha + 255 * (1 - alpha)).
void widenRow(const Picture& source, int y, F32x4* out) {
    const std::uint8_t* p = source.row(y);
    if (source.bitsPerPixel == 24) {
        for (int x = 0; x < source.width; ++x, p += 3) out[x] = F32x4{float(p[0]), float(p[1]), float(p[2]), 0.0f};
        return;
    }
    for (int x = 0; x < source.width; ++x, p += 4) {
        const float alpha = p[3] * (1.0f / 255.0f);
        const F32x4 colour = {float(p[0]), float(p[1]), float(p[2]), 0.0f};
        out[x] = colour * alpha + (255.0f - 255.0f * alpha);
    }
}

inline F32x4 rounded(F32x4 sum) { return detail::clampToBytes(truncated(sum + 0.5f)); }

// The horizontal pass of kRows source rows, whose widened pixels lie in
// `pixels` (kRows rows of the source's width), into `out`.
template <int kRows>
void filterRows(const F32x4* pixels, std::size_t inWidth, const FilterAxis& across, F32x4* const* out) {
    const int taps = across.taps;
    const int outWidth = static_cast<int>(across.first.size());
    for (int i = 0; i < outWidth; ++i) {
        const F32x4* w = across.weights.data() + static_cast<std::size_t>(i) * taps;
        const F32x4* p = pixels + across.first[static_cast<std::size_t>(i)];
        if constexpr (kRows == 4) {
            F32x4 s0 = kZero4, s1 = kZero4, s2 = kZero4, s3 = kZero4;
            const F32x4 *p1 = p + inWidth, *p2 = p1 + inWidth, *p3 = p2 + inWidth;
            for (int t = 0; t < taps; ++t) {
                const F32x4 wt = w[t];
                s0 += wt * p[t];
                s1 += wt * p1[t];
                s2 += wt * p2[t];
                s3 += wt * p3[t];
            }
            out[0][i] = rounded(s0);
            out[1][i] = rounded(s1);
            out[2][i] = rounded(s2);
            out[3][i] = rounded(s3);
        } else {
            F32x4 s = kZero4;
            for (int t = 0; t < taps; ++t) s += w[t] * p[t];
            out[0][i] = rounded(s);
        }
    }
}

// Horizontally filtered source rows, source row r in ring row r % rows.
struct Ring {
    const Picture& source;
    const FilterAxis& across;
    int rows, width;
    std::vector<F32x4> pixels, ring;
    int next = 0;  // the next source row to filter

    Ring(const Picture& s, const FilterAxis& a, int taps, int firstRow)
        : source(s), across(a), rows(taps + kGroup), width(static_cast<int>(a.first.size())),
          pixels(static_cast<std::size_t>(s.width) * kGroup), ring(static_cast<std::size_t>(rows) * width),
          next(firstRow) {}

    const F32x4* row(int r) const { return ring.data() + static_cast<std::size_t>(r % rows) * width; }

    void filterUpTo(int end) {
        while (next < end) {
            const int group = next + kGroup <= end ? kGroup : 1;
            F32x4* out[kGroup];
            for (int r = 0; r < group; ++r) {
                widenRow(source, next + r, pixels.data() + static_cast<std::size_t>(r) * source.width);
                out[r] = ring.data() + static_cast<std::size_t>((next + r) % rows) * width;
            }
            if (group == kGroup) filterRows<kGroup>(pixels.data(), static_cast<std::size_t>(source.width), across, out);
            else filterRows<1>(pixels.data(), static_cast<std::size_t>(source.width), across, out);
            next += group;
        }
    }
};

inline std::uint32_t packed(F32x4 q) {
    const I32x4 v = __builtin_convertvector(q, I32x4);
    return static_cast<std::uint32_t>(v[0]) | static_cast<std::uint32_t>(v[1]) << 8 | static_cast<std::uint32_t>(v[2]) << 16;
}

// Output rows first .. end - 1.
void fitBand(const Picture& source, const FilterAxis& across, const FilterAxis& down, int first, int end,
             std::uint8_t* destination, std::size_t stride) {
    Ring ring(source, across, down.taps, down.first[static_cast<std::size_t>(first)]);
    const int width = ring.width;
    std::vector<const F32x4*> rows(static_cast<std::size_t>(down.taps));
    for (int y = first; y < end; ++y) {
        const int top = down.first[static_cast<std::size_t>(y)];
        ring.filterUpTo(top + down.taps);
        const F32x4* w = down.weights.data() + static_cast<std::size_t>(y) * down.taps;
        for (int t = 0; t < down.taps; ++t) rows[static_cast<std::size_t>(t)] = ring.row(top + t);
        std::uint8_t* out = destination + static_cast<std::size_t>(y) * stride;
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            F32x4 a = kZero4, b = kZero4, c = kZero4, d = kZero4;
            for (int t = 0; t < down.taps; ++t) {
                const F32x4 wt = w[t];
                const F32x4* r = rows[static_cast<std::size_t>(t)] + x;
                a += wt * r[0];
                b += wt * r[1];
                c += wt * r[2];
                d += wt * r[3];
            }
            detail::storePixel(packed(rounded(a)), out + 3 * x, true);
            detail::storePixel(packed(rounded(b)), out + 3 * x + 3, true);
            detail::storePixel(packed(rounded(c)), out + 3 * x + 6, true);
            detail::storePixel(packed(rounded(d)), out + 3 * x + 9, x + 4 < width);
        }
        for (; x < width; ++x) {
            F32x4 a = kZero4;
            for (int t = 0; t < down.taps; ++t) a += w[t] * rows[static_cast<std::size_t>(t)][x];
            detail::storePixel(packed(rounded(a)), out + 3 * x, false);
        }
    }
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
             int width, int height, int threads) {
    if (!usable(source) || destination == nullptr || width <= 0 || height <= 0 ||
        !frameInside(frame, {source.width, source.height}))
        return false;
    try {
        const FilterAxis across = lanczosAxis(source.width, frame.x, frame.width, width);
        const FilterAxis down = lanczosAxis(source.height, frame.y, frame.height, height);
        const int bands = workThreadCount(threads, static_cast<std::size_t>(height));
        bool failed = false;
        runEach(static_cast<std::size_t>(bands), bands, [&](std::size_t band) {
            const int first = static_cast<int>(static_cast<std::int64_t>(height) * band / bands);
            const int end = static_cast<int>(static_cast<std::int64_t>(height) * (band + 1) / bands);
            try {
                fitBand(source, across, down, first, end, destination, destinationStride);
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
