#pragma once
// Writers of the pictures the fit path reads, made at test time with the
// formats' own encoders (libwebp, libtiff, libheif) and by hand where a file
// needs a segment or chunk the writers leave out (EXIF, ICC profiles).
#include <cstdint>
#include <vector>

namespace pivora::testing {

using Bytes = std::vector<std::uint8_t>;

// Samples are red, green, blue[, alpha] per pixel, rows packed tightly.
Bytes losslessWebp(int width, int height, const Bytes& samples, bool alpha);
// A WebP file with an ICCP chunk added.
Bytes withWebpProfile(const Bytes& webp, const Bytes& icc);

struct TiffFixture {
    int width = 0;
    int height = 0;
    int bits = 8;          // 8 or 16
    bool alpha = false;    // an unassociated alpha after red, green, blue
    int orientation = 1;
    int compression = 1;   // COMPRESSION_* (1: none, 5: LZW, 8: deflate)
    Bytes icc;
    std::vector<std::uint16_t> samples;  // per sample, at the file's depth
};
Bytes writeTiff(const TiffFixture& fixture);

// A HEIC picture from libheif's HEVC encoder, or with `av1` an AVIF picture
// from its AV1 encoder (lossy, quality 95); empty when this libheif has no
// such encoder. `icc`: a colour profile to carry.
Bytes heifPicture(int width, int height, const Bytes& rgb, const Bytes& icc = {}, bool av1 = false);
inline Bytes heicPicture(int width, int height, const Bytes& rgb, const Bytes& icc = {}) {
    return heifPicture(width, height, rgb, icc, false);
}

// The JPEG with an APP1 EXIF segment holding the orientation tag, in either
// byte order, right after its start marker.
Bytes withExifOrientation(const Bytes& jpeg, int orientation, bool bigEndian);
// The JPEG with the ICC profile in APP2 segments of at most `chunkBytes` each.
Bytes withJpegProfile(const Bytes& jpeg, const Bytes& icc, std::size_t chunkBytes = 60000);
// The PNG with an iCCP chunk before its image data.
Bytes withPngProfile(const Bytes& png, const Bytes& icc);

// An ICC profile of Display P3 (the sRGB curve, P3 primaries, D65 white) from lcms2.
Bytes displayP3Profile();
// lcms2's own sRGB profile.
Bytes srgbProfile();

}  // namespace pivora::testing
