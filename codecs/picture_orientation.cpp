// A picture turned and mirrored upright as its EXIF orientation says. The
// result is written row by row; each of its pixels is read from where the
// orientation puts it in the stored picture.
#include <cstring>

#include "codecs/source_decoders.h"

namespace pivora::detail {
namespace {

// Where upright pixel (x, y) lies in the stored picture of w x h, as a
// starting point and steps: the source of (x, y) is at
// origin + x * across + y * down (in pixels).
struct Walk {
    std::ptrdiff_t origin, across, down;
};

Walk walkFor(int orientation, std::ptrdiff_t w, std::ptrdiff_t h) {
    switch (orientation) {
    case 2: return {w - 1, -1, w};                      // mirrored across
    case 3: return {w * h - 1, -1, -w};                 // half a turn
    case 4: return {(h - 1) * w, 1, -w};                // mirrored down
    case 5: return {0, w, 1};                           // transposed
    case 6: return {(h - 1) * w, -w, 1};                // a quarter turn clockwise
    case 7: return {w * h - 1, -w, -1};                 // transversed
    case 8: return {w - 1, w, -1};                      // a quarter turn counter-clockwise
    default: return {0, 1, w};
    }
}

template <int kBytes>
void copyWalk(const Picture& from, Picture& to, const Walk& walk) {
    const std::uint8_t* base = from.pixels.get();
    for (int y = 0; y < to.height; ++y) {
        std::uint8_t* out = to.row(y);
        std::ptrdiff_t at = walk.origin + y * walk.down;
        for (int x = 0; x < to.width; ++x, out += kBytes, at += walk.across)
            std::memcpy(out, base + at * kBytes, kBytes);
    }
}

}  // namespace

Picture orientedPicture(Picture picture, int orientation) {
    if (orientation < 2 || orientation > 8 || picture.empty()) return picture;
    const bool turned = orientation >= 5;
    Picture upright = allocatePicture(turned ? picture.height : picture.width, turned ? picture.width : picture.height,
                                      picture.bitsPerPixel);
    if (upright.empty()) return {};
    const Walk walk = walkFor(orientation, picture.width, picture.height);
    if (picture.bitsPerPixel == 32) copyWalk<4>(picture, upright, walk);
    else copyWalk<3>(picture, upright, walk);
    return upright;
}

}  // namespace pivora::detail
