#pragma once
// Writers of small picture files for the decoder tests, made with libpng,
// libjpeg and by hand (BMP), so every fixture is built at test time.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pivora::testing {

using Bytes = std::vector<std::uint8_t>;

struct PngFixture {
    int width = 0;
    int height = 0;
    int colourType = 2;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    Bytes rows;           // the samples as the file stores them, rows packed tightly, 16-bit big-endian
    Bytes palette;        // red, green, blue per entry (palette pictures)
    Bytes transparency;   // tRNS: alphas per palette entry, or one colour as 16-bit samples (2 or 6 bytes)
    // How libpng's writer writes it.
    int filters = -1;     // the PNG_FILTER_* flags it may choose from; -1: its own default
    int level = 1;        // zlib's compression level
    int bufferSize = 0;   // the size of its IDAT chunks; 0: its own default
    // cHRM, pHYs, bKGD, sBIT, tIME, text chunks before and after the image
    // data and a private chunk, with gAMA (far from 1/2.2) or with sRGB.
    enum class Ancillary { None, WithGamma, WithSrgb } ancillary = Ancillary::None;
};
Bytes writePng(const PngFixture& fixture);
// The PNG with `chunks` zTXt chunks before its image data, each holding
// `textBytes` bytes of text (compressed as it is made, so a text of many
// megabytes never lies in memory whole).
Bytes withTextChunks(Bytes png, int chunks, std::size_t textBytes);


enum class JpegScans {
    Interleaved,      // one scan of every component
    Progressive,      // libjpeg's simple progression
    OnePerComponent,  // sequential, one scan per component
};

// components 1 (grey), 3 (red, green, blue) or 4 (CMYK, written with an Adobe marker).
Bytes writeJpeg(int width, int height, int components, const Bytes& samples, int quality = 95,
                JpegScans scans = JpegScans::Interleaved);
// A progressive colour JPEG of `scans` scans (at most 2090), each a legal
// step: the DC coefficients a bit at a time, then each AC coefficient of
// each component a bit at a time.
Bytes writeJpegOfScans(int width, int height, const Bytes& rgb, int scans);


struct BmpFixture {
    int width = 0;
    int height = 0;          // rows; stored bottom-up unless topDown
    int bitsPerPixel = 24;   // 8 (with palette), 16, 24 or 32
    bool topDown = false;    // not with the 12-byte header
    int infoSize = 40;       // 12 (OS/2, sizes of 16 bits), 40, 56 (V3), 108 (V4) or 124 (V5)
    bool bitFields = false;  // BI_BITFIELDS with the masks below (16 and 32 bits)
    std::uint32_t redMask = 0x00FF0000, greenMask = 0x0000FF00, blueMask = 0x000000FF;
    std::uint32_t alphaMask = 0;
    // The three colour masks follow a 40-byte header with bit fields (a
    // 56-byte one holds them, with the alpha mask); these bytes come next,
    // before the palette and the pixel data, which the offset still points at.
    Bytes afterHeader;
    Bytes pixels;            // per pixel as the file stores it (B, G, R[, A/X]) or palette indices; rows unpadded, top row first
    Bytes palette;           // B, G, R, 0 per entry (B, G, R with the 12-byte header)
};
Bytes writeBmp(const BmpFixture& fixture);

// The same file with a header that names another size (IHDR with its CRC, the
// JPEG frame header, the BMP info header); the pixel data stay as they were.
Bytes claimSize(Bytes file, std::uint32_t width, std::uint32_t height);

// A plain picture file of the given size in one colour, quick to write.
Bytes uniformPng(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
Bytes uniformJpeg(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
Bytes uniformBmp(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

}  // namespace pivora::testing
