#pragma once
// UTF-8 and UTF-16 conversion. Texts are UTF-16 in memory; files and the
// command line speak UTF-8.
#include <string>
#include <string_view>

namespace pivora {

// Invalid or truncated sequences become U+FFFD; nothing is dropped silently.
std::u16string utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);

// ASCII-only helpers for the texts the program itself names.
std::u16string asciiToUtf16(std::string_view ascii);
bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

}  // namespace pivora
