#include "platform/access_letters.h"

namespace pivora {

char16_t accessLetterKey(char16_t c) {
    if (c >= u'0' && c <= u'9') return c;
    if (c >= u'a' && c <= u'z') return c;
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
    // Latin-1: À..Þ and à..þ, 32 apart, the multiplication and division signs aside.
    if (c == 0xD7 || c == 0xF7) return 0;
    if (c >= 0xC0 && c <= 0xDE) return static_cast<char16_t>(c + 0x20);
    if (c >= 0xDF && c <= 0xFF) return c;
    // Latin Extended-A: capital and small letters in pairs, the capital first,
    // except in Ĺ..Ň and Ź..Ž, where the capital is odd.
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x138 || c == 0x149 || c == 0x17F) return c;  // ĸ, ŉ, long s
        if (c == 0x178) return 0xFF;                            // Ÿ, whose small letter is in Latin-1
        const bool capitalOdd = (c >= 0x139 && c <= 0x148) || c >= 0x179;
        return (c % 2 == 1) == capitalOdd ? static_cast<char16_t>(c + 1) : c;
    }
    return 0;
}

namespace {

bool startsWord(std::u16string_view text, std::size_t at) {
    return at == 0 || accessLetterKey(text[at - 1]) == 0;
}

}  // namespace

std::vector<int> chooseAccessLetters(std::span<const std::u16string_view> texts) {
    std::vector<int> chosen;
    std::u16string taken;
    for (const std::u16string_view text : texts) {
        int pick = -1;
        for (const bool wordStartsOnly : {true, false}) {
            for (std::size_t i = 0; i < text.size() && pick < 0; ++i) {
                const char16_t key = accessLetterKey(text[i]);
                if (key == 0 || (wordStartsOnly && !startsWord(text, i))) continue;
                if (taken.find(key) == std::u16string::npos) pick = static_cast<int>(i);
            }
            if (pick >= 0) break;
        }
        if (pick >= 0) taken.push_back(accessLetterKey(text[static_cast<std::size_t>(pick)]));
        chosen.push_back(pick);
    }
    return chosen;
}

std::u16string markAccessLetter(std::u16string_view text, int index) {
    std::u16string marked;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<int>(i) == index) marked.push_back(u'&');
        if (text[i] == u'&') marked.push_back(u'&');
        marked.push_back(text[i]);
    }
    return marked;
}

}  // namespace pivora
