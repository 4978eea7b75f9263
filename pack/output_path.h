#pragma once
// The name a pack file is saved under: ".tovi" is appended unless the chosen
// file name already ends in exactly that extension (letter case counts).
#include <filesystem>
#include <string>
#include <string_view>

namespace pivora {

// The text after the last dot of the path's file name (the part after its
// last "/" or "\"), or nothing: a dot that begins the file name, or that is
// followed by a space, gives no extension.
std::u16string_view fileNameExtension(std::u16string_view path);

std::u16string withPackExtension(std::u16string_view path);
std::filesystem::path pathWithPackExtension(const std::filesystem::path& path);

}  // namespace pivora
