/*
 * Allocates pixel memory for pictures, either fresh or taken over from a spare picture, and
 * reports failure as an empty picture.
 */
#include "core/picture.h"

#include <new>
#include <utility>

namespace pivora {

Picture allocatePicture(int width, int height, int bitsPerPixel) {
    Picture spare;
    return allocatePicture(width, height, bitsPerPixel, 0, spare);
}

Picture allocatePicture(int width, int height, int bitsPerPixel, std::size_t extra, Picture& spare) {
    Picture p;
    if (width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) {
        spare = Picture{};
        return p;
    }
    // Widened before multiplying: 30000 by 30000 at 32 bits needs 3.6 billion bytes, more than an
    // int holds.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                  static_cast<std::size_t>(bitsPerPixel / 8) + extra;
    if (spare.pixels && spare.capacity >= bytes) {
        p.pixels = std::move(spare.pixels);
        p.capacity = spare.capacity;
    } else {
        spare = Picture{};
        p.pixels.reset(new (std::nothrow) std::uint8_t[bytes]);
        if (!p.pixels) return p;
        p.capacity = bytes;
    }
    // Moving the pixels out leaves the old size and capacity behind in spare; this clears them
    // too.
    spare = Picture{};
    p.width = width;
    p.height = height;
    p.bitsPerPixel = bitsPerPixel;
    return p;
}

}  // namespace pivora
