// Cutting texts to a field at a character boundary, and texts made safe for
// a terminal.
#include "core/text.h"

#include <gtest/gtest.h>

namespace pivora {
namespace {

// Runs two tables of cases, one for cutting UTF-16 text to a limit in units and one for escaping
// control characters in UTF-8 text; each row is independent and names itself when it fails.
TEST(WholeCharacterLength, NeverPartsASurrogatePair) {
    // U+1F600 is D83D DE00.
    const std::u16string pairAt3 = u"abc\U0001F600d";
    struct Case {
        const char* name;
        std::u16string text;
        std::size_t maxUnits;
        // Expected units kept, at most maxUnits: with the pair at units 3 and 4, a limit of 4
        // would end on D83D, so 3 are kept.
        std::size_t length;
    };
    const Case cases[] = {
        {"shorter_than_the_limit", u"abc", 5, 3},
        {"exactly_the_limit", u"abcde", 5, 5},
        {"longer", u"abcdefg", 5, 5},
        {"limit_zero", u"abc", 0, 0},
        {"empty", u"", 4, 0},
        {"cut_before_the_pair", pairAt3, 3, 3},
        {"cut_inside_the_pair", pairAt3, 4, 3},
        {"cut_after_the_pair", pairAt3, 5, 5},
        {"pair_at_the_start_cut_inside", u"\U0001F600", 1, 0},
        {"whole_text_ends_in_the_pair", u"ab\U0001F600", 4, 4},
        // A lone half is a unit like any other: only a real pair is kept whole.
        {"lone_first_half_before_a_letter", std::u16string(u"ab") + char16_t{0xD83D} + u"c", 3, 3},
        {"lone_second_half", std::u16string(u"ab") + char16_t{0xDE00} + u"c", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wholeCharacterLength(c.text, c.maxUnits), c.length);
        // The cut must be exactly the prefix that wholeCharacterLength measures, so both functions
        // are held to one expected length.
        EXPECT_EQ(cutToWholeCharacters(c.text, c.maxUnits), std::u16string_view(c.text).substr(0, c.length));
    }
}

TEST(EscapeControlCharacters, ShowsThemAsEscapes) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "Holiday 2024", "Holiday 2024"},
        {"escape_sequence", "\x1b[2J\x1b[HTitle", "\\x1b[2J\\x1b[HTitle"},
        {"line_ends_and_tab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
        {"zero_and_delete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"c1_control_sequence_introducer", "a\xC2\x9B" "2J", "a\\u009b2J"},
        {"c1_range_ends", "\xC2\x80\xC2\x9F", "\\u0080\\u009f"},
        {"letters_beyond_ascii_stay", "\xC2\xA0\xC3\xA9\xF0\x9F\x98\x80", "\xC2\xA0\xC3\xA9\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeControlCharacters(c.text), c.shown) << c.name;
}

}  // namespace
}  // namespace pivora
