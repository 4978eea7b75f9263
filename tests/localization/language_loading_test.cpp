/*
 * Tests how StringTable keeps texts and how loadLanguage() fills it from a language file chosen by
 * id. The fixture gives each test its own temporary program folder and an empty table; a test
 * writes its files, loads one or more ids into the same table and looks the keys up. Successive
 * loads therefore build on each other, and a failed one must leave the table as it was.
 */
#include "localization/language_loading.h"

#include <gtest/gtest.h>

#include "tests/localization/language_fixtures.h"

namespace pivora {
namespace {

using test::TemporaryFolder;
using test::writeLanguageFile;

TEST(StringTable, KeysMatchExactlyAndLookupsNeverInsert) {
    StringTable table;
    table.set(u"tMenuNEW", u"New");
    EXPECT_EQ(table.lookup(u"tMenuNEW"), u"New");
    EXPECT_EQ(table.lookup(u"tmenunew"), u"");
    EXPECT_EQ(table.lookup(u"tMenuNEW "), u"");
    EXPECT_EQ(table.size(), 1u);
}

class LoadLanguage : public ::testing::Test {
protected:
    // Must stay the first member: folder and path are initialised from it, and members are
    // initialised in the order of their declaration.
    TemporaryFolder program;
    std::filesystem::path folder = program / "Pivora Builder.languages";
    std::u16string path = program.text("Pivora Builder.languages");
    StringTable table;
};

TEST_F(LoadLanguage, TakesEveryGroupedKeyAndTheLastOfTwins) {
    writeLanguageFile(folder, "en_GB.language", "English",
                      "[MENU]\r\ntMenuNEW = New\r\ntMenuOPENWEB = Visit \r\n"
                      "[AGAIN]\r\ntMenuNEW = New pack\r\ntmenuquit = wrong case\r\n");
    // Written directly because the fixture's files open with a group header, which would leave no
    // line above it.
    test::writeBytes(folder / "top.language", "tMenuNEW = above any header\r\n[G]\r\n");
    ASSERT_TRUE(loadLanguage(path, u"en_GB", table));
    EXPECT_EQ(table.lookup(u"tMenuNEW"), u"New pack");
    EXPECT_EQ(table.lookup(u"tMenuOPENWEB"), u"Visit ");
    EXPECT_EQ(table.lookup(u"tLangFileNAME"), u"English");  // the descriptor group is loaded too
    EXPECT_EQ(table.lookup(u"tMenuQUIT"), u"");             // "tmenuquit" is another key
    EXPECT_TRUE(loadLanguage(path, u"top", table));
    EXPECT_EQ(table.lookup(u"tMenuNEW"), u"New pack");      // keys of the top section are never loaded
}

// Loading a second language does not clear the table, so a key missing from de_DE keeps its en_GB
// text.
TEST_F(LoadLanguage, ALaterLoadOverwritesOnlyTheKeysItSupplies) {
    writeLanguageFile(folder, "en_GB.language", "English", "[M]\r\ntMenuNEW = New\r\ntMenuQUIT = Quit\r\n");
    writeLanguageFile(folder, "de_DE.language", "Deutsch", "[M]\r\ntMenuNEW = Neu\r\n");
    ASSERT_TRUE(loadLanguage(path, u"en_GB", table));
    ASSERT_TRUE(loadLanguage(path, u"de_DE", table));
    EXPECT_EQ(table.lookup(u"tMenuNEW"), u"Neu");
    EXPECT_EQ(table.lookup(u"tMenuQUIT"), u"Quit");
    EXPECT_FALSE(loadLanguage(path, u"fr_FR", table));  // no such file: the table stays
    EXPECT_EQ(table.lookup(u"tMenuNEW"), u"Neu");
}

// The folder's catalogue lists "hu_HU.LANGUAGE" as hu_HU, so loading hu_HU
// finds that file too, while the id itself is matched exactly.
TEST_F(LoadLanguage, TheExtensionMayBeInOtherLetterCase) {
    // The bytes C3 9A are the UTF-8 form of U+00DA, so the lookup below also checks the conversion
    // to UTF-16.
    writeLanguageFile(folder, "hu_HU.LANGUAGE", "Magyar", "[M]\r\ntMenuNEW = \xC3\x9Aj\r\n");
    writeLanguageFile(folder, "de_DE.Language", "Deutsch", "[M]\r\ntMenuNEW = Neu\r\n");
    writeLanguageFile(folder, "de_DE.language", "Deutsch", "[M]\r\ntMenuNEW = Neu, genau\r\n");
    ASSERT_TRUE(loadLanguage(path, u"hu_HU", table));
    EXPECT_EQ(table.lookup(u"tMenuNEW"), u"\u00DAj");
    ASSERT_TRUE(loadLanguage(path, u"de_DE", table));
    EXPECT_EQ(table.lookup(u"tMenuNEW"), u"Neu, genau");  // the exact name comes first
    EXPECT_FALSE(loadLanguage(path, u"HU_hu", table));
    // The beginning of an id is not enough to find hu_HU.
    EXPECT_FALSE(loadLanguage(path, u"hu", table));
    EXPECT_EQ(table.lookup(u"tMenuNEW"), u"Neu, genau");
}

TEST_F(LoadLanguage, NoLanguagesAtThePath) {
    EXPECT_FALSE(loadLanguage(path, u"en_GB", table));  // nothing there
    // From here on the path names a regular file instead of a folder.
    test::writeBytes(folder, "");                          // a zero-length file
    EXPECT_FALSE(loadLanguage(path, u"en_GB", table));
    test::writeBytes(folder, "not an archive");
    EXPECT_FALSE(loadLanguage(path, u"en_GB", table));
    EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace pivora
