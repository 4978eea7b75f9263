#pragma once
// The version the desktop program shows, in its window title and its About
// box: the product's fixed text, apart from the build's version number that
// `pivora --version` prints.
#include <string_view>

namespace pivora {

inline constexpr std::u16string_view kShownVersion = u"v1.0 (x86)";

}  // namespace pivora
