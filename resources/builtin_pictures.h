#pragma once
// The program's built-in pictures and its icon, as PNG files carried in its own data.

#include <cstdint>
#include <span>

namespace pivora {

// The logo of the About box and the nine pictures of the menu entries and toolbar buttons.
enum class BuiltinPicture { Logo, New, Build, Quit, Properties, Add, Delete, Help, About, Web };
constexpr int kBuiltinPictureCount = 10;
static_assert(kBuiltinPictureCount == static_cast<int>(BuiltinPicture::Web) + 1);

// Side in pixels of each built-in picture: the logo is 128 x 128, the command pictures 32 x 32.
constexpr int builtinPictureSide(BuiltinPicture picture) {
  return picture == BuiltinPicture::Logo ? 128 : 32;
}

// The picture's PNG file: 8-bit RGBA. Empty for a value outside the enumeration.
std::span<const std::uint8_t> builtinPicturePng(BuiltinPicture picture);

// The SVG drawing a command picture was rendered from (UTF-8 text), to draw
// it at another size; empty for the logo and a value outside the enumeration.
std::span<const std::uint8_t> builtinPictureDrawing(BuiltinPicture picture);

// The program's icon, size x size pixels, 8-bit RGBA PNG, for size 16, 32, 48, 64, 128 or 256;
// empty for any other size.
std::span<const std::uint8_t> programIconPng(int size);

// The sizes programIconPng has, smallest first.
constexpr int kProgramIconSizes[] = {16, 32, 48, 64, 128, 256};

}  // namespace pivora
