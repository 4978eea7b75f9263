#pragma once
// The user's locale as the environment names it, and the same name in the
// form a Windows desktop gives its user's default locale ("hu-HU").
#include <string>
#include <string_view>

namespace pivora {

// The first non-empty of LC_ALL, LC_MESSAGES and LANG ("hu_HU.UTF-8"), or the
// empty text.
std::string userLocaleEnvironment();

// "hu_HU.UTF-8" gives "hu-HU", "sr_RS@latin" gives "sr-Latn-RS",
// "de_DE@euro" gives "de-DE"; "C", "POSIX" (with any code set) and the empty
// text give the empty text.
std::string windowsLocaleName(std::string_view posixLocale);

// windowsLocaleName of the user's locale.
std::string userDefaultLocaleName();

}  // namespace pivora
