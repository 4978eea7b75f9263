// Pictures of any size and six formats for the fit: each reader on small
// fixtures made by the formats' own encoders, camera orientations 1 to 8,
// colour profiles converted to sRGB, and bad files refused with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "codecs/source_decoders.h"
#include "codecs/source_picture.h"
#include "tests/codecs/source_fixtures.h"
#include "tests/support/files.h"
#include "tests/support/picture_files.h"

namespace pivora {
namespace {

using testing::Bytes;

// Red, green, blue[, alpha] of pixel (x, y) of the lossless fixtures.
std::array<std::uint8_t, 4> sampleAt(int x, int y) {
    // The casts keep the low eight bits: red at (10, 0) is 370, stored as 114. Each channel
    // follows its own formula, so swapped channels or shifted rows show up as wrong values.
    return {static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(x * 5 ^ y * 29),
            static_cast<std::uint8_t>(255 - x * 3 - y), static_cast<std::uint8_t>(1 + (x * 50 + y * 7) % 255)};  // never 0: WebP may drop the colour under it
}

Bytes samples(int width, int height, int channels) {
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto s = sampleAt(x, y);
            out.insert(out.end(), s.begin(), s.begin() + channels);
        }
    return out;
}

testing::TiffFixture tiff(int width, int height, int bits, bool alpha, int compression = 1) {
    testing::TiffFixture f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    f.alpha = alpha;
    f.compression = compression;
    // Multiplying by 257 repeats the byte in both halves of the 16-bit sample (114 becomes 29298,
    // 0x7272; 255 becomes 65535), so bringing it back to eight bits gives the original value and
    // one test body serves both depths.
    for (std::uint8_t s : samples(width, height, alpha ? 4 : 3)) f.samples.push_back(bits == 16 ? s * 257 : s);
    return f;
}

// The file is held as a function so the encoding runs inside the test and not while the cases are
// registered.
struct LosslessCase {
    const char* name;
    SourceFormat format;
    bool alpha;
    std::function<Bytes()> file;
};

class LosslessReaders : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessReaders, GiveEveryPixelAsStored) {
    const LosslessCase& c = GetParam();
    const SourcePicture decoded = decodeSourceBytes(c.file());
    ASSERT_TRUE(decoded.ok()) << sourcePictureErrorMessage(decoded.error);
    EXPECT_EQ(decoded.format, c.format);
    // Size and depth are asserted before the loops, which index the decoded pixels by these fixed
    // numbers and would run past a smaller picture.
    ASSERT_EQ(decoded.picture.width, 37);
    ASSERT_EQ(decoded.picture.height, 23);
    ASSERT_EQ(decoded.picture.bitsPerPixel, c.alpha ? 32 : 24);
    EXPECT_FALSE(decoded.colourConverted);
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            // Decoded pixels lie in blue, green, red[, alpha] order, the fixtures in red, green,
            // blue[, alpha], hence the crossed indices.
            const std::uint8_t* p = decoded.picture.row(y) + x * decoded.picture.bytesPerPixel();
            const auto s = sampleAt(x, y);
            ASSERT_EQ(p[0], s[2]) << x << ", " << y;
            ASSERT_EQ(p[1], s[1]) << x << ", " << y;
            ASSERT_EQ(p[2], s[0]) << x << ", " << y;
            if (c.alpha) ASSERT_EQ(p[3], s[3]) << x << ", " << y;
        }
    }
}

// The 37 x 23 size must match the numbers in the test body. Case names become part of the test
// names, so they keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Formats, LosslessReaders,
    ::testing::Values(
        LosslessCase{"WebpRgb", SourceFormat::Webp, false, [] { return testing::losslessWebp(37, 23, samples(37, 23, 3), false); }},
        LosslessCase{"WebpRgba", SourceFormat::Webp, true, [] { return testing::losslessWebp(37, 23, samples(37, 23, 4), true); }},
        LosslessCase{"Tiff8Rgb", SourceFormat::Tiff, false, [] { return testing::writeTiff(tiff(37, 23, 8, false)); }},
        LosslessCase{"Tiff8RgbaLzw", SourceFormat::Tiff, true, [] { return testing::writeTiff(tiff(37, 23, 8, true, 5)); }},
        LosslessCase{"Tiff16Rgb", SourceFormat::Tiff, false, [] { return testing::writeTiff(tiff(37, 23, 16, false)); }},
        LosslessCase{"Tiff16RgbaDeflate", SourceFormat::Tiff, true, [] { return testing::writeTiff(tiff(37, 23, 16, true, 8)); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Blocks of 16 x 16 pixels in six colours, three across and two down, so
// that a lossy encoding keeps each block's middle and every orientation
// puts the blocks somewhere else.
constexpr std::array<std::array<std::uint8_t, 3>, 6> kBlockColours = {{
    {220, 30, 30}, {30, 200, 40}, {40, 40, 210}, {230, 220, 40}, {30, 210, 220}, {200, 40, 200}}};

Bytes blockSamples() {
    Bytes rgb;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            // Row of blocks times three plus column: pixel (40, 20) gives 1 * 3 + 2 = 5, the sixth
            // colour, which blocksShown calls F.
            const auto& c = kBlockColours[static_cast<std::size_t>((y / 16) * 3 + x / 16)];
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    return rgb;
}

// Which block (A to F, stored left to right, top to bottom) the middle of
// each upright block shows, row by row.
std::string blocksShown(const Picture& p) {
    std::string shown;
    // Whole blocks alone are counted, so a picture turned to 32 x 48 yields three rows of two,
    // written like AD/BE/CF.
    for (int by = 0; by < p.height / 16; ++by) {
        if (by > 0) shown += '/';
        for (int bx = 0; bx < p.width / 16; ++bx) {
            const std::uint8_t* px = p.row(by * 16 + 8) + (bx * 16 + 8) * p.bytesPerPixel();
            char best = '?';
            // A colour must lie less than 60 away, summed over the three channels, or the block
            // shows as '?'. The closest two block colours, C and F, are 170 apart, so no pixel can
            // be that near to both.
            int bestDistance = 60;
            for (std::size_t i = 0; i < kBlockColours.size(); ++i) {
                const auto& c = kBlockColours[i];
                const int d = std::abs(px[2] - c[0]) + std::abs(px[1] - c[1]) + std::abs(px[0] - c[2]);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = static_cast<char>('A' + i);
                }
            }
            shown += best;
        }
    }
    return shown;
}

struct OrientationCase {
    int orientation;
    const char* upright;  // stored ABC/DEF
};

// 5 to 8 swap width and height, so their strings have three rows of two. For 6 the stored picture
// turns a quarter clockwise: D, at the bottom left, comes to the top left with A beside it, giving
// DA/EB/FC.
constexpr OrientationCase kOrientations[] = {{1, "ABC/DEF"}, {2, "CBA/FED"}, {3, "FED/CBA"}, {4, "DEF/ABC"},
                                             {5, "AD/BE/CF"}, {6, "DA/EB/FC"}, {7, "FC/EB/DA"}, {8, "CF/BE/AD"}};

TEST(SourceOrientation, JpegExifInEitherByteOrderAndTiffTagTurnThePictureUpright) {
    const Bytes rgb = blockSamples();
    const Bytes jpeg = testing::writeJpeg(48, 32, 3, rgb, 95);
    for (const OrientationCase& c : kOrientations) {
        testing::TiffFixture t;
        t.width = 48;
        t.height = 32;
        t.orientation = c.orientation;
        t.samples.assign(rgb.begin(), rgb.end());
        const std::pair<const char*, Bytes> files[] = {
            {"JPEG, EXIF little-endian", testing::withExifOrientation(jpeg, c.orientation, false)},
            {"JPEG, EXIF big-endian", testing::withExifOrientation(jpeg, c.orientation, true)},
            {"TIFF", testing::writeTiff(t)}};
        for (const auto& [carrier, file] : files) {
            const SourcePicture decoded = decodeSourceBytes(file);
            ASSERT_TRUE(decoded.ok()) << carrier << ": " << sourcePictureErrorMessage(decoded.error);
            EXPECT_EQ(blocksShown(decoded.picture), c.upright) << carrier << ", orientation " << c.orientation;
            // The reported orientation is the stored one although the pixels are already upright,
            // while the width is that of the turned picture: 32 for 5 to 8.
            EXPECT_EQ(decoded.orientation, c.orientation) << carrier;
            EXPECT_EQ(decoded.width, decoded.picture.width) << carrier;
        }
    }
}

TEST(SourceHeif, HeicAndAvifDecodeWithTheirColours) {
    for (const bool av1 : {false, true}) {
        const char* kind = av1 ? "AVIF" : "HEIC";
        const Bytes file = testing::heifPicture(48, 32, blockSamples(), {}, av1);
        // An empty file means no encoder was found. This fails the test instead of skipping it,
        // and since HEIC comes first, AVIF is then not tried.
        ASSERT_FALSE(file.empty()) << "this libheif has no encoder for " << kind;
        const SourcePicture decoded = decodeSourceBytes(file);
        ASSERT_TRUE(decoded.ok()) << kind << ": " << sourcePictureErrorMessage(decoded.error);
        EXPECT_EQ(decoded.format, SourceFormat::Heif) << kind;
        EXPECT_EQ(blocksShown(decoded.picture), "ABC/DEF") << kind;
    }
}

// sRGB of a Display P3 colour, worked out apart from lcms2: the sRGB curve,
// the primaries' matrix from P3 to sRGB (both D65), the curve again.
std::array<int, 3> p3ToSrgb(std::array<int, 3> p3) {
    // Undoes the sRGB curve: 200 is 0.784 of full scale and comes out near 0.578 in linear light.
    // Up to 0.04045 the curve is a straight line.
    const auto linear = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const auto encoded = [](double c) {
        // Colours outside sRGB leave the 0 to 1 range and are cut to it: pure P3 red gives 1.225
        // in red and -0.042 in green, which become 255 and 0.
        c = std::clamp(c, 0.0, 1.0);
        const double v = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
        return static_cast<int>(std::lround(v * 255));
    };
    const double r = linear(p3[0]), g = linear(p3[1]), b = linear(p3[2]);
    // The factors in each row add up to 1 (within rounding), so greys stay grey. For 200, 120, 60
    // the result is 213, 115, 42.
    return {encoded(1.2249401 * r - 0.2249404 * g), encoded(-0.0420569 * r + 1.0420571 * g),
            encoded(-0.0196376 * r - 0.0786361 * g + 1.0982735 * b)};
}

TEST(SourceColour, DisplayP3InEveryCarrierBecomesSrgb) {
    constexpr int kWidth = 64, kHeight = 32;
    const std::array<int, 3> p3 = {200, 120, 60};
    Bytes rgb;
    // One flat colour, so a lossy codec has no edges to blur and a single middle pixel stands for
    // the picture.
    for (int i = 0; i < kWidth * kHeight; ++i) rgb.insert(rgb.end(), {std::uint8_t(p3[0]), std::uint8_t(p3[1]), std::uint8_t(p3[2])});
    const Bytes icc = testing::displayP3Profile();
    testing::TiffFixture t;
    t.width = kWidth;
    t.height = kHeight;
    t.icc = icc;
    t.samples.assign(rgb.begin(), rgb.end());
    // The same colour and profile in every carrier, so one expected value serves them. The second
    // JPEG splits the profile over numbered segments that the reader has to join.
    const std::pair<const char*, Bytes> files[] = {
        {"PNG iCCP", testing::withPngProfile(testing::uniformPng(kWidth, kHeight, 200, 120, 60), icc)},
        {"JPEG APP2 in one chunk", testing::withJpegProfile(testing::writeJpeg(kWidth, kHeight, 3, rgb, 100), icc)},
        {"JPEG APP2 in chunks of 100 bytes", testing::withJpegProfile(testing::writeJpeg(kWidth, kHeight, 3, rgb, 100), icc, 100)},
        {"WebP ICCP", testing::withWebpProfile(testing::losslessWebp(kWidth, kHeight, rgb, false), icc)},
        {"TIFF tag", testing::writeTiff(t)},
        {"HEIF colour profile", testing::heicPicture(kWidth, kHeight, rgb, icc)}};
    const std::array<int, 3> expected = p3ToSrgb(p3);
    // Makes sure the conversion is large enough to notice: 13 + 5 + 18 = 36 here. A decoder that
    // ignored the profile could not stay within 4 levels on three channels, which allows 12 in
    // all.
    ASSERT_GT(std::abs(expected[0] - p3[0]) + std::abs(expected[1] - p3[1]) + std::abs(expected[2] - p3[2]), 20);
    for (const auto& [carrier, file] : files) {
        const SourcePicture decoded = decodeSourceBytes(file);
        ASSERT_TRUE(decoded.ok()) << carrier << ": " << sourcePictureErrorMessage(decoded.error);
        EXPECT_TRUE(decoded.colourConverted) << carrier;
        const std::uint8_t* p = decoded.picture.row(kHeight / 2) + (kWidth / 2) * decoded.picture.bytesPerPixel();
        // Lossy carriers (JPEG at quality 100, HEIC at 95) move a colour by a few levels.
        EXPECT_NEAR(p[2], expected[0], 4) << carrier;
        EXPECT_NEAR(p[1], expected[1], 4) << carrier;
        EXPECT_NEAR(p[0], expected[2], 4) << carrier;
    }
}

// Primaries and a transfer curve (as HEIF's nclx box gives them, Display P3
// here) make a profile of their own; sRGB's primaries leave the picture be.
TEST(SourceColour, PrimariesAndTransferAreConvertedAsAProfile) {
    const std::array<int, 3> p3 = {200, 120, 60};
    // Builds a fresh picture for each use, since the conversion writes into the one it is given.
    const auto picture = [&] {
        Picture p = allocatePicture(8, 4, 24);
        for (int i = 0; i < 32; ++i) {
            p.pixels[i * 3] = std::uint8_t(p3[2]);
            p.pixels[i * 3 + 1] = std::uint8_t(p3[1]);
            p.pixels[i * 3 + 2] = std::uint8_t(p3[0]);
        }
        return p;
    };
    detail::ColourDescription displayP3;
    // x and y of red, green, blue and the white point, the same numbers displayP3Profile gives
    // lcms2. The last value picks the transfer curve; 13 is the sRGB curve in nclx's numbering.
    displayP3.primaries = detail::ColourDescription::Primaries{{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290}, 13};
    Picture converted = picture();
    ASSERT_TRUE(detail::convertToSrgb(converted, displayP3, {}));
    const std::array<int, 3> expected = p3ToSrgb(p3);
    EXPECT_NEAR(converted.pixels[2], expected[0], 2);
    EXPECT_NEAR(converted.pixels[1], expected[1], 2);
    EXPECT_NEAR(converted.pixels[0], expected[2], 2);

    detail::ColourDescription srgb;
    srgb.primaries = detail::ColourDescription::Primaries{{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290}, 13};
    Picture same = picture();
    EXPECT_FALSE(detail::convertToSrgb(same, srgb, {}));
    EXPECT_EQ(same.pixels[2], p3[0]);
}

// A profile that is sRGB leaves every pixel as stored.
TEST(SourceColour, AnSrgbProfileChangesNothing) {
    // Varied pixels instead of a flat colour, compared exactly, so a shift of one level in red
    // would fail the test.
    testing::TiffFixture t = tiff(37, 23, 8, false);
    t.icc = testing::srgbProfile();
    const SourcePicture decoded = decodeSourceBytes(testing::writeTiff(t));
    ASSERT_TRUE(decoded.ok());
    EXPECT_FALSE(decoded.colourConverted);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(decoded.picture.row(y)[x * 3 + 2], sampleAt(x, y)[0]) << x << ", " << y;
}

// A picture naming 100000 x 100000 pixels is refused from its header, before
// its memory is asked for, and a damaged or cut file gets its reason.
TEST(SourceBadInput, EveryReaderRefusesWithAReason) {
    Bytes hugeTiff = testing::writeTiff(tiff(37, 23, 8, false));
    {
        // The first directory's width and height (tags 256 and 257, SHORT or LONG) to 100000.
        const std::uint32_t directory = hugeTiff[4] | hugeTiff[5] << 8 | hugeTiff[6] << 16 | hugeTiff[7] << 24;
        // The directory offset sits in bytes 4 to 7 of the header. These reads take the lowest
        // byte first, which fits writeTiff's file on a little-endian machine. The directory is a
        // two-byte count followed by entries of 12 bytes.
        const int entries = hugeTiff[directory] | hugeTiff[directory + 1] << 8;
        for (int i = 0; i < entries; ++i) {
            // Entry i starts after the count: entry 1 at directory + 14. Within it come tag, type,
            // count, and at offset 8 the value.
            std::uint8_t* e = hugeTiff.data() + directory + 2 + i * 12;
            const int tag = e[0] | e[1] << 8;
            if (tag == 256 || tag == 257) {
                // 100000 does not fit a SHORT (at most 65535), so the type becomes LONG and the
                // value takes the whole four-byte field.
                e[2] = 4;  // LONG
                e[3] = 0;
                const std::uint32_t v = 100000;
                std::memcpy(e + 8, &v, 4);
            }
        }
    }
    // The three profile bytes stand for no real profile: adding them is what gives the file a VP8X
    // header with a canvas size to overwrite.
    Bytes hugeWebp = testing::withWebpProfile(testing::losslessWebp(37, 23, samples(37, 23, 3), false), {1, 2, 3});
    {
        // VP8X: the canvas's width and height less one, 24 bits each, at offsets 24 and 27.
        const std::uint32_t v = 100000 - 1;
        // 99999 is 0x01869F, written lowest byte first as 9F 86 01.
        for (const int at : {24, 27}) {
            hugeWebp[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v);
            hugeWebp[static_cast<std::size_t>(at) + 1] = static_cast<std::uint8_t>(v >> 8);
            hugeWebp[static_cast<std::size_t>(at) + 2] = static_cast<std::uint8_t>(v >> 16);
        }
    }
    const Bytes webp = testing::losslessWebp(37, 23, samples(37, 23, 3), false);
    const Bytes tif = testing::writeTiff(tiff(37, 23, 8, false));
    const Bytes heic = testing::heicPicture(48, 32, blockSamples());
    const auto cut = [](const Bytes& b, std::size_t keep) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(keep)); };
    struct Row {
        const char* name;
        Bytes file;
        // More than one reason is listed where the damage may be met as either; a row passes when
        // the decoder gives one of them.
        std::vector<PictureError> allowed;
    };
    // A TIFF header is eight bytes, so keeping six cuts its directory offset in two.
    const Row rows[] = {
        {"TIFF of 100000 x 100000", hugeTiff, {PictureError::TooLarge}},
        // The canvas cannot disagree with the picture's own header (at most 16383 x 16383).
        {"WebP of 100000 x 100000", hugeWebp, {PictureError::TooLarge, PictureError::Corrupt}},
        {"WebP cut short", cut(webp, webp.size() / 2), {PictureError::Truncated}},
        {"TIFF cut in its pixels", cut(tif, tif.size() - 300), {PictureError::Truncated}},
        {"TIFF cut in its header", cut(tif, 6), {PictureError::Truncated, PictureError::Corrupt}},
        {"HEIC cut short", cut(heic, heic.size() / 2), {PictureError::Truncated, PictureError::Corrupt}},
        {"not a picture", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, {PictureError::UnknownFormat}},
    };
    for (const Row& row : rows) {
        const SourcePicture decoded = decodeSourceBytes(row.file);
        EXPECT_TRUE(std::find(row.allowed.begin(), row.allowed.end(), decoded.error) != row.allowed.end())
            << row.name << ": " << sourcePictureErrorMessage(decoded.error);
        // A refused file must not leave a partly decoded picture behind.
        EXPECT_TRUE(decoded.picture.empty()) << row.name;
    }
}

TEST(SourceFiles, AFileIsReadAndAMissingOneNamed) {
    testing::TemporaryFolder folder;
    testing::writeBytes(folder / "a.webp", testing::losslessWebp(37, 23, samples(37, 23, 3), false));
    const SourcePicture decoded = decodeSourcePicture(folder / "a.webp");
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.format, SourceFormat::Webp);
    EXPECT_EQ(decodeSourcePicture(folder / "none.webp").error, PictureError::Missing);
    // The folder itself exists but is no file, so it must be told apart from a missing path.
    EXPECT_EQ(decodeSourcePicture(folder.path()).error, PictureError::Unreadable);
}

}  // namespace
}  // namespace pivora
