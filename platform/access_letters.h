#pragma once
// Access letters for the entries of a menu (or the titles of a menu bar): the
// underlined letter that, typed while the menu is open (with Alt on the bar),
// chooses the entry. They are chosen from the texts themselves, in the
// current language, so translators write plain texts.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pivora {

// The index of each text's access letter, -1 for a text without one. In the
// texts' order, each takes the first letter that starts one of its words and
// that no earlier text took (letters of either case count as one), else the
// first such letter anywhere in it, else none. Letters are those of the
// Latin alphabets and the digits.
std::vector<int> chooseAccessLetters(std::span<const std::u16string_view> texts);

// The letter in the form that both its cases share (small), or 0 when it is
// no letter.
char16_t accessLetterKey(char16_t letter);

// The text as a menu shows it: "&" doubled, and "&" before the letter at
// `index` (none for -1).
std::u16string markAccessLetter(std::u16string_view text, int index);

}  // namespace pivora
