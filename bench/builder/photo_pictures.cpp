/*
 * Draws synthetic photo-like pictures and encodes pictures in memory as PNG, JPEG or BMP files.
 * The generator adds smooth colour waves, hard-edged discs and per-pixel grain, and optionally an
 * alpha channel; its random state lives inside one call, so the seed alone decides what is drawn.
 * The three encoders each take a picture whose rows run from the top with blue first, and return
 * the complete file as a byte vector. An empty picture gives an empty vector.
 */
#include "bench/builder/photo_pictures.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include "pack/pack_project.h"

namespace pivora {
namespace {

// A 32-bit xorshift generator. The state must not be zero, since shifts and xors of zero give zero
// for ever.
struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Both ends are included and lo must not exceed hi: between(40, 420) takes the remainder by
    // 381, 0 to 380, and adds 40.
    int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }
};

// The colour is stored red first, unlike the picture's blue-first pixels.
struct Disc {
    int cx, cy, r;
    std::uint8_t colour[3];
};

std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// The random draws are the same in number and order with and without alpha, so one seed gives the
// same colours in both formats. Adding or moving a draw changes everything drawn after it.
Picture makePhotoLikePicture(unsigned seed, bool withAlpha) {
    Picture p = allocatePicture(kPictureWidth, kPictureHeight, withAlpha ? 32 : 24);
    if (p.empty()) return p;
    // The + 1 keeps seed 0 from producing the zero state.
    Random random{seed * 2654435761u + 1u};

    // A smooth sky-to-ground field: per-column and per-row waves added up.
    std::vector<int> across(static_cast<std::size_t>(kPictureWidth) * 3);
    // Both tables hold three values per position, red first. Each pixel then needs only one
    // addition per channel instead of several sines and cosines.
    std::vector<int> down(static_cast<std::size_t>(kPictureHeight) * 3);
    for (int c = 0; c < 3; ++c) {
        const double f1 = 0.0007 + 0.0003 * c + (random.next() % 100) * 1e-6, f2 = 0.0041 + (random.next() % 100) * 1e-5;
        const double phase = (random.next() % 628) / 100.0;
        for (int x = 0; x < kPictureWidth; ++x)
            across[x * 3 + c] = static_cast<int>(60 * std::sin(x * f1 + phase) + 12 * std::sin(x * f2));
        for (int y = 0; y < kPictureHeight; ++y)
            down[y * 3 + c] = static_cast<int>(110 + 50 * std::cos(y * f1 * 1.3 + phase) + 9 * std::sin(y * f2 * 0.7) -
                                               (c == 2 ? y / 40 : 0));
    }
    std::vector<Disc> discs(24);
    for (Disc& d : discs) {
        d = {random.between(0, kPictureWidth), random.between(0, kPictureHeight), random.between(40, 420),
             {static_cast<std::uint8_t>(random.next()), static_cast<std::uint8_t>(random.next()),
              static_cast<std::uint8_t>(random.next())}};
    }
    // Transparency: an ellipse and a band at the top are clear, with soft rims.
    const int holeX = random.between(900, 2900), holeY = random.between(600, 1500);
    const double holeA = 700, holeB = 420, rim = 60;

    const int bpp = p.bytesPerPixel();
    // For each column of the current row, the index of the topmost disc, or -1 where the field
    // shows.
    std::vector<std::int16_t> discShade(kPictureWidth);
    for (int y = 0; y < kPictureHeight; ++y) {
        std::uint8_t* row = p.row(y);
        // Hard-edged discs: each covers a span of this row, later ones on top.
        std::fill(discShade.begin(), discShade.end(), std::int16_t{-1});
        for (std::size_t i = 0; i < discs.size(); ++i) {
            const int dy = y - discs[i].cy;
            if (dy * dy >= discs[i].r * discs[i].r) continue;
            // Half the chord at this height: radius 100 and dy 60 give 80 columns to each side of
            // the centre. Centres may lie near or on the border, hence the clamping to the row.
            const int half = static_cast<int>(std::sqrt(static_cast<double>(discs[i].r * discs[i].r - dy * dy)));
            const int from = std::max(0, discs[i].cx - half), to = std::min(kPictureWidth - 1, discs[i].cx + half);
            for (int x = from; x <= to; ++x) discShade[x] = static_cast<std::int16_t>(i);
        }
        const int* d = &down[static_cast<std::size_t>(y) * 3];
        for (int x = 0; x < kPictureWidth; ++x, row += bpp) {
            const std::uint32_t n = random.next();
            // From -8 to 7. The same value goes to all three channels, so the grain varies
            // brightness rather than hue.
            const int grain = static_cast<int>(n & 15) - 8;  // fine texture
            int b, g, r;
            if (discShade[x] >= 0) {
                const Disc& disc = discs[discShade[x]];
                // Shading runs from left to right: red and green rise and blue falls. At radius
                // 420 it reaches 52 either way.
                const int shade = (x - disc.cx) / 8;
                r = disc.colour[0] + shade;
                g = disc.colour[1] + shade / 2;
                b = disc.colour[2] - shade / 2;
            } else {
                r = across[x * 3] + d[0];
                g = across[x * 3 + 1] + d[1];
                b = across[x * 3 + 2] + d[2] + 30;
            }
            // The sums can leave the byte range, for example 250 + 7, and a plain cast would wrap
            // to a dark pixel where the clamp gives 255.
            row[0] = clampByte(b + grain);
            row[1] = clampByte(g + grain);
            row[2] = clampByte(r + grain);
            if (bpp == 4) {
                const double ex = (x - holeX) / holeA, ey = (y - holeY) / holeB;
                // Zero on the ellipse and negative within it, which clamps to fully clear. The
                // scale is exact vertically: 480 rows from the centre gives 60, the full rim, so
                // alpha is 1. Sideways the rim is wider, 100 columns.
                const double inside = (std::sqrt(ex * ex + ey * ey) - 1.0) * holeB;  // pixels outside the ellipse
                double alpha = std::clamp(inside / rim, 0.0, 1.0);
                // Clear down to row 120, then a ramp to opaque at row 200; row 160 gives at most
                // 0.5, stored as 128. The minimum keeps the ellipse clear where the two overlap.
                if (y < 200) alpha = std::min(alpha, std::clamp((y - 120) / 80.0, 0.0, 1.0));
                row[3] = static_cast<std::uint8_t>(alpha * 255.0 + 0.5);
            }
        }
    }
    return p;
}

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Passed because a null flush callback makes libpng fall back on its own, which takes the io
// pointer for a FILE, and here it is a vector.
void flushNothing(png_structp) {}

}  // namespace

std::vector<std::uint8_t> pngFileBytes(const Picture& picture) {
    std::vector<std::uint8_t> out;
    if (picture.empty()) return out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here; the partly written bytes are dropped, so a
    // failure returns an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return out;
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    // Level 1 is zlib's fastest, trading file size for encoding time.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, picture.width, picture.height, 8,
                 picture.bitsPerPixel == 32 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores red first, so libpng swaps the channels of each row as it writes.
    png_set_bgr(png);
    for (int y = 0; y < picture.height; ++y) png_write_row(png, picture.row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// JPEG has no alpha: for 32-bit pictures the fourth byte is skipped as padding, and clear pixels
// keep their colours.
std::vector<std::uint8_t> jpegFileBytes(const Picture& picture, int quality) {
    std::vector<std::uint8_t> out;
    if (picture.empty()) return out;
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(picture.width);
    c.image_height = static_cast<JDIMENSION>(picture.height);
    c.input_components = picture.bytesPerPixel();
    c.in_color_space = picture.bitsPerPixel == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    // Must follow the input colour space, from which the defaults derive the colour space of the
    // file, and precede the quality setting, which they would overwrite.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.row(static_cast<int>(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Buffer and size are final only once compression has finished. libjpeg allocated the buffer
    // with malloc and leaves it to the caller, hence the copy and the free.
    out.assign(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Writes an uncompressed 24-bit file, dropping any alpha. Header fields not set below stay zero
// from the initial fill, as do the padding bytes at the row ends.
std::vector<std::uint8_t> bmpFileBytes(const Picture& picture) {
    std::vector<std::uint8_t> out;
    if (picture.empty()) return out;
    // Rows are padded to a multiple of four bytes: a width of 3 needs 9 and takes 12.
    const std::size_t rowBytes = (static_cast<std::size_t>(picture.width) * 3 + 3) / 4 * 4;
    const std::size_t size = 54 + rowBytes * static_cast<std::size_t>(picture.height);
    out.assign(size, 0);
    // Little-endian, as BMP requires: 54 in four bytes becomes 54, 0, 0, 0.
    const auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, static_cast<std::uint32_t>(size), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(picture.width), 4);
    put(22, static_cast<std::uint32_t>(picture.height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, static_cast<std::uint32_t>(rowBytes * picture.height), 4);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* from = picture.row(y);
        // A positive height in the header means the bottom row comes first, so row 0 lands at the
        // end of the file.
        std::uint8_t* to = out.data() + 54 + rowBytes * static_cast<std::size_t>(picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x, from += picture.bytesPerPixel(), to += 3) std::memcpy(to, from, 3);
    }
    return out;
}

}  // namespace pivora
