#pragma once
// The ANSI code page of the user's locale, chosen as a Windows desktop would
// choose it for that language, and conversion from it to UTF-8.
#include <string>
#include <string_view>

namespace pivora {

inline constexpr int kDefaultAnsiCodePage = 1252;

// The code page for a locale name in either form ("hu_HU.UTF-8", "hu-HU",
// "sr_RS@latin", "sr-Latn-RS"): 1250 for hu, 1251 for ru, 932 for ja, 1252
// for everything not listed, "C" and the empty text included.
int ansiCodePageForLocale(std::string_view localeName);

// ansiCodePageForLocale of the user's locale (LC_ALL, LC_MESSAGES, LANG).
int userAnsiCodePage();

// Converts text in the code page to UTF-8. The conversion stops at the first
// zero byte. A byte or byte pair the code page does not define becomes U+FFFD,
// and so does every byte above 127 when the code page is not known here.
std::string ansiToUtf8(std::string_view bytes, int codePage);

}  // namespace pivora
