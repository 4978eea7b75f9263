// The built-in pictures and the program's icon are decoded with libpng itself, so a picture
// that was committed in the wrong form (no alpha, 16-bit, palette, wrong size) is caught here
// rather than by a blank menu entry.
#include "resources/builtin_pictures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pivora {
namespace {

// Filled by readPng straight from the header, with the row length libpng reports, so a wrong depth
// or colour type stays visible to the checks.
struct DecodedPng {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  std::vector<std::uint8_t> pixels;  // rows from the top, as stored
};

// Stands in for a file: readFromMemory copies from position onwards and moves it along.
struct MemoryReader {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // The position never passes the end, so the subtraction cannot wrap. png_error does not return:
  // it jumps back to the setjmp in readPng, and the copy below is not reached.
  if (count > reader->bytes.size() - reader->position) {
    png_error(png, "truncated");
  }
  std::memcpy(out, reader->bytes.data() + reader->position, count);
  reader->position += count;
}

// libpng reports errors by longjmp, so the objects that outlive a jump live in the caller's
// frame and are reached only through pointers.
bool readPng(png_structp png, png_infop info, MemoryReader* reader, DecodedPng* decoded,
             std::vector<png_bytep>* rows) {
  // The first pass gets 0 and goes on. An error in one of the calls below comes back here with
  // another value, and the caller then frees the structs.
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_set_read_fn(png, reader, readFromMemory);
  png_read_info(png, info);
  decoded->width = png_get_image_width(png, info);
  decoded->height = png_get_image_height(png, info);
  decoded->bitDepth = png_get_bit_depth(png, info);
  decoded->colorType = png_get_color_type(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  decoded->pixels.resize(rowBytes * decoded->height);
  for (png_uint_32 y = 0; y < decoded->height; ++y) {
    // The row pointers lead into pixels, so they are taken after the resize, which may move the
    // buffer.
    rows->push_back(decoded->pixels.data() + y * rowBytes);
  }
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return true;
}

// Decodes without any conversion, so the stored form is what the test sees.
std::optional<DecodedPng> decodePng(std::span<const std::uint8_t> bytes) {
  // The length is tested first because png_sig_cmp reads eight bytes.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    return std::nullopt;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    // Reached with png null or with png made but info not; libpng accepts a null png here.
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  MemoryReader reader{bytes};
  DecodedPng decoded;
  std::vector<png_bytep> rows;
  const bool read = readPng(png, info, &reader, &decoded, &rows);
  // Frees the structs after success and failure alike; the pixels belong to decoded and outlive
  // them.
  png_destroy_read_struct(&png, &info, nullptr);
  if (!read) {
    return std::nullopt;
  }
  return decoded;
}

// Checks the stored form, the size, and that there is something to see.
void expectRgbaPicture(std::span<const std::uint8_t> bytes, png_uint_32 side) {
  ASSERT_FALSE(bytes.empty());
  const std::optional<DecodedPng> decoded = decodePng(bytes);
  ASSERT_TRUE(decoded.has_value()) << "libpng could not decode it";
  EXPECT_EQ(decoded->width, side);
  EXPECT_EQ(decoded->height, side);
  EXPECT_EQ(decoded->bitDepth, 8);
  // Fatal, unlike the checks above, because the loop below takes each pixel as four bytes with
  // alpha last.
  ASSERT_EQ(decoded->colorType, PNG_COLOR_TYPE_RGB_ALPHA);
  // For a side of 32 this is 32 * 32 * 4 = 4096 bytes. A 16-bit picture would have 8192 and stop
  // here.
  ASSERT_EQ(decoded->pixels.size(), std::size_t{side} * side * 4);

  bool anyVisible = false;
  bool anyDifferent = false;
  const std::uint8_t* first = decoded->pixels.data();
  for (std::size_t i = 0; i < decoded->pixels.size(); i += 4) {
    // One pixel that is not fully transparent is enough, and so is one that differs from the first
    // pixel in a colour or in alpha.
    anyVisible |= decoded->pixels[i + 3] != 0;
    anyDifferent |= std::memcmp(first, &decoded->pixels[i], 4) != 0;
  }
  EXPECT_TRUE(anyVisible) << "fully transparent";
  EXPECT_TRUE(anyDifferent) << "a single flat colour";
}

std::string pictureName(BuiltinPicture picture) {
  // Indexed by the enumeration's value, so the names must stand in its order, and a new picture
  // needs a name here too.
  static const char* const names[] = {"Logo", "New",    "Build", "Quit",  "Properties",
                                      "Add",  "Delete", "Help",  "About", "Web"};
  return names[static_cast<int>(picture)];
}

class BuiltinPictureTest : public testing::TestWithParam<BuiltinPicture> {};

TEST_P(BuiltinPictureTest, DecodesAsRgbaOfItsSize) {
  const BuiltinPicture picture = GetParam();
  // The expected side is written out here rather than taken from builtinPictureSide, so that
  // function is tested as well.
  const png_uint_32 side = picture == BuiltinPicture::Logo ? 128 : 32;
  EXPECT_EQ(builtinPictureSide(picture), static_cast<int>(side));
  expectRgbaPicture(builtinPicturePng(picture), side);
}

std::vector<BuiltinPicture> allPictures() {
  std::vector<BuiltinPicture> pictures;
  // Relies on the enumeration running from 0 to kBuiltinPictureCount - 1 without gaps.
  for (int i = 0; i < kBuiltinPictureCount; ++i) {
    pictures.push_back(static_cast<BuiltinPicture>(i));
  }
  return pictures;
}

INSTANTIATE_TEST_SUITE_P(All, BuiltinPictureTest, testing::ValuesIn(allPictures()),
                         [](const testing::TestParamInfo<BuiltinPicture>& info) {
                           // GoogleTest needs a different name for each parameter, made of
                           // letters, digits and underscores.
                           return pictureName(info.param);
                         });

// A mix-up in the table (two commands showing the same picture) would pass every check above.
TEST(BuiltinPictures, EachPictureIsItsOwn) {
  std::set<std::vector<std::uint8_t>> seen;
  for (BuiltinPicture picture : allPictures()) {
    const std::span<const std::uint8_t> bytes = builtinPicturePng(picture);
    // emplace reports false when equal bytes are already in the set, so the second picture of a
    // pair is the one named.
    EXPECT_TRUE(seen.emplace(bytes.begin(), bytes.end()).second) << pictureName(picture);
  }
}

TEST(BuiltinPictures, ValueOutsideTheEnumerationGivesNothing) {
  // The two values just outside the range: one past the last picture and one before the first.
  EXPECT_TRUE(builtinPicturePng(static_cast<BuiltinPicture>(kBuiltinPictureCount)).empty());
  EXPECT_TRUE(builtinPicturePng(static_cast<BuiltinPicture>(-1)).empty());
}

class ProgramIconTest : public testing::TestWithParam<int> {};

TEST_P(ProgramIconTest, DecodesAsRgbaOfTheSizeAskedFor) {
  const int size = GetParam();
  expectRgbaPicture(programIconPng(size), static_cast<png_uint_32>(size));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgramIconTest, testing::ValuesIn(kProgramIconSizes),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Side" + std::to_string(info.param);
                         });

TEST(ProgramIcon, SizesBesideTheListedOnesGiveNothing) {
  // Zero, a negative number, and sizes between and beyond the usual icon sizes, so that a lookup
  // rounding to a near size would fail.
  for (int size : {0, -16, 1, 15, 17, 24, 31, 33, 96, 255, 257, 512}) {
    EXPECT_TRUE(programIconPng(size).empty()) << size;
  }
}

TEST(ProgramIcon, EachSizeIsItsOwnPicture) {
  std::set<std::vector<std::uint8_t>> seen;
  for (int size : kProgramIconSizes) {
    const std::span<const std::uint8_t> bytes = programIconPng(size);
    EXPECT_TRUE(seen.emplace(bytes.begin(), bytes.end()).second) << size;
  }
}

}  // namespace
}  // namespace pivora
