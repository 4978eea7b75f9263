// The BMP row copy against stb_image: the same picture, depth included, for
// every file the copy takes; stb_image for every file it leaves; stb_image's
// answer through decodePictureBytes whichever way decides.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "codecs/picture_codec.h"
#include "codecs/picture_decoders.h"
#include "tests/support/picture_files.h"

namespace pivora {
namespace {

using testing::BmpFixture;
using testing::Bytes;
using detail::BmpFastPath;

// Ramps with noise, alpha among them; `zeroAlpha` makes every fourth byte 0.
Bytes samples(int width, int height, int bytesPerPixel, bool zeroAlpha = false) {
    // Xorshift state: the start must not be 0, because shifts and XORs of 0 give 0 again and the
    // noise would vanish. Being fixed, it gives the same samples on every run.
    std::uint32_t random = 2463534242u;
    Bytes b;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bytesPerPixel; ++c) {
                random ^= random << 13;
                random ^= random >> 17;
                random ^= random << 5;
                // The sum wraps modulo 256: at x = 2, y = 1, c = 0 it is 14 + 3 plus a noise of 0
                // to 15. The generator has already stepped when alpha is zeroed, so the colour
                // bytes are the same with `zeroAlpha` or without.
                b.push_back(zeroAlpha && c == 3 ? 0 : static_cast<std::uint8_t>(x * 7 + y * (3 + c) + random % 16));
            }
    return b;
}

BmpFixture bmp(int bitsPerPixel, int infoSize = 40, int width = 5, int height = 3) {
    BmpFixture f;
    f.width = width;
    f.height = height;
    f.bitsPerPixel = bitsPerPixel;
    f.infoSize = infoSize;
    // Whole bytes per pixel: 16 bits give 2, while 1 bit gives 0 and leaves the pixels empty. The
    // palette cases therefore set their own pixels, which must be indices into their palette.
    f.pixels = samples(width, height, bitsPerPixel / 8);
    return f;
}

// Works on its own copy and returns it, so calls nest inside one table entry; the innermost change
// is applied first.
BmpFixture with(BmpFixture f, const std::function<void(BmpFixture&)>& change) {
    change(f);
    return f;
}

// Lays out three masks as a BMP stores them, lowest byte first: 0xFF0000 becomes 00 00 FF 00.
Bytes le32(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    Bytes out;
    for (std::uint32_t v : {a, b, c})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

struct PathCase {
    const char* name;
    BmpFixture fixture;
    // What decodeBmpFastPath must answer when no size is required. Refused has no place in this
    // table; RefuseOnTheHeaderWithOneAnswer covers it.
    BmpFastPath decision;  // Taken or NotTaken
    int bitsPerPixel;      // of the picture decoded, or 0 when stb_image refuses the file
};

std::vector<PathCase> pathCases() {
    using enum BmpFastPath;
    const auto bitFields = [](BmpFixture& f) { f.bitFields = true; };
    const auto topDown = [](BmpFixture& f) { f.topDown = true; };
    const auto alpha = [](BmpFixture& f) {
        f.bitFields = true;
        f.alphaMask = 0xFF000000;
    };
    return {
        // Every padding of a 24-bit row: 3, 2, 1, 0 bytes.
        {"bgr24_width1", bmp(24, 40, 1, 4), Taken, 24},
        {"bgr24_width2", bmp(24, 40, 2, 4), Taken, 24},
        {"bgr24_width3", bmp(24, 40, 3, 4), Taken, 24},
        {"bgr24_width4", bmp(24, 40, 4, 4), Taken, 24},
        {"bgr24_top_down", with(bmp(24, 40, 5, 4), topDown), Taken, 24},
        {"bgr24_one_row", bmp(24, 40, 7, 1), Taken, 24},
        {"bgr24_os2_header", bmp(24, 12), Taken, 24},
        {"bgr24_v3_header", bmp(24, 56), Taken, 24},
        {"bgr24_v4_header", bmp(24, 108), Taken, 24},
        {"bgr24_v5_header_top_down", with(bmp(24, 124), topDown), Taken, 24},
        {"bgr24_v5_alpha_mask_without_bit_fields",  // the masks count only with bit fields
         with(bmp(24, 124), [](BmpFixture& f) { f.alphaMask = 0xFF000000; }), Taken, 24},
        // A 32-bit pixel's fourth byte is dropped unless the alpha mask names it.
        {"bgrx32", bmp(32), Taken, 24},
        {"bgrx32_top_down", with(bmp(32), topDown), Taken, 24},
        {"bgrx32_bit_fields", with(bmp(32), bitFields), Taken, 24},
        {"bgrx32_v3_header", bmp(32, 56), Taken, 24},
        {"bgrx32_v4_bit_fields_no_alpha_mask", with(bmp(32, 108), bitFields), Taken, 24},
        {"bgrx32_v5_alpha_mask_without_bit_fields",
         with(bmp(32, 124), [](BmpFixture& f) { f.alphaMask = 0xFF000000; }), Taken, 24},
        {"bgra32_v4_alpha_mask", with(bmp(32, 108), alpha), Taken, 32},
        {"bgra32_v5_alpha_mask_top_down", with(with(bmp(32, 124), alpha), topDown), Taken, 32},
        {"bgra32_v5_all_alpha_zero",  // kept as it is: no alpha made opaque
         with(with(bmp(32, 124), alpha), [](BmpFixture& f) { f.pixels = samples(5, 3, 4, true); }), Taken, 32},
        // stb_image reads a 56-byte header's bit masks after it.
        {"bgrx32_v3_bit_fields_masks_after_the_header",
         with(with(bmp(32, 56), bitFields), [&](BmpFixture& f) { f.afterHeader = le32(0xFF0000, 0xFF00, 0xFF); }),
         Taken, 24},
        {"bgrx32_v3_bit_fields_masks_inside_only", with(bmp(32, 56), bitFields), NotTaken, 0},
        // Every other kind is stb_image's.
        {"bgr24_gap_before_the_pixels",
         with(bmp(24), [](BmpFixture& f) { f.afterHeader = Bytes(4, 0); }), NotTaken, 0},
        {"bgrx32_os2_header", bmp(32, 12), NotTaken, 0},
        {"rgb32_swapped_masks",
         with(bmp(32), [](BmpFixture& f) {
             // Red now lies in a pixel's first byte and blue in its third, so copying the bytes
             // unchanged would swap the two colours.
             f.bitFields = true;
             f.redMask = 0xFF;
             f.blueMask = 0xFF0000;
         }),
         NotTaken, 24},
        {"bgrx32_masks_shifted",
         with(bmp(32, 108), [](BmpFixture& f) {
             // Every channel sits one byte higher than usual and alpha takes byte 0, so a pixel is
             // stored as alpha, blue, green, red and has to be rearranged.
             f.bitFields = true;
             f.redMask = 0xFF000000;
             f.greenMask = 0xFF0000;
             f.blueMask = 0xFF00;
             f.alphaMask = 0xFF;
         }),
         NotTaken, 32},
        {"bgra32_narrow_alpha_mask", with(bmp(32, 124), [](BmpFixture& f) {
             // Four bits of alpha must be widened to eight; a plain copy would keep the fourth
             // byte with its unmasked upper bits.
             f.bitFields = true;
             f.alphaMask = 0x0F000000;
         }),
         NotTaken, 32},
        {"rgb16_555", bmp(16), NotTaken, 24},
        {"rgb16_565_bit_fields", with(bmp(16), [](BmpFixture& f) {
             f.bitFields = true;
             f.redMask = 0xF800;
             f.greenMask = 0x07E0;
             f.blueMask = 0x001F;
         }),
         NotTaken, 24},
        {"palette8", with(bmp(8), [](BmpFixture& f) {
             // Fifteen indices for 5 x 3 pixels, all below 4, since samples(4, 1, 4) makes 16
             // bytes, which are four palette entries of four bytes.
             f.pixels = Bytes{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2};
             f.palette = samples(4, 1, 4);
         }),
         NotTaken, 24},
        {"palette1", with(bmp(1, 40, 9, 2), [](BmpFixture& f) {
             // Nine pixels need two bytes a row, the ninth being the top bit of the second byte:
             // A5 80 reads 10100101 1, and 5A 00 reads 01011010 0. The palette holds black and
             // white.
             f.pixels = Bytes{0xA5, 0x80, 0x5A, 0x00};
             f.palette = Bytes{0, 0, 0, 0, 255, 255, 255, 0};
         }),
         NotTaken, 24},
    };
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// The size and depth checks must precede memcmp, which reads stb's byte count from both buffers.
// An ASSERT that fails here leaves this helper alone; the calling test goes on.
void expectSamePictures(const DecodedPicture& fast, const DecodedPicture& stb) {
    ASSERT_EQ(stb.error, PictureError::None) << pictureErrorMessage(stb.error);
    ASSERT_EQ(fast.error, PictureError::None);
    ASSERT_EQ(fast.picture.width, stb.picture.width);
    ASSERT_EQ(fast.picture.height, stb.picture.height);
    ASSERT_EQ(fast.picture.bitsPerPixel, stb.picture.bitsPerPixel);
    EXPECT_EQ(std::memcmp(fast.picture.pixels.get(), stb.picture.pixels.get(), stb.picture.byteCount()), 0);
}

// Decoded as a file is: the header, then the rows read a piece at a time.
DecodedPicture readInPieces(const Bytes& file, const std::optional<Size>& required = std::nullopt) {
    detail::PictureSource pieces = detail::memorySource(file);
    pieces.whole = false;
    DecodedPicture out;
    detail::decodePictureSource(pieces, required, out);
    return out;
}

// Instantiated below with the prefix Bmp, so its tests are listed under Bmp/BmpPaths, apart from
// the plain BmpPaths tests.
class BmpPaths : public ::testing::TestWithParam<PathCase> {};

// Decodes one file four ways: by the row copy, by stb_image, through decodePictureBytes and in
// pieces. The stb_image result is the yardstick for the other three, and the table says which way
// must have been chosen and what depth must come out.
TEST_P(BmpPaths, TakeWhatTheyShouldAndGiveStbImagesPicture) {
    const PathCase& c = GetParam();
    const Bytes file = testing::writeBmp(c.fixture);
    DecodedPicture fast, stb;
    const BmpFastPath decision = detail::decodeBmpFastPath(file, std::nullopt, fast);
    detail::decodeBmpWithStb(file, std::nullopt, stb);
    EXPECT_EQ(decision, c.decision);
    if (decision == BmpFastPath::Taken) expectSamePictures(fast, stb);
    // A depth of 0 marks a file that stb_image must refuse, and then as Corrupt; the two later
    // decodings have to report that same error.
    if (c.bitsPerPixel == 0) {
        EXPECT_EQ(stb.error, PictureError::Corrupt);
    } else {
        ASSERT_TRUE(stb.ok()) << pictureErrorMessage(stb.error);
        EXPECT_EQ(stb.picture.bitsPerPixel, c.bitsPerPixel);
    }
    const DecodedPicture chosen = decodePictureBytes(file, std::nullopt);
    EXPECT_EQ(chosen.error, stb.error);
    if (stb.ok()) expectSamePictures(chosen, stb);
    const DecodedPicture piecewise = readInPieces(file);
    EXPECT_EQ(piecewise.error, stb.error);
    if (stb.ok()) expectSamePictures(piecewise, stb);
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bmp, BmpPaths, ::testing::ValuesIn(pathCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpPaths, AFullSizePictureIsTakenAndEqualsStbImage) {
    // A row is 3840 * 3 = 11520 bytes, a multiple of 4 and so without padding; the picture is
    // about 24.9 million bytes.
    BmpFixture f = bmp(24, 40, 3840, 2160);
    const Bytes file = testing::writeBmp(f);
    DecodedPicture fast, stb;
    ASSERT_EQ(detail::decodeBmpFastPath(file, Size{3840, 2160}, fast), BmpFastPath::Taken);
    detail::decodeBmpWithStb(file, Size{3840, 2160}, stb);
    expectSamePictures(fast, stb);
}

// Read from a file, the rows come a megabyte or so at a time: pictures of
// several pieces, the last one short, either way up and with padded rows,
// are stb_image's pictures.
TEST(BmpPaths, RowsReadInPiecesGiveStbImagesPicture) {
    const auto topDown = [](BmpFixture& f) { f.topDown = true; };
    const auto alpha = [](BmpFixture& f) {
        f.bitFields = true;
        f.alphaMask = 0xFF000000;
    };
    // A row of 1001 24-bit pixels is 3003 bytes, padded to 3004, and 800 of them make 2403200
    // bytes, so more than two pieces. One row of 400000 pixels is 1200000 bytes, more than a
    // megabyte by itself.
    const struct {
        const char* name;
        BmpFixture fixture;
    } cases[] = {
        {"bgr24_padded_bottom_up", bmp(24, 40, 1001, 800)},
        {"bgr24_padded_top_down", with(bmp(24, 40, 1001, 800), topDown)},
        {"bgrx32_bottom_up", bmp(32, 40, 1001, 700)},
        {"bgra32_top_down", with(with(bmp(32, 124, 999, 700), alpha), topDown)},
        {"bgr24_one_row_wider_than_a_piece", bmp(24, 40, 400000, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = testing::writeBmp(c.fixture);
        DecodedPicture stb;
        detail::decodeBmpWithStb(file, std::nullopt, stb);
        expectSamePictures(readInPieces(file), stb);
    }
}

// Whatever the header refuses, both ways refuse alike, before any pixel.
TEST(BmpPaths, RefuseOnTheHeaderWithOneAnswer) {
    const Bytes good = testing::writeBmp(bmp(24));
    struct Case {
        const char* name;
        Bytes file;
        std::optional<Size> required;
    };
    const Bytes cut(good.begin(), good.end() - 1);
    Bytes noRows = good;
    // The height is a 32-bit little-endian field at offset 22. Its value of 3 fits in the lowest
    // byte, so clearing that byte alone makes it 0.
    noRows[22] = 0;  // height 0
    const Case cases[] = {
        {"cut_short", cut, std::nullopt},
        {"wrong_size", good, Size{3840, 2160}},
        {"no_rows", noRows, std::nullopt},
        {"too_large", testing::claimSize(good, 0x7FFFFFFF, 0x7FFFFFFF), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPicture fast, stb;
        // Refused is a final answer with an error set, unlike NotTaken, which leaves the file to
        // stb_image. The size read from the header must agree too, although there is no picture.
        EXPECT_EQ(detail::decodeBmpFastPath(c.file, c.required, fast), BmpFastPath::Refused);
        detail::decodeBmpWithStb(c.file, c.required, stb);
        EXPECT_NE(stb.error, PictureError::None);
        EXPECT_EQ(fast.error, stb.error);
        EXPECT_EQ(fast.width, stb.width);
        EXPECT_EQ(fast.height, stb.height);
        EXPECT_TRUE(fast.picture.empty());
        const DecodedPicture piecewise = readInPieces(c.file, c.required);
        EXPECT_EQ(piecewise.error, stb.error);
        EXPECT_TRUE(piecewise.picture.empty());
    }
}

}  // namespace
}  // namespace pivora
