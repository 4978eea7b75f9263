// The two stretches' entries: the depth chooses the filter (area_stretch.cpp
// for 24 bits, mitchell_stretch.cpp for 32); the
// preview's rows are shared out over the work pool by inBands (stretch_paths.h).
#include "imaging/picture_scaling.h"

#include <algorithm>
#include <new>

#include "imaging/mitchell_axis.h"
#include "imaging/stretch_paths.h"

namespace pivora {

namespace detail {

int bandCount(int threads, int rows) { return workThreadCount(threads, static_cast<std::size_t>(std::max(rows, 1))); }

}  // namespace detail

namespace {

bool usable(const Picture& p) {
    return !p.empty() && p.width > 0 && p.height > 0 && (p.bitsPerPixel == 24 || p.bitsPerPixel == 32);
}

// At exactly one fifth each way the Mitchell paths use the exact weights, so
// stretching to a fifth and reducing by five agree.
bool atOneFifth(const Picture& source, int width, int height) {
    return detail::isFifth(source.width, width) && detail::isFifth(source.height, height);
}

}  // namespace

bool stretchInto(const Picture& source, std::uint8_t* destination, std::size_t destinationStride, int width,
                 int height, int threads) {
    if (!usable(source) || !destination || width <= 0 || height <= 0) return false;
    try {
        if (source.bitsPerPixel == 24) {
            detail::areaStretch(source, destination, destinationStride, width, height, threads);
        } else {
            detail::mitchellFlattened(source, destination, destinationStride, width, height,
                                      atOneFifth(source, width, height), threads);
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
        if (source.bitsPerPixel == 24) detail::areaStretch(source, out.pixels.get(), out.stride(), width, height, 1);
        else detail::mitchellStretch(source, out, atOneFifth(source, width, height));
    } catch (const std::bad_alloc&) {
        return {};
    }
    return out;
}

}  // namespace pivora
