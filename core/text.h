#pragma once
// UTF-8 and UTF-16 conversion. Texts are UTF-16 in memory; files and the
// command line speak UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace pivora {

// Invalid or truncated sequences become U+FFFD; nothing is dropped silently.
std::u16string utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);

// The length of the longest beginning of `text` that has at most `maxUnits`
// UTF-16 units and does not end between the two halves of a surrogate pair.
// Every text cut to a field is cut by this rule, so a character is kept
// whole or dropped whole.
std::size_t wholeCharacterLength(std::u16string_view text, std::size_t maxUnits);
// `text` cut by that rule.
std::u16string_view cutToWholeCharacters(std::u16string_view text, std::size_t maxUnits);

// A UTF-8 text for a terminal: control characters (U+0000 to U+001F, U+007F
// and U+0080 to U+009F, from which escape sequences are made) are shown as
// \x1b or \u009b; everything else stays as it is.
std::string escapeControlCharacters(std::string_view utf8);

// ASCII-only helpers for the texts the program itself names.
std::u16string asciiToUtf16(std::string_view ascii);
bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

}  // namespace pivora
