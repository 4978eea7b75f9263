/*
 * Hands out views of the pictures built into the program: PNG files and SVG drawings chosen by
 * picture, and the icon chosen by its size. The functions only select a span, so nothing is
 * decoded or copied here and the caller has nothing to free. A request without a match gets an
 * empty span, not an error.
 */
#include "resources/builtin_pictures.h"

// The byte arrays are generated from png/ at build time (embed_png.cmake).
namespace pivora::embedded {
// A const object at namespace scope is private to its source file unless declared extern. These
// names must match the generated definitions, or the program does not link.
extern const std::span<const std::uint8_t> logo_png;
extern const std::span<const std::uint8_t> new_png;
extern const std::span<const std::uint8_t> build_png;
extern const std::span<const std::uint8_t> quit_png;
extern const std::span<const std::uint8_t> properties_png;
extern const std::span<const std::uint8_t> add_png;
extern const std::span<const std::uint8_t> delete_png;
extern const std::span<const std::uint8_t> help_png;
extern const std::span<const std::uint8_t> about_png;
extern const std::span<const std::uint8_t> web_png;
extern const std::span<const std::uint8_t> icon_16_png;
extern const std::span<const std::uint8_t> icon_32_png;
extern const std::span<const std::uint8_t> icon_48_png;
extern const std::span<const std::uint8_t> icon_64_png;
extern const std::span<const std::uint8_t> icon_128_png;
extern const std::span<const std::uint8_t> icon_256_png;
// Drawings exist for the nine command pictures only; the logo and the icon have none.
extern const std::span<const std::uint8_t> new_svg;
extern const std::span<const std::uint8_t> build_svg;
extern const std::span<const std::uint8_t> quit_svg;
extern const std::span<const std::uint8_t> properties_svg;
extern const std::span<const std::uint8_t> add_svg;
extern const std::span<const std::uint8_t> delete_svg;
extern const std::span<const std::uint8_t> help_svg;
extern const std::span<const std::uint8_t> about_svg;
extern const std::span<const std::uint8_t> web_svg;
}  // namespace pivora::embedded

namespace pivora {

// The switch has no default, so a compiler that checks enum switches can point out a picture added
// without a case here.
std::span<const std::uint8_t> builtinPicturePng(BuiltinPicture picture) {
  using namespace embedded;
  switch (picture) {
    case BuiltinPicture::Logo: return logo_png;
    case BuiltinPicture::New: return new_png;
    case BuiltinPicture::Build: return build_png;
    case BuiltinPicture::Quit: return quit_png;
    case BuiltinPicture::Properties: return properties_png;
    case BuiltinPicture::Add: return add_png;
    case BuiltinPicture::Delete: return delete_png;
    case BuiltinPicture::Help: return help_png;
    case BuiltinPicture::About: return about_png;
    case BuiltinPicture::Web: return web_png;
  }
  // Reached only by a value outside the enumeration, such as 10 cast to it, since Web is 9.
  return {};
}

std::span<const std::uint8_t> builtinPictureDrawing(BuiltinPicture picture) {
  using namespace embedded;
  switch (picture) {
    // A caller that wants the logo has to use its PNG, so it must check for an empty span before
    // drawing.
    case BuiltinPicture::Logo: return {};
    case BuiltinPicture::New: return new_svg;
    case BuiltinPicture::Build: return build_svg;
    case BuiltinPicture::Quit: return quit_svg;
    case BuiltinPicture::Properties: return properties_svg;
    case BuiltinPicture::Add: return add_svg;
    case BuiltinPicture::Delete: return delete_svg;
    case BuiltinPicture::Help: return help_svg;
    case BuiltinPicture::About: return about_svg;
    case BuiltinPicture::Web: return web_svg;
  }
  return {};
}

// Sizes match exactly and are never rounded: 24 gives an empty span, not the icon of 32. A new
// size needs a declaration above, a case here and an entry in kProgramIconSizes.
std::span<const std::uint8_t> programIconPng(int size) {
  using namespace embedded;
  switch (size) {
    case 16: return icon_16_png;
    case 32: return icon_32_png;
    case 48: return icon_48_png;
    case 64: return icon_64_png;
    case 128: return icon_128_png;
    case 256: return icon_256_png;
    default: return {};
  }
}

}  // namespace pivora
