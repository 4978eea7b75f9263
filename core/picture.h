#pragma once
// A decoded picture: rows from the top, no padding between rows, pixels as
// blue, green, red (24 bits per pixel) or blue, green, red, alpha (32 bits per
// pixel, alpha not premultiplied).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pivora {

struct Picture {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;                // 24 or 32
    std::unique_ptr<std::uint8_t[]> pixels;  // width * height * bitsPerPixel / 8 bytes
    std::size_t capacity = 0;  // the bytes `pixels` holds, when known (allocatePicture); 0: unknown

    int bytesPerPixel() const { return bitsPerPixel / 8; }
    std::size_t stride() const { return static_cast<std::size_t>(width) * bytesPerPixel(); }
    std::size_t byteCount() const { return stride() * static_cast<std::size_t>(height); }
    const std::uint8_t* row(int y) const { return pixels.get() + stride() * static_cast<std::size_t>(y); }
    std::uint8_t* row(int y) { return pixels.get() + stride() * static_cast<std::size_t>(y); }
    bool empty() const { return !pixels; }
};

// A width and a height: of a picture, a window's client area, a canvas.
struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Allocates the pixel memory without initialising it; returns an empty picture
// when the memory cannot be had or the size is not positive.
Picture allocatePicture(int width, int height, int bitsPerPixel);
// The same with `extra` bytes of memory after the pixels, in the memory of
// `spare` (a picture no longer needed) when its capacity is enough, so that
// no fresh pages are asked for; `spare` is left empty either way (its memory
// goes before fresh memory is asked for).
Picture allocatePicture(int width, int height, int bitsPerPixel, std::size_t extra, Picture& spare);

}  // namespace pivora
