#include "core/picture.h"

#include <new>

namespace pivora {

Picture allocatePicture(int width, int height, int bitsPerPixel) {
    Picture p;
    if (width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return p;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              static_cast<std::size_t>(bitsPerPixel / 8);
    p.pixels.reset(new (std::nothrow) std::uint8_t[bytes]);
    if (!p.pixels) return p;
    p.width = width;
    p.height = height;
    p.bitsPerPixel = bitsPerPixel;
    return p;
}

}  // namespace pivora
