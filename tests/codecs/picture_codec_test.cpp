/*
 * Builds PNG, JPEG and BMP files in memory and checks that they decode to the expected blue,
 * green, red and alpha bytes, or are refused with the right error and an empty picture. Two
 * tables, one of files that decode and one of files that are refused, drive the parameterised
 * tests and are run again through the BMP row copy and through piecewise reading. Further tests
 * bound the work, memory and bytes read that a file may cost, and check cancelling, the reuse of a
 * spare picture's memory and decoding on several threads. Those that measure memory or bytes read
 * take their figures from Linux's /proc.
 */
#include "codecs/picture_codec.h"
#include "codecs/picture_decoders.h"
#include "work/work_pool.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "pack/pack_project.h"  // the size a pack picture must have
#include "tests/support/picture_files.h"

namespace pivora {
namespace {

using testing::Bytes;

// Copies the pixels into a vector, so that == compares length and content at once. The tables
// expect rows with no padding between them: a 3 x 2 picture of 24 bits is 18 bytes.
Bytes pixelBytes(const Picture& p) { return Bytes(p.pixels.get(), p.pixels.get() + p.byteCount()); }

// Six pixels of a 3 x 2 picture, as red, green, blue and alpha.
constexpr std::uint8_t kRgba[6][4] = {{10, 20, 30, 255},   {40, 50, 60, 0},    {70, 80, 90, 128},
                                      {100, 110, 120, 1}, {130, 140, 150, 254}, {250, 0, 128, 77}};

// Red, green, blue: the order in which PNG stores samples. The alpha of kRgba is left out here.
Bytes rgbSamples() {
    Bytes b;
    for (const auto& p : kRgba) b.insert(b.end(), {p[0], p[1], p[2]});
    return b;
}
Bytes rgbaSamples() {
    Bytes b;
    for (const auto& p : kRgba) b.insert(b.end(), {p[0], p[1], p[2], p[3]});
    return b;
}
// The same pixels in the order a decoded picture holds them, blue first; (10, 20, 30) becomes 30,
// 20, 10.
Bytes expectedBgr() {
    Bytes b;
    for (const auto& p : kRgba) b.insert(b.end(), {p[2], p[1], p[0]});
    return b;
}
Bytes expectedBgra() {
    Bytes b;
    for (const auto& p : kRgba) b.insert(b.end(), {p[2], p[1], p[0], p[3]});
    return b;
}
// Both bytes of a sample are equal: 200 becomes C8 C8, which is 51400 = 200 * 257. Dropping the
// low byte and scaling by 255 / 65535 therefore both give 200, and the 16-bit cases can ask for
// exact pixels.
Bytes widen16(const Bytes& eight) {  // v becomes v * 257, big-endian, which scales back to v exactly
    Bytes b;
    for (std::uint8_t v : eight) b.insert(b.end(), {v, v});
    return b;
}
// With `bgrTriples` each value is written three times, because a grey picture is decoded to 24
// bits with equal blue, green and red.
Bytes greyOf(std::initializer_list<std::uint8_t> values, bool bgrTriples) {
    Bytes b;
    for (std::uint8_t v : values) {
        if (bgrTriples) b.insert(b.end(), {v, v, v});
        else b.push_back(v);
    }
    return b;
}

// The caller must pass two rows that fit the colour type and depth: 18 bytes for RGB, 24 for RGBA,
// 36 for 16-bit RGB, 6 for a palette, and 2 for 1-bit grey, whose rows begin on a new byte.
testing::PngFixture png3x2(int colourType, Bytes rows, int bitDepth = 8) {
    testing::PngFixture f;
    f.width = 3;
    f.height = 2;
    f.colourType = colourType;
    f.bitDepth = bitDepth;
    f.rows = std::move(rows);
    return f;
}

// Pixels are given top row first whichever way up the file is written, since the bottom-up and
// top-down cases expect the same result. At 8 bits the triples filled in here are not indices, so
// that case replaces them.
testing::BmpFixture bmp3x2(int bitsPerPixel) {
    testing::BmpFixture f;
    f.width = 3;  // 9 or 12 bytes a row: rows are padded to 4 bytes
    f.height = 2;
    f.bitsPerPixel = bitsPerPixel;
    for (const auto& p : kRgba) {
        f.pixels.insert(f.pixels.end(), {p[2], p[1], p[0]});
        if (bitsPerPixel == 32) f.pixels.push_back(p[3]);
    }
    return f;
}

// 9 x 9 touches all seven passes of an interlaced PNG.
Bytes patternRgb(int width, int height) {
    // Gives neighbouring pixels different values, so a misplaced pixel shows: (2, 1) is 59, 37,
    // 14. Larger values wrap modulo 256, as 8 * 8 * 7 = 448 becomes 192.
    Bytes b;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.insert(b.end(), {static_cast<std::uint8_t>(x * 29 + y), static_cast<std::uint8_t>(y * 31 + x * 3),
                               static_cast<std::uint8_t>(x * y * 7)});
    return b;
}
Bytes rgbToBgr(Bytes b) {
    // Writing the condition as i + 2 < size avoids the subtraction size - 2, which would wrap for
    // an empty vector.
    for (std::size_t i = 0; i + 2 < b.size(); i += 3) std::swap(b[i], b[i + 2]);
    return b;
}

// One file that must decode, with the result it must give. The file is a function, built when a
// test asks for it, while the expected pixels are made together with the table.
struct KindCase {
    const char* name;
    std::function<Bytes()> file;
    PictureFormat format;
    int bitsPerPixel;
    Bytes expected;     // blue, green, red[, alpha] of every pixel
    int tolerance = 0;  // lossy formats
};

// Sources are chosen so that the same six pixels come out of many encodings. Where they cannot, as
// with grey or keyed transparency, the expected bytes are spelled out.
std::vector<KindCase> kindCases() {
    std::vector<KindCase> cases;
    cases.push_back({"png_rgb", [] { return writePng(png3x2(PNG_COLOR_TYPE_RGB, rgbSamples())); },
                     PictureFormat::Png, 24, expectedBgr()});
    cases.push_back({"png_rgba", [] { return writePng(png3x2(PNG_COLOR_TYPE_RGB_ALPHA, rgbaSamples())); },
                     PictureFormat::Png, 32, expectedBgra()});
    cases.push_back({"png_rgb16", [] { return writePng(png3x2(PNG_COLOR_TYPE_RGB, widen16(rgbSamples()), 16)); },
                     PictureFormat::Png, 24, expectedBgr()});
    cases.push_back({"png_rgba16",
                     [] { return writePng(png3x2(PNG_COLOR_TYPE_RGB_ALPHA, widen16(rgbaSamples()), 16)); },
                     PictureFormat::Png, 32, expectedBgra()});
    cases.push_back({"png_palette",
                     [] {
                         // The rows hold palette indices, and pixel i uses entry i, so the picture
                         // shows the palette in order and equals the RGB one.
                         auto f = png3x2(PNG_COLOR_TYPE_PALETTE, {0, 1, 2, 3, 4, 5});
                         f.palette = rgbSamples();
                         return writePng(f);
                     },
                     PictureFormat::Png, 24, expectedBgr()});
    cases.push_back({"png_palette_trns",  // entries beyond the tRNS list are opaque
                     [] {
                         auto f = png3x2(PNG_COLOR_TYPE_PALETTE, {0, 1, 2, 3, 4, 5});
                         f.palette = rgbSamples();
                         f.transparency = {255, 0, 128, 1};
                         return writePng(f);
                     },
                     PictureFormat::Png, 32,
                     Bytes{30, 20, 10, 255, 60, 50, 40, 0, 90, 80, 70, 128, 120, 110, 100, 1, 150, 140, 130, 255,
                           128, 0, 250, 255}});
    cases.push_back({"png_rgb_trns_colour",
                     [] {
                         auto f = png3x2(PNG_COLOR_TYPE_RGB, rgbSamples());
                         // For an RGB picture, tRNS names one colour as three 16-bit big-endian
                         // samples, here (40, 50, 60). That is the second pixel, which gets alpha
                         // 0; the other five become opaque, and the depth rises to 32 bits.
                         f.transparency = {0, 40, 0, 50, 0, 60};
                         return writePng(f);
                     },
                     PictureFormat::Png, 32,
                     Bytes{30, 20, 10, 255, 60, 50, 40, 0, 90, 80, 70, 255, 120, 110, 100, 255, 150, 140, 130, 255,
                           128, 0, 250, 255}});
    cases.push_back({"png_grey", [] { return writePng(png3x2(PNG_COLOR_TYPE_GRAY, {0, 7, 100, 128, 200, 255})); },
                     PictureFormat::Png, 24, greyOf({0, 7, 100, 128, 200, 255}, true)});
    // The three pixels are the top bits of each byte and the low five bits are padding. A 1-bit
    // sample is scaled to the full range, so 1 becomes 255 and not 1.
    cases.push_back({"png_grey_1bit",  // one byte a row: 101, 010
                     [] { return writePng(png3x2(PNG_COLOR_TYPE_GRAY, {0b10100000, 0b01000000}, 1)); },
                     PictureFormat::Png, 24, greyOf({255, 0, 255, 0, 255, 0}, true)});
    cases.push_back({"png_grey_alpha",
                     [] { return writePng(png3x2(PNG_COLOR_TYPE_GRAY_ALPHA, {0, 255, 7, 0, 100, 128, 128, 1, 200, 254, 255, 77})); },
                     PictureFormat::Png, 32,
                     Bytes{0, 0, 0, 255, 7, 7, 7, 0, 100, 100, 100, 128, 128, 128, 128, 1, 200, 200, 200, 254, 255, 255,
                           255, 77}});
    cases.push_back({"png_interlaced",
                     [] {
                         testing::PngFixture f;
                         f.width = f.height = 9;
                         f.interlaced = true;
                         f.rows = patternRgb(9, 9);
                         return writePng(f);
                     },
                     PictureFormat::Png, 24, rgbToBgr(patternRgb(9, 9))});
    cases.push_back({"bmp_24_bottom_up", [] { return writeBmp(bmp3x2(24)); }, PictureFormat::Bmp, 24, expectedBgr()});
    cases.push_back({"bmp_24_top_down",
                     [] {
                         auto f = bmp3x2(24);
                         f.topDown = true;
                         return writeBmp(f);
                     },
                     PictureFormat::Bmp, 24, expectedBgr()});
    cases.push_back({"bmp_32_no_alpha_mask", [] { return writeBmp(bmp3x2(32)); }, PictureFormat::Bmp, 24,
                     expectedBgr()});
    // A 108-byte header has room for an alpha mask, but it stays 0 here. The fourth byte then
    // means nothing, and the picture is 24 bits deep although kRgba has varied alpha values.
    cases.push_back({"bmp_32_v4_zero_alpha_mask",
                     [] {
                         auto f = bmp3x2(32);
                         f.infoSize = 108;
                         f.bitFields = true;
                         return writeBmp(f);
                     },
                     PictureFormat::Bmp, 24, expectedBgr()});
    cases.push_back({"bmp_32_v5_alpha_mask",
                     [] {
                         auto f = bmp3x2(32);
                         f.infoSize = 124;
                         f.bitFields = true;
                         f.alphaMask = 0xFF000000;
                         return writeBmp(f);
                     },
                     PictureFormat::Bmp, 32, expectedBgra()});
    cases.push_back({"bmp_8_palette",
                     [] {
                         auto f = bmp3x2(8);
                         f.pixels = {0, 1, 2, 3, 4, 5};
                         f.palette.clear();
                         // A BMP palette entry is four bytes: blue, green, red and an unused one.
                         // Entry i is pixel i of kRgba, and the indices 0 to 5 show them in order.
                         for (const auto& p : kRgba) f.palette.insert(f.palette.end(), {p[2], p[1], p[0], 0});
                         return writeBmp(f);
                     },
                     PictureFormat::Bmp, 24, expectedBgr()});
    // JPEG: one colour per picture keeps the lossy result close to the source.
    cases.push_back({"jpeg_rgb", [] { return testing::uniformJpeg(16, 8, 200, 100, 50); }, PictureFormat::Jpeg, 24,
                     [] {
                         Bytes b;
                         for (int i = 0; i < 16 * 8; ++i) b.insert(b.end(), {50, 100, 200});
                         return b;
                     }(),
                     3});
    cases.push_back({"jpeg_progressive", [] { return testing::writeJpeg(8, 8, 1, Bytes(64, 77), 95, testing::JpegScans::Progressive); },
                     PictureFormat::Jpeg, 24, Bytes(64 * 3, 77), 1});
    cases.push_back({"jpeg_grey", [] { return testing::writeJpeg(8, 8, 1, Bytes(64, 77)); }, PictureFormat::Jpeg, 24,
                     Bytes(64 * 3, 77), 1});
    cases.push_back({"jpeg_cmyk_adobe",  // Adobe CMYK stores inverted inks: (200, 100, 50, 255) is that RGB
                     [] {
                         Bytes s;
                         for (int i = 0; i < 64; ++i) s.insert(s.end(), {200, 100, 50, 255});
                         return testing::writeJpeg(8, 8, 4, s);
                     },
                     PictureFormat::Jpeg, 24,
                     [] {
                         Bytes b;
                         for (int i = 0; i < 64; ++i) b.insert(b.end(), {50, 100, 200});
                         return b;
                     }(),
                     3});
    return cases;
}

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class PictureKinds : public ::testing::TestWithParam<KindCase> {};

// A tolerance of 0 compares whole vectors. A lossy format is compared byte by byte, which needs
// the length check first, as the loop indexes both vectors with one counter.
TEST_P(PictureKinds, DecodeToTheirDepthWithExactPixels) {
    const KindCase& c = GetParam();
    const Bytes file = c.file();
    const DecodedPicture d = decodePictureBytes(file, std::nullopt);
    ASSERT_EQ(d.error, PictureError::None) << pictureErrorMessage(d.error);
    EXPECT_EQ(d.format, c.format);
    EXPECT_EQ(d.picture.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(d.picture.width, d.width);
    EXPECT_EQ(d.picture.height, d.height);
    const Bytes got = pixelBytes(d.picture);
    ASSERT_EQ(got.size(), c.expected.size());
    if (c.tolerance == 0) {
        EXPECT_EQ(got, c.expected);
    } else {
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], c.expected[i], c.tolerance) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, PictureKinds, ::testing::ValuesIn(kindCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

Bytes noiseRgb(int width, int height, unsigned seed) {
    // The standard fixes the output of mt19937, so a seed gives the same bytes everywhere. Noise
    // hardly compresses, which keeps the encoded files long enough to be cut inside their picture
    // data. Widening the width first keeps the product out of int arithmetic.
    std::mt19937 random(seed);
    Bytes b(static_cast<std::size_t>(width) * height * 3);
    for (auto& v : b) v = static_cast<std::uint8_t>(random());
    return b;
}

Bytes noisyPng() {
    testing::PngFixture f;
    f.width = 64;
    f.height = 48;
    f.rows = noiseRgb(64, 48, 1);
    return writePng(f);
}
Bytes noisyJpeg() { return testing::writeJpeg(64, 48, 3, noiseRgb(64, 48, 2), 90); }

Bytes firstHalf(Bytes b) {
    b.resize(b.size() / 2);
    return b;
}

// Offset of the first chunk of this type in a PNG.
std::size_t pngChunk(const Bytes& png, const char* type) {
    // Walks from chunk to chunk, starting after the 8-byte signature. A chunk is 4 bytes of
    // length, 4 of type, the data and 4 of CRC, hence 12 + length: an IHDR at 8 with 13 bytes of
    // data puts the next chunk at 33. The loop condition keeps the reads of length and type inside
    // the file, and npos means that no such chunk was found.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = static_cast<std::size_t>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
        if (std::equal(type, type + 4, png.begin() + at + 4)) return at;
        at += 12 + length;
    }
    return std::string::npos;
}

Bytes withoutLast(Bytes b, std::size_t count) {
    // `count` must not exceed the size, since the difference is unsigned and would wrap.
    b.resize(b.size() - count);
    return b;
}

// One file that must be refused, and the reason it must give. An empty `required` accepts any
// size, so the refusal has to come from the content itself.
struct RejectCase {
    const char* name;
    std::function<Bytes()> file;
    std::optional<Size> required;
    PictureError error;
};

std::vector<RejectCase> rejectCases() {
    const std::optional<Size> pack = kPackPictureSize;
    return {
        {"empty", [] { return Bytes{}; }, pack, PictureError::UnknownFormat},
        {"random_bytes",
         [] {
             Bytes b = noiseRgb(100, 10, 3);
             b[0] = 0x42 ^ 0x01;  // not 0x89, 0xFF or 'B'
             return b;
         },
         pack, PictureError::UnknownFormat},
        {"text", [] { std::string t = "this is not a picture\n"; return Bytes(t.begin(), t.end()); }, pack,
         PictureError::UnknownFormat},
        {"png_signature_then_garbage",
         [] {
             Bytes b = noiseRgb(20, 20, 4);
             const Bytes signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
             std::copy(signature.begin(), signature.end(), b.begin());
             return b;
         },
         std::nullopt, PictureError::Corrupt},
        {"png_cut_in_half", [] { return firstHalf(noisyPng()); }, std::nullopt, PictureError::Truncated},
        {"png_signature_only", [] { return Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }, std::nullopt,
         PictureError::Truncated},
        {"png_idat_crc",
         [] {
             Bytes b = noisyPng();
             const std::size_t idat = pngChunk(b, "IDAT");
             const std::size_t length = static_cast<std::size_t>(b[idat] << 24 | b[idat + 1] << 16 | b[idat + 2] << 8 | b[idat + 3]);
             // The CRC follows the 8 bytes of length and type and the data. XOR with a nonzero
             // value is certain to change its first byte, while the compressed pixels stay intact,
             // so nothing but the checksum is wrong.
             b[idat + 8 + length] ^= 0x5A;
             return b;
         },
         std::nullopt, PictureError::Corrupt},
        {"png_text_before_the_header",  // passed over unread, yet still out of place
         [] {
             testing::PngFixture f = png3x2(PNG_COLOR_TYPE_GRAY, {1, 2, 3, 4, 5, 6});
             Bytes b = testing::withTextChunks(writePng(f), 1, 100);
             const std::size_t text = pngChunk(b, "zTXt");
             const Bytes chunk(b.begin() + static_cast<std::ptrdiff_t>(text), b.begin() + static_cast<std::ptrdiff_t>(pngChunk(b, "IDAT")));
             // The chunk is cut out before it is put back, so that `text` still points at it.
             // Position 8 is directly after the signature, which places the text in front of IHDR,
             // where PNG allows no other chunk.
             b.erase(b.begin() + static_cast<std::ptrdiff_t>(text), b.begin() + static_cast<std::ptrdiff_t>(text + chunk.size()));
             b.insert(b.begin() + 8, chunk.begin(), chunk.end());
             return b;
         },
         std::nullopt, PictureError::Corrupt},
        {"png_zero_width", [] { return testing::claimSize(noisyPng(), 0, 48); }, std::nullopt, PictureError::Corrupt},
        {"png_header_lies_about_size", [] { return testing::claimSize(noisyPng(), 640, 480); }, std::nullopt,
         PictureError::Corrupt},
        {"png_too_large", [] { return testing::claimSize(noisyPng(), 100000, 100000); }, std::nullopt,
         PictureError::TooLarge},
        {"jpeg_cut_in_half", [] { return firstHalf(noisyJpeg()); }, std::nullopt, PictureError::Truncated},
        {"progressive_jpeg_cut_in_half",
         [] { return firstHalf(testing::writeJpeg(64, 48, 3, noiseRgb(64, 48, 5), 90, testing::JpegScans::Progressive)); }, std::nullopt,
         PictureError::Truncated},
        {"jpeg_signature_only", [] { return Bytes{0xFF, 0xD8, 0xFF}; }, std::nullopt, PictureError::Truncated},
        {"jpeg_too_large", [] { return testing::claimSize(noisyJpeg(), 60000, 60000); }, std::nullopt,
         PictureError::TooLarge},
        {"jpeg_header_lies_about_size",  // the scan holds 64 x 48 pixels, the frame says more
         [] { return testing::claimSize(noisyJpeg(), 640, 480); }, std::nullopt, PictureError::Corrupt},
        {"bmp_signature_only", [] { return Bytes{'B', 'M'}; }, std::nullopt, PictureError::Truncated},
        {"bmp_header_lies_about_size", [] { return testing::claimSize(testing::uniformBmp(8, 8, 1, 2, 3), 3840, 2160); },
         pack, PictureError::Truncated},
        {"bmp_header_lies_without_required_size",
         [] { return testing::claimSize(testing::uniformBmp(8, 8, 1, 2, 3), 3840, 2160); }, std::nullopt,
         PictureError::Truncated},
        {"bmp_unknown_info_header",
         [] {
             Bytes b = testing::uniformBmp(8, 8, 1, 2, 3);
             // Offset 14 holds the size of the info header, little-endian, so this byte alone
             // decides which kind of header the file claims to have.
             b[14] = 64;  // an OS/2 2.x header size
             return b;
         },
         std::nullopt, PictureError::Unsupported},
        {"bmp_run_length",
         [] {
             Bytes b = testing::uniformBmp(8, 8, 1, 2, 3);
             // Offset 30 is the compression field, where 1 stands for run-length coding of 8-bit
             // pixels.
             b[30] = 1;
             return b;
         },
         std::nullopt, PictureError::Unsupported},
        {"bmp_pixel_offset_inside_header",
         [] {
             Bytes b = testing::uniformBmp(8, 8, 1, 2, 3);
             // Offset 10 says where the pixels begin. 20 is inside the headers whatever their
             // kind, as the shortest pair is 14 + 12 = 26 bytes long.
             b[10] = 20;
             return b;
         },
         std::nullopt, PictureError::Corrupt},
        {"bmp_too_large", [] { return testing::claimSize(testing::uniformBmp(8, 8, 1, 2, 3), 0x7FFFFFFF, 0x7FFFFFFF); },
         std::nullopt, PictureError::TooLarge},
        {"bmp_palette_index_past_the_palette",  // two entries; index 2 would read unset memory
         [] {
             testing::BmpFixture f = bmp3x2(8);
             // The fifth pixel is the one at fault. Its two neighbours in the second row are
             // valid, so the check must look at every index and not just at the first.
             f.pixels = {0, 1, 0, 1, 2, 1};
             f.palette = {1, 2, 3, 0, 4, 5, 6, 0};
             return testing::writeBmp(f);
         },
         std::nullopt, PictureError::Corrupt},
        // 8 rows of 24 bytes: the pixel data end one row, or one byte, early.
        {"bmp_pixel_data_lack_the_last_row", [] { return withoutLast(testing::uniformBmp(8, 8, 1, 2, 3), 24); },
         std::nullopt, PictureError::Truncated},
        {"bmp_pixel_data_lack_one_byte", [] { return withoutLast(testing::uniformBmp(8, 8, 1, 2, 3), 1); },
         std::nullopt, PictureError::Truncated},
    };
}

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class Rejections : public ::testing::TestWithParam<RejectCase> {};

// Besides the reason, two promises hold for every refusal: no picture is handed out, not even a
// partly decoded one, and the error has a message to show.
TEST_P(Rejections, GiveTheirReasonAndNoPicture) {
    const RejectCase& c = GetParam();
    const DecodedPicture d = decodePictureBytes(c.file(), c.required);
    EXPECT_EQ(d.error, c.error) << pictureErrorMessage(d.error);
    EXPECT_TRUE(d.picture.empty());
    EXPECT_FALSE(pictureErrorMessage(d.error).empty());
}

INSTANTIATE_TEST_SUITE_P(Content, Rejections, ::testing::ValuesIn(rejectCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every BMP of the tables above gives the same answer and picture through the
// row copy (where it takes the file) as through stb_image.
TEST(BmpPaths, AgreeOnEveryBmpOfTheTables) {
    // Both tables go in whole and the loop picks out the BMPs by content, so a BMP added to either
    // table is covered without a change here. The required sizes are left out; both decoders are
    // asked without one.
    std::vector<std::pair<std::string, Bytes>> files;
    for (const KindCase& c : kindCases()) files.emplace_back(c.name, c.file());
    for (const RejectCase& c : rejectCases()) files.emplace_back(c.name, c.file());
    int taken = 0;
    for (const auto& [name, file] : files) {
        if (detectPictureFormat(file) != PictureFormat::Bmp) continue;
        SCOPED_TRACE(name);
        DecodedPicture fast, stb;
        const detail::BmpFastPath decision = detail::decodeBmpFastPath(file, std::nullopt, fast);
        detail::decodeBmpWithStb(file, std::nullopt, stb);
        // NotTaken means the row copy has no answer to compare. A refusal, in contrast, must match
        // stb_image in error and size, and the test goes on to the pixels after Taken alone.
        if (decision == detail::BmpFastPath::NotTaken) continue;
        EXPECT_EQ(fast.error, stb.error) << pictureErrorMessage(fast.error) << " / " << pictureErrorMessage(stb.error);
        EXPECT_EQ(fast.width, stb.width);
        EXPECT_EQ(fast.height, stb.height);
        if (decision != detail::BmpFastPath::Taken) continue;
        ++taken;
        ASSERT_TRUE(stb.ok());
        ASSERT_EQ(fast.picture.bitsPerPixel, stb.picture.bitsPerPixel);
        ASSERT_EQ(fast.picture.byteCount(), stb.picture.byteCount());
        EXPECT_EQ(pixelBytes(fast.picture), pixelBytes(stb.picture));
    }
    // Keeps the test from passing when the row copy takes nothing. The five are two 24-bit and
    // three 32-bit files; the palette file is left to stb_image. A new BMP that the row copy takes
    // changes this number.
    EXPECT_EQ(taken, 5) << "the 24- and 32-bit kinds of the table";
}

// Read a piece at a time, as a file is read, every file of the tables above
// gives what it gives in memory: the same answer, size and pixels.
void expectSameDecoding(const DecodedPicture& got, const DecodedPicture& expected, const char* name) {
    EXPECT_EQ(got.error, expected.error) << name << ": " << pictureErrorMessage(got.error);
    EXPECT_EQ(got.format, expected.format) << name;
    EXPECT_EQ(got.width, expected.width) << name;
    EXPECT_EQ(got.height, expected.height) << name;
    EXPECT_EQ(got.picture.bitsPerPixel, expected.picture.bitsPerPixel) << name;
    // Compared as vectors, so a difference in length is reported and never read past. Refused
    // files go through here too, and must be equally empty both ways.
    EXPECT_EQ(pixelBytes(got.picture), pixelBytes(expected.picture)) << name;
}

TEST(PiecewiseReading, GivesWhatTheWholeFileInMemoryGives) {
    std::vector<std::pair<KindCase, std::optional<Size>>> all;
    for (const KindCase& c : kindCases()) all.push_back({c, std::nullopt});
    // A refused file is wrapped as a KindCase with blank expectations, which is enough because
    // this test uses just the name and the file. What to expect comes from decoding the same bytes
    // in memory, with the same required size.
    for (const RejectCase& c : rejectCases()) all.push_back({KindCase{c.name, c.file, {}, 0, {}}, c.required});
    all.push_back({KindCase{"noisy_png", noisyPng, {}, 0, {}}, std::nullopt});
    all.push_back({KindCase{"noisy_jpeg", noisyJpeg, {}, 0, {}}, std::nullopt});
    for (const auto& [c, required] : all) {
        const Bytes file = c.file();
        const DecodedPicture whole = decodePictureBytes(file, required);
        detail::PictureSource pieces = detail::memorySource(file);
        // This flag is the sole difference between the two decodings: the bytes are the same, but
        // the decoder may no longer treat them as all present at once.
        pieces.whole = false;
        DecodedPicture piecewise;
        detail::decodePictureSource(pieces, required, piecewise);
        expectSameDecoding(piecewise, whole, c.name);
    }
}

// A legal picture may still ask for unbounded work; what no real picture has
// is refused or passed over.
TEST(DecodingWork, AJpegOfMoreScansThanAnyRealPictureIsRefused) {
    const Bytes rgb = noiseRgb(16, 16, 7);
    // Tests the limit from both sides: a file with exactly kMaxJpegScans still decodes and one
    // scan more is refused. The last case lies far beyond the limit. All three hold the same small
    // picture, so the number of scans alone decides.
    const struct {
        int scans;
        PictureError error;
    } cases[] = {{kMaxJpegScans, PictureError::None}, {kMaxJpegScans + 1, PictureError::TooManyScans}, {2090, PictureError::TooManyScans}};
    for (const auto& c : cases) {
        const Bytes file = testing::writeJpegOfScans(16, 16, rgb, c.scans);
        const DecodedPicture d = decodePictureBytes(file, std::nullopt);
        EXPECT_EQ(d.error, c.error) << c.scans << " scans: " << pictureErrorMessage(d.error);
        EXPECT_EQ(d.picture.empty(), c.error != PictureError::None) << c.scans << " scans";
    }
}

// This process's peak memory since the last reset, in KiB.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
std::int64_t peakMemoryKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads the file word by word. Because && stops at the first false operand, a number is parsed
    // only after the key VmHWM: has been met, and other lines cannot put the stream into a failed
    // state.
    while (status >> key) {
        std::int64_t value = 0;
        if (key == "VmHWM:" && status >> value) return value;
    }
    ADD_FAILURE() << "no VmHWM in /proc/self/status";
    return 0;
}

// libpng inflates a zTXt chunk's text (up to 8 MB) to keep it; the pictures
// need none of it. Grey pictures go through libpng, RGB ones through the
// fast path. Inflated, the text would raise this process's peak by 8 MB.
TEST(DecodingWork, TextChunksAreNotInflated) {
    for (const int colourType : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB}) {
        testing::PngFixture f;
        f.width = 16;
        f.height = 8;
        f.colourType = colourType;
        f.rows = noiseRgb(16, 8, 3);
        // noiseRgb makes three bytes a pixel, 384 here; a grey picture needs 128, so the rest is
        // cut off.
        if (colourType == PNG_COLOR_TYPE_GRAY) f.rows.resize(16 * 8);
        const Bytes picture = writePng(f);
        // This decoding comes before the measurement on purpose: memory taken on first use is then
        // already part of the starting figure, and its pixels serve as the reference.
        const DecodedPicture plain = decodePictureBytes(picture, std::nullopt);
        const Bytes file = testing::withTextChunks(picture, 3, 7900000);
        // The text must have been packed small. Otherwise the file's own bytes, and not the
        // inflated text, could account for a rise in memory.
        ASSERT_LT(file.size(), 200000u);
        resetPeakMemory();
        const std::int64_t before = peakMemoryKiB();
        const DecodedPicture d = decodePictureBytes(file, std::nullopt);
        // One text of 7900000 bytes is about 7715 KiB, so inflating even one of them would go well
        // beyond 4096 KiB, while an ordinary decoding of 16 x 8 pixels stays far below.
        EXPECT_LT(peakMemoryKiB() - before, 4096) << colourType;
        ASSERT_EQ(d.error, PictureError::None) << pictureErrorMessage(d.error);
        EXPECT_EQ(pixelBytes(d.picture), pixelBytes(plain.picture));
    }
}

// The position of the last start-of-scan marker (FF DA); inside entropy-coded
// data an FF is always followed by 00.
std::size_t lastScanStart(const Bytes& jpeg) {
    // Searches backwards, so the first hit is the last marker. `at` is the marker's second byte
    // and stops at 1, which keeps at - 1 inside the file. The data must not be empty, since size()
    // - 1 would wrap.
    for (std::size_t at = jpeg.size() - 1; at > 0; --at) {
        if (jpeg[at - 1] == 0xFF && jpeg[at] == 0xDA) return at - 1;
    }
    return std::string::npos;
}

// A file that lacks only its end marker (FF D9) holds the whole picture and
// decodes to the same pixels; one that ends inside the picture data (inside
// a scan, or before a scan that has yet to come) is still refused.
TEST(JpegEnd, OnlyTheEndMarkerMayBeMissing) {
    struct Case {
        const char* name;
        testing::JpegScans scans;
        int components;
    };
    const Case kinds[] = {
        {"interleaved", testing::JpegScans::Interleaved, 3},
        {"grey", testing::JpegScans::Interleaved, 1},
        {"progressive", testing::JpegScans::Progressive, 3},
        {"one_scan_per_component", testing::JpegScans::OnePerComponent, 3},
    };
    for (const Case& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Bytes whole = testing::writeJpeg(64, 48, kind.components, [&] {
            // Always makes three samples a pixel and then cuts to the number of components: 9216
            // bytes for colour, 3072 for grey.
            Bytes samples = noiseRgb(64, 48, 6);
            samples.resize(64 * 48 * static_cast<std::size_t>(kind.components));
            return samples;
        }(), 90, kind.scans);
        // The cuts below count from the end of the file, so they mean what they say only if the
        // end marker is really its last two bytes.
        ASSERT_EQ(whole[whole.size() - 2], 0xFF);
        ASSERT_EQ(whole.back(), 0xD9);
        const DecodedPicture reference = decodePictureBytes(whole, std::nullopt);
        ASSERT_TRUE(reference.ok());
        // Removing one byte leaves a lone FF at the end, removing two leaves none of the marker.
        // Both files still hold all the picture data.
        for (const std::size_t cut : {std::size_t{1}, std::size_t{2}}) {
            const DecodedPicture decoded = decodePictureBytes(withoutLast(whole, cut), std::nullopt);
            ASSERT_EQ(decoded.error, PictureError::None) << "without the last " << cut << " bytes";
            EXPECT_EQ(std::memcmp(decoded.picture.pixels.get(), reference.picture.pixels.get(),
                                  reference.picture.byteCount()),
                      0);
        }
        EXPECT_EQ(decodePictureBytes(withoutLast(whole, 3), std::nullopt).error, PictureError::Truncated)
            << "the last data byte missing too";
        EXPECT_EQ(decodePictureBytes(withoutLast(whole, 40), std::nullopt).error, PictureError::Truncated);
        // An interleaved file has a single scan, so there is no earlier one to stop after. In the
        // others the cut falls exactly on a scan's start marker: everything before it is intact,
        // and the missing scan is the only sign that the picture is incomplete.
        if (kind.scans != testing::JpegScans::Interleaved) {
            const std::size_t lastScan = lastScanStart(whole);
            ASSERT_NE(lastScan, std::string::npos);
            const Bytes beforeLastScan(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(lastScan));
            EXPECT_EQ(decodePictureBytes(beforeLastScan, std::nullopt).error, PictureError::Truncated)
                << "ends before its last scan";
        }
    }
}

// ---------------------------------------------------------------------------

struct SizeCase {
    const char* name;
    int width, height;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class WrongSizes : public ::testing::TestWithParam<SizeCase> {};

// The headers name the size while the data are those of a tiny picture: the
// size must be refused from the header, before any pixel is decoded.
TEST_P(WrongSizes, AreRefusedFromTheHeaderInEveryFormat) {
    const SizeCase& c = GetParam();
    const std::pair<const char*, Bytes> files[] = {
        {"png", testing::uniformPng(16, 9, 1, 2, 3)},
        {"jpeg", testing::uniformJpeg(16, 9, 1, 2, 3)},
        {"bmp", testing::uniformBmp(16, 9, 1, 2, 3)},
    };
    for (const auto& [format, file] : files) {
        // claimSize changes what the header says and nothing else. If the pixels were decoded
        // first, the tiny data would give Corrupt or Truncated instead of WrongSize. The claimed
        // size must still be reported along with the refusal.
        const DecodedPicture d = decodePictureBytes(testing::claimSize(file, c.width, c.height), kPackPictureSize);
        EXPECT_EQ(d.error, PictureError::WrongSize) << format;
        EXPECT_EQ(d.width, c.width) << format;
        EXPECT_EQ(d.height, c.height) << format;
        EXPECT_TRUE(d.picture.empty()) << format;
    }
}

// Two sizes miss by a single row or column, one above and one below. The portrait size has as many
// pixels as the right one, so a comparison of areas would let it through.
INSTANTIATE_TEST_SUITE_P(PackSize, WrongSizes,
                         ::testing::Values(SizeCase{"full_hd", 1920, 1080}, SizeCase{"one_row_more", 3840, 2161},
                                           SizeCase{"one_column_less", 3839, 2160},
                                           SizeCase{"portrait", 2160, 3840}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureSizes, ACompleteSmallPictureIsWrongSizeForAPackButFineWithoutARequiredSize) {
    // A valid picture of 240 x 135 pixels: with nothing else wrong, the required size alone
    // decides between the two answers.
    const Bytes file = testing::uniformPng(1920 / 8, 1080 / 8, 9, 8, 7);
    EXPECT_EQ(decodePictureBytes(file, kPackPictureSize).error, PictureError::WrongSize);
    EXPECT_EQ(decodePictureBytes(file, std::nullopt).error, PictureError::None);
}

TEST(PictureSizes, FullSizePicturesOfEveryFormatAreAccepted) {
    const std::pair<const char*, Bytes> files[] = {
        {"png", testing::uniformPng(3840, 2160, 200, 100, 50)},
        {"jpeg", testing::uniformJpeg(3840, 2160, 200, 100, 50)},
        {"bmp", testing::uniformBmp(3840, 2160, 200, 100, 50)},
    };
    for (const auto& [format, file] : files) {
        const DecodedPicture d = decodePictureBytes(file, kPackPictureSize);
        ASSERT_EQ(d.error, PictureError::None) << format;
        ASSERT_EQ(d.picture.width, 3840);
        ASSERT_EQ(d.picture.height, 2160);
        EXPECT_EQ(d.picture.bitsPerPixel, 24);
        // Looks at the last pixel of the first, a middle and the last row, at byte 3 * 3839 =
        // 11517, where a wrong row length or a missing end would show. The tolerance of 2 allows
        // for JPEG's loss and is applied to all three formats.
        for (const int y : {0, 1079, 2159}) {
            const std::uint8_t* last = d.picture.row(y) + 3 * 3839;
            EXPECT_NEAR(last[0], 50, 2) << format;
            EXPECT_NEAR(last[1], 100, 2) << format;
            EXPECT_NEAR(last[2], 200, 2) << format;
        }
    }
}

// ---------------------------------------------------------------------------

class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number and the test's name keep test processes that run side by side out of
        // each other's folders. The name can serve as a path because a TEST_F name contains no
        // slash.
        folder = std::filesystem::temp_directory_path() /
                 ("pivora-picture-files-" + std::to_string(std::random_device{}()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path write(const char* name, const Bytes& bytes) {
        const std::filesystem::path path = folder / name;
        // The stream is a temporary and is closed at the end of this statement, so the file is
        // complete on disk before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::filesystem::path folder;
};

// A raised cancel flag stops the decoding of every kind of picture, in
// memory and from a file; a lowered one changes nothing.
TEST_F(PictureFiles, ARaisedCancelFlagStopsTheDecoding) {
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"bmp", testing::uniformBmp(64, 48, 1, 2, 3)},
        {"png_fast_path", noisyPng()},
        {"png_through_libpng", writePng(png3x2(PNG_COLOR_TYPE_GRAY, {1, 2, 3, 4, 5, 6}))},
        {"jpeg", noisyJpeg()},
        {"progressive_jpeg", testing::writeJpeg(64, 48, 3, noiseRgb(64, 48, 5), 90, testing::JpegScans::Progressive)},
    };
    // The flag is raised before decoding starts, so each decoder has to look at it at least once,
    // even for a picture of 3 x 2 pixels.
    const std::atomic<bool> raised{true}, lowered{false};
    for (const auto& c : cases) {
        const std::filesystem::path path = write(c.name, c.file);
        // The list holds both results for the length of the loop, so the reference stays valid in
        // its body.
        for (const DecodedPicture& d : {decodePictureBytes(c.file, std::nullopt, &raised),
                                        decodePictureFile(path, std::nullopt, &raised)}) {
            EXPECT_EQ(d.error, PictureError::Cancelled) << c.name << ": " << pictureErrorMessage(d.error);
            EXPECT_TRUE(d.picture.empty()) << c.name;
        }
        EXPECT_TRUE(decodePictureFile(path, std::nullopt, &lowered).ok()) << c.name;
    }
}

// A picture that went lends its memory to the next one decoded from a file,
// in every decoder, where it holds enough; a spare too small, or of memory
// of unknown size, gives way to fresh memory. The pixels are those decoded
// without a spare, and the spare is left empty.
TEST_F(PictureFiles, TakeTheMemoryOfASparePictureThatHoldsEnough) {
    testing::PngFixture rgba;
    rgba.width = 64;
    rgba.height = 48;
    rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    // 64 * 64 * 3 and 64 * 48 * 4 are both 12288, so the noise fills the RGBA rows exactly.
    rgba.rows = noiseRgb(64, 64, 3);  // 64 x 48 x 4 samples
    rgba.bufferSize = 1000;           // image data in many chunks
    testing::BmpFixture bmp;
    bmp.width = 64;
    bmp.height = 48;
    bmp.pixels = noiseRgb(64, 48, 4);
    const struct {
        const char* name;
        Bytes file;
    } files[] = {
        {"bmp", testing::writeBmp(bmp)},
        {"png_fast_path", noisyPng()},
        {"png_rgba_in_many_chunks", writePng(rgba)},
        {"png_through_libpng", writePng(png3x2(PNG_COLOR_TYPE_GRAY, {1, 2, 3, 4, 5, 6}))},
        {"jpeg", noisyJpeg()},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = write(c.name, c.file);
        const DecodedPicture reference = decodePictureFile(path, std::nullopt);
        ASSERT_TRUE(reference.ok()) << pictureErrorMessage(reference.error);

        Picture none;
        Picture large = allocatePicture(64, 48, 32, 64, none);  // room for every picture here, rows a byte longer
        // Kept before the decoding, because `large` gives up its memory then. Finding the same
        // address in the result proves that the memory was reused and not copied from.
        const std::uint8_t* lent = large.pixels.get();
        DecodedPicture d = decodePictureFile(path, std::nullopt, nullptr, &large);
        EXPECT_EQ(d.picture.pixels.get(), lent);
        EXPECT_EQ(pixelBytes(d.picture), pixelBytes(reference.picture));
        EXPECT_TRUE(large.empty());

        // Three bytes of pixels, too few for any file here: even the smallest, 3 x 2 at 24 bits,
        // needs 18.
        Picture small = allocatePicture(1, 1, 24);
        Picture unknown;  // memory enough, but nobody said how much
        // The fields are set by hand and `capacity` is left alone. The 64 * 64 * 4 = 16384 bytes
        // would hold the largest picture, 12288 bytes, but the decoder cannot know that and must
        // allocate its own.
        unknown.width = unknown.height = 64;
        unknown.bitsPerPixel = 32;
        unknown.pixels.reset(new std::uint8_t[64 * 64 * 4]);
        for (Picture* spare : {&small, &unknown}) {
            d = decodePictureFile(path, std::nullopt, nullptr, spare);
            EXPECT_EQ(pixelBytes(d.picture), pixelBytes(reference.picture));
            // Fresh memory must state its capacity, or the new picture could not serve as a spare
            // in its turn.
            EXPECT_GE(d.picture.capacity, d.picture.byteCount());
            EXPECT_TRUE(spare->empty());
        }
    }
}

TEST_F(PictureFiles, AreRecognisedByContentNotByName) {
    const DecodedPicture png = decodePictureFile(write("photo.jpg", testing::uniformPng(4, 4, 1, 2, 3)), std::nullopt);
    EXPECT_EQ(png.error, PictureError::None);
    EXPECT_EQ(png.format, PictureFormat::Png);
    const DecodedPicture text = decodePictureFile(write("notes.png", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}), std::nullopt);
    EXPECT_EQ(text.error, PictureError::UnknownFormat);
}

// Missing also covers a symbolic link whose target is gone, although the link itself exists. A
// folder does exist but cannot be read as a picture, hence Unreadable.
TEST_F(PictureFiles, MissingAndUnreadablePathsAreReported) {
    EXPECT_EQ(decodePictureFile(folder / "nothing-here.png", std::nullopt).error, PictureError::Missing);
    EXPECT_EQ(decodePictureFile(folder, std::nullopt).error, PictureError::Unreadable);
    std::filesystem::create_symlink(folder / "gone.png", folder / "dangling.png");
    EXPECT_EQ(decodePictureFile(folder / "dangling.png", std::nullopt).error, PictureError::Missing);
}

// Bytes read by this process so far, as the kernel counts them.
std::uint64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // rchar counts the bytes returned by read calls, whether they came from the disk or from the
    // page cache, so a freshly written file is counted too. Reading this file adds a little to the
    // count itself.
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// A file holds more than its picture: 64 MiB after its end (sparse, so
// cheap to make), or a large chunk the picture does not need. The file is
// read only as far as the picture needs, in every format, and decodes to what
// the picture alone decodes to.
TEST_F(PictureFiles, AreReadOnlyAsFarAsTheirPictureNeeds) {
    struct Case {
        const char* name;
        std::function<Bytes()> picture;
        std::function<Bytes(Bytes)> file;  // the picture with what it does not need
    };
    const auto nothing = [](Bytes b) { return b; };
    // A private ancillary chunk of 7 MB before the image data, which the fast path passes over unread.
    const auto privateChunk = [](Bytes png) {
        const std::size_t at = pngChunk(png, "IDAT");
        // The first four bytes are the length, 0x006ACFC0 = 7000000. In the type, the small first
        // letter marks the chunk as ancillary and the small second one as private, so a decoder
        // may pass over it.
        Bytes chunk{0x00, 0x6A, 0xCF, 0xC0, 'p', 'r', 'V', 't'};  // 7 000 000 bytes
        // 8 bytes of length and type, the data and 4 bytes for the CRC; the filler 0x11 stands in
        // all of the added bytes, the CRC's among them.
        chunk.resize(8 + 7000000 + 4, 0x11);
        png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
        return png;  // its CRC is wrong: libpng would drop it with a warning
    };
    const Case cases[] = {
        {"bmp", [] { return testing::uniformBmp(64, 48, 1, 2, 3); }, nothing},
        {"bmp_top_down",  // its height is negative
         [] {
             testing::BmpFixture f;
             f.width = 64;
             f.height = 48;
             f.topDown = true;
             f.pixels = noiseRgb(64, 48, 9);
             return testing::writeBmp(f);
         },
         nothing},
        {"bmp_palette", [] { return testing::writeBmp({.width = 3, .height = 2, .bitsPerPixel = 8, .pixels = {0, 1, 0, 1, 1, 0}, .palette = {1, 2, 3, 0, 4, 5, 6, 0}}); }, nothing},
        {"png_fast_path", [] { return noisyPng(); }, nothing},
        {"png_through_libpng",
         [] {
             auto f = png3x2(PNG_COLOR_TYPE_PALETTE, {0, 1, 2, 3, 4, 5});
             f.palette = rgbSamples();
             return writePng(f);
         },
         nothing},
        {"png_with_a_chunk_it_does_not_need", [] { return noisyPng(); }, privateChunk},
        {"jpeg", [] { return noisyJpeg(); }, nothing},
        {"progressive_jpeg",
         [] { return testing::writeJpeg(64, 48, 3, noiseRgb(64, 48, 5), 90, testing::JpegScans::Progressive); }, nothing},
    };
    constexpr std::uint64_t kPadding = std::uint64_t{64} << 20;
    for (const Case& c : cases) {
        const Bytes picture = c.picture();
        const DecodedPicture alone = decodePictureBytes(picture, std::nullopt);
        ASSERT_TRUE(alone.ok()) << c.name;
        const Bytes content = c.file(picture);
        const std::filesystem::path path = write(c.name, content);
        // Growing the file appends zeros without writing them. This is done for every case,
        // including those whose content is the plain picture.
        std::filesystem::resize_file(path, content.size() + kPadding);
        const std::uint64_t before = bytesReadSoFar();
        const DecodedPicture d = decodePictureFile(path, std::nullopt);
        const std::uint64_t read = bytesReadSoFar() - before;
        ASSERT_EQ(d.error, PictureError::None) << c.name << ": " << pictureErrorMessage(d.error);
        EXPECT_EQ(pixelBytes(d.picture), pixelBytes(alone.picture)) << c.name;
        // The limit is the picture alone plus 256 KiB for buffers and the counter's own reading.
        // It leaves out the private chunk, so that chunk must be skipped and not read; 7 MB or the
        // 64 MiB of padding would each go far over it.
        EXPECT_LT(read, picture.size() + (256u << 10)) << c.name;
    }
}

TEST_F(PictureFiles, ManyFilesDecodeInTheirOrderOnAnyNumberOfThreads) {
    std::vector<std::filesystem::path> paths;
    std::vector<PictureError> expected;
    for (int i = 0; i < 9; ++i) {
        const std::string name = "picture" + std::to_string(i);
        // Files 2, 5 and 8 have the wrong size and file 4 does not exist. The remaining five
        // decode, so results and failures are mixed in a known order.
        if (i % 3 == 2) {
            paths.push_back(write((name + ".png").c_str(), testing::uniformPng(8, 4, 9, 9, 9)));  // wrong size
            expected.push_back(PictureError::WrongSize);
        } else if (i == 4) {
            paths.push_back(folder / "missing.png");
            expected.push_back(PictureError::Missing);
        } else {
            paths.push_back(write((name + ".bmp").c_str(), testing::uniformBmp(16, 9, i, 0, 0)));
            expected.push_back(PictureError::None);
        }
    }
    for (const int threads : {1, 4, 0}) {
        std::vector<DecodedPicture> results(paths.size());
        // The vector has its full size beforehand and a task writes to its own element alone. The
        // tasks therefore need no lock, and the results stand in the order of the paths whichever
        // finishes first.
        runEach(paths.size(), threads, [&](std::size_t i) { results[i] = decodePictureFile(paths[i], Size{16, 9}); });
        ASSERT_EQ(results.size(), paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(results[i].error, expected[i]) << "file " << i << ", threads " << threads;
            if (expected[i] == PictureError::None) {
                // File i was painted with red = i, and red is the third byte of a pixel, so this
                // shows that result i really comes from file i.
                EXPECT_EQ(results[i].picture.row(0)[2], i) << "file " << i;
            }
        }
    }
}

// The program's own pictures (RGBA PNGs) go through the same decoder with no
// required size and keep their alpha.
TEST(BuiltInPictures, DecodeAs32BitPicturesOfTheirOwnSize) {
    // The test needs this variable to point at the source tree; without it the assertion ends the
    // test before a null pointer could become a path.
    const char* source = std::getenv("PIVORA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(source) / "resources" / "png")) {
        if (entry.path().extension() != ".png") continue;
        const DecodedPicture d = decodePictureFile(entry.path(), std::nullopt);
        ASSERT_TRUE(d.ok()) << entry.path() << ": " << pictureErrorMessage(d.error);
        EXPECT_EQ(d.picture.bitsPerPixel, 32) << entry.path();
        EXPECT_EQ(d.picture.width, d.picture.height) << entry.path();
        ++seen;
    }
    // A folder without any PNG would otherwise pass, as none of the checks in the loop would have
    // run.
    EXPECT_GT(seen, 0);
}

// A PNG needs all eight bytes of its signature, a JPEG three and a BMP two. One byte fewer, or a
// wrong second letter after B, gives Unknown.
TEST(PictureFormats, AreDetectedByTheirFirstBytes) {
    EXPECT_EQ(detectPictureFormat(Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), PictureFormat::Png);
    EXPECT_EQ(detectPictureFormat(Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}), PictureFormat::Unknown);
    EXPECT_EQ(detectPictureFormat(Bytes{0xFF, 0xD8, 0xFF, 0xE0}), PictureFormat::Jpeg);
    EXPECT_EQ(detectPictureFormat(Bytes{0xFF, 0xD8}), PictureFormat::Unknown);
    EXPECT_EQ(detectPictureFormat(Bytes{'B', 'M'}), PictureFormat::Bmp);
    EXPECT_EQ(detectPictureFormat(Bytes{'B', 'A'}), PictureFormat::Unknown);
}

}  // namespace
}  // namespace pivora
