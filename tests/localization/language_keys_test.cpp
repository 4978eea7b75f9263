/*
 * Checks the table of language keys for its size, its order and keys that occur twice, then the
 * case-sensitive lookup in it and the fallback texts used when a StringTable lacks a key.
 */
#include "localization/language_keys.h"

#include <gtest/gtest.h>

#include <set>

namespace pivora {
namespace {

TEST(LanguageKeys, OneTableWithoutDuplicates) {
    const auto table = languageKeys();
    ASSERT_EQ(table.size(), kDescriptorKeyCount + kTextKeyCount);
    std::set<std::u16string_view> seen;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_TRUE(seen.insert(table[i].key).second) << "twice: " << i;
        // The descriptor keys come first and only there.
        EXPECT_EQ(table[i].area == KeyArea::LanguageFile, i < kDescriptorKeyCount) << i;
        EXPECT_EQ(table[i].key.substr(0, 1), u"t");
    }
}

// The prefix is spelled "tsb" in one key and "tSb" in the other, so neither spelling may be
// changed to match its neighbour.
TEST(LanguageKeys, LookupIsExactInLetterCase) {
    EXPECT_NE(findLanguageKey(u"tsbAUTHOR"), nullptr);
    EXPECT_EQ(findLanguageKey(u"tSbAUTHOR"), nullptr);
    EXPECT_NE(findLanguageKey(u"tSbNAME"), nullptr);
    EXPECT_EQ(findLanguageKey(u"tsbNAME"), nullptr);
}

TEST(LanguageKeys, SaveFailedFallsBackToEnglish) {
    StringTable table;
    EXPECT_FALSE(textOrFallback(table, keys::tReqSAVEFAILED).empty());
    EXPECT_EQ(textOrFallback(table, keys::tReqFINISHED), u"");
    table.set(std::u16string(keys::tReqSAVEFAILED), u"Nicht gespeichert.");
    EXPECT_EQ(textOrFallback(table, keys::tReqSAVEFAILED), u"Nicht gespeichert.");
}

}  // namespace
}  // namespace pivora
