#pragma once
// Photo-like pack pictures for the benchmarks: smooth gradients, fine noise,
// hard-edged shapes and, with alpha, fully transparent areas with soft edges.
#include <cstdint>
#include <vector>

#include "core/picture.h"

namespace pivora {

// 3840 x 2160, 24 bits (or 32 bits with alpha); the same seed gives the same
// picture. Takes well under 0.3 s.
Picture makePhotoLikePicture(unsigned seed, bool withAlpha);

// The picture as a PNG file (libpng, colour type RGB or RGBA, zlib level 1),
// as a JPEG file (libjpeg, the given libjpeg quality 0..100, alpha dropped),
// or as an uncompressed BMP file (24 bits, bottom-up, the 40-byte header;
// alpha dropped).
std::vector<std::uint8_t> pngFileBytes(const Picture& picture);
std::vector<std::uint8_t> jpegFileBytes(const Picture& picture, int quality);
std::vector<std::uint8_t> bmpFileBytes(const Picture& picture);

}  // namespace pivora
