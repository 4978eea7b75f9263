// Access letters chosen from menu texts.
#include "platform/access_letters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"

namespace pivora {
namespace {

// Each text as a menu shows it, access letter marked.
std::vector<std::string> marked(std::vector<std::u16string_view> texts) {
    const std::vector<int> letters = chooseAccessLetters(texts);
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < texts.size(); ++i) shown.push_back(utf16ToUtf8(markAccessLetter(texts[i], letters[i])));
    return shown;
}

TEST(AccessLetters, EachTextTakesTheFirstFreeLetterOfAWordElseOfItselfElseNone) {
    struct Case {
        std::vector<std::u16string_view> texts;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {{u"File", u"Edit", u"Languages", u"Help"}, {"&File", "&Edit", "&Languages", "&Help"}},
        // A later word's first letter before any inner letter; case does not count.
        {{u"Save", u"save as", u"Settings"}, {"&Save", "save &as", "S&ettings"}},
        {{u"Open…", u"Open recent"}, {"&Open…", "Open &recent"}},
        // Letters outside ASCII fold too: Ü and ü, Ő and ő are one letter each.
        {{u"Über", u"übersetzen", u"Ő", u"ő"}, {"&Über", "ü&bersetzen", "&Ő", "ő"}},
        {{u"A", u"a", u""}, {"&A", "a", ""}},
        // "&" is shown as itself; digits count as letters.
        {{u"Drag & drop", u"2 & 3"}, {"&Drag && drop", "&2 && 3"}},
        {{u"- … -", u"(x)"}, {"- … -", "(&x)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(marked(c.texts), c.shown);
}

TEST(AccessLetters, BothCasesOfALetterShareOneKey) {
    const std::u16string_view pairs[] = {u"Aa", u"Zz", u"Ää", u"Þþ", u"Āā", u"Őő", u"Űű", u"Ĺĺ", u"Žž", u"Ÿÿ", u"Łł"};
    for (const std::u16string_view p : pairs) {
        EXPECT_EQ(accessLetterKey(p[0]), p[1]) << utf16ToUtf8(p);
        EXPECT_EQ(accessLetterKey(p[1]), p[1]) << utf16ToUtf8(p);
    }
    for (const char16_t none : {u' ', u'&', u'-', u'…', u'×', u'÷', u'\t'}) EXPECT_EQ(accessLetterKey(none), 0);
}

}  // namespace
}  // namespace pivora
