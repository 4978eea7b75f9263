/*
 * Tests how languages are gathered into a catalogue, listed in a menu and settled as the current
 * one. Some cases fill a LanguageCatalogue by hand through entry(); others write small files into
 * a TemporaryFolder and let loadCatalogue() fill it, then look entries up with find() or read
 * their order through menuNames(). Where the catalogue passes over a file, loadLanguage() is tried
 * on the same folder to show that both agree. The last two tests cover the language id, first
 * settled against the catalogue and then derived from a locale name.
 */
#include "localization/language_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "localization/language_loading.h"
#include "platform/locale.h"
#include "preferences/preference_document.h"
#include "tests/localization/language_fixtures.h"

namespace pivora {
namespace {

using test::TemporaryFolder;
using test::writeLanguageFile;

// Copies the names out, so the result can be compared as a plain list and does not depend on the
// catalogue's pointers.
std::vector<std::u16string> menuNames(const LanguageCatalogue& catalogue) {
    std::vector<std::u16string> names;
    for (const LanguageInfo* info : catalogue.inMenuOrder()) names.push_back(info->name);
    return names;
}

// The menu runs by ascending bucket number, here 112, 119, 472, which is neither alphabetical nor
// the order of addition.
TEST(LanguageCatalogue, MenuOrderFollowsTheBucketsWhateverTheOrderOfAddition) {
    EXPECT_EQ(LanguageCatalogue::bucketOf(u"English"), 112u);
    EXPECT_EQ(LanguageCatalogue::bucketOf(u"Magyar"), 119u);
    EXPECT_EQ(LanguageCatalogue::bucketOf(u"Deutsch"), 472u);
    // The names must start in sorted order: next_permutation() returns false once it wraps round
    // to that order, so any other start would skip some of the six permutations.
    std::array<std::u16string, 3> names{u"Deutsch", u"English", u"Magyar"};
    do {
        LanguageCatalogue catalogue;
        // The name field is set by hand because menuNames() reads that field, not the key given to
        // entry().
        for (const auto& name : names) catalogue.entry(name).name = name;
        EXPECT_EQ(menuNames(catalogue), (std::vector<std::u16string>{u"English", u"Magyar", u"Deutsch"}));
    } while (std::next_permutation(names.begin(), names.end()));
}

TEST(LanguageCatalogue, WithinABucketTheNewestComesFirst) {
    // Two two-letter names that share a bucket, found the way the hash finds them.
    std::u16string first, second;
    // The first name tried is "AA", and the search looks for the next pair in its bucket. The
    // break leaves only the inner loop, so the outer condition also has to watch for second being
    // filled.
    for (char16_t a = u'A'; a <= u'z' && second.empty(); ++a) {
        for (char16_t b = u'A'; b <= u'z'; ++b) {
            const std::u16string name{a, b};
            if (first.empty()) {
                first = name;
            } else if (LanguageCatalogue::bucketOf(name) == LanguageCatalogue::bucketOf(first)) {
                second = name;
                break;
            }
        }
    }
    // Without a colliding pair the rest would test an empty name, so the test stops here.
    ASSERT_FALSE(second.empty());
    LanguageCatalogue catalogue;
    catalogue.entry(first).name = first;
    catalogue.entry(second).name = second;
    catalogue.entry(first).id = u"again";  // an existing name keeps its place
    EXPECT_EQ(menuNames(catalogue), (std::vector<std::u16string>{second, first}));
    EXPECT_EQ(catalogue.size(), 2u);
}

TEST(LanguageCatalogue, NamesMatchExactly) {
    LanguageCatalogue catalogue;
    catalogue.entry(u"English").id = u"en_GB";
    // Merely asking entry() for an unknown name adds it, hence the size of 2 below. find() adds
    // nothing and returns null for a name that is not there.
    EXPECT_EQ(catalogue.entry(u"english").id, u"");  // another name: a new, empty entry
    EXPECT_EQ(catalogue.size(), 2u);
    ASSERT_NE(catalogue.find(u"English"), nullptr);
    EXPECT_EQ(catalogue.find(u"ENGLISH"), nullptr);
}

TEST(LanguageCatalogue, FileNameWithoutExtension) {
    struct Case {
        std::u16string_view path, id;
    };
    // The results fit a scan from the end of the path: the first dot met ends the id, so
    // "c.d.language" keeps "c.d", and a separator met before a dot means there is no extension, as
    // in "dir.x/plain". Both slash and backslash separate folders.
    const Case cases[] = {
        {u"en_GB.language", u"en_GB"},
        {u"/opt/p/Pivora Builder.languages/hu_HU.language", u"hu_HU"},
        {u"a\\b/c.d.language", u"c.d"},
        {u"HU_HU.LANGUAGE", u"HU_HU"},
        {u".language", u".language"},          // the dot is the name's first character
        {u"name.", u"name."},                  // the dot is the last character
        {u"en GB.language", u"en GB"},
        {u"en_GB.lang uage", u"en_GB.lang uage"},  // a space before any dot stops the scan
        {u"plain", u"plain"},
        {u"dir.x/plain", u"plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(fileNameWithoutExtension(c.path), c.id) << utf16ToUtf8(c.path);
}

TEST(LanguageCatalogue, FromAFolder) {
    TemporaryFolder program;
    const auto folder = program / "Pivora Builder.languages";
    writeLanguageFile(folder, "en_GB.language", "English", "tLangFileAUTHOR = Team\r\ntLangFileLANGID = 0x0809\r\n");
    // Written byte by byte because the fixture has fixed spellings, while this file needs the
    // group header in small letters and the key in capitals. Both are still recognised.
    test::writeBytes(folder / "HU_HU.LANGUAGE",
                     std::string(test::kBom) + "[language file]\r\nTLANGFILENAME = Magyar\r\n");
    writeLanguageFile(folder, "twin-a.language", "Twin");
    writeLanguageFile(folder, "twin-b.language", "Twin");
    // A descriptor group without a name still makes an entry, filed under the empty name.
    test::writeBytes(folder / "nameless.language", "[LANGUAGE FILE]\r\ntLangFileVERSION = 2\r\n");
    writeLanguageFile(folder, "readme.txt", "Not a language");
    // A folder bearing the extension must not be taken for a language file.
    std::filesystem::create_directories(folder / "folder.language");

    LanguageCatalogue catalogue;
    ASSERT_TRUE(loadCatalogue(program.text("Pivora Builder.languages"), catalogue));
    // The four are English, Magyar, Twin and the nameless one. The two twins share an entry, and
    // readme.txt and the folder do not count.
    EXPECT_EQ(catalogue.size(), 4u);
    const LanguageInfo* english = catalogue.find(u"English");
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->id, u"en_GB");
    EXPECT_EQ(english->version, u"1.0");
    EXPECT_EQ(english->author, u"Team");
    EXPECT_EQ(english->languageId, u"0x0809");
    ASSERT_NE(catalogue.find(u"Magyar"), nullptr);
    EXPECT_EQ(catalogue.find(u"Magyar")->id, u"HU_HU");  // found despite the capitals, id without them
    ASSERT_NE(catalogue.find(u"Twin"), nullptr);          // one entry; the file read last fills it
    EXPECT_EQ(catalogue.find(u"Twin")->id, u"twin-b");
    ASSERT_NE(catalogue.find(u""), nullptr);
    EXPECT_EQ(catalogue.find(u"")->id, u"nameless");
    EXPECT_EQ(catalogue.find(u"")->version, u"2");
}

// A language file larger than any real one is left out by its size before
// anything of it is read, reported with its path and why; loading it fails
// as for a file that cannot be read.
TEST(LanguageCatalogue, AFileTooLargeForALanguageIsLeftOut) {
    // The first size is one byte over the limit. The second is 3 GiB, or 3221225472 bytes, more
    // than a signed 32-bit number holds; the 64-bit type on the 3 keeps the shift itself from
    // overflowing.
    for (const std::uint64_t size : {kMaxPreferenceFileSize + 1, std::uint64_t{3} << 30}) {
        SCOPED_TRACE(size);
        TemporaryFolder program;
        const auto folder = program / "Pivora Builder.languages";
        writeLanguageFile(folder, "en_GB.language", "English");
        writeLanguageFile(folder, "xx_XX.language", "Huge");
        // Growing the file keeps its valid beginning, so a loader that ignored the size would find
        // the name "Huge" there.
        std::filesystem::resize_file(folder / "xx_XX.language", size);  // sparse
        // This name sorts after the large file's, to show that one file left out does not end the
        // loading.
        writeLanguageFile(folder, "zz_ZZ.language", "Last");

        LanguageCatalogue catalogue;
        CatalogueReport report;
        ASSERT_TRUE(loadCatalogue(program.text("Pivora Builder.languages"), catalogue, &report));
        EXPECT_EQ(catalogue.size(), 2u);
        EXPECT_EQ(catalogue.find(u"Huge"), nullptr);
        EXPECT_NE(catalogue.find(u"Last"), nullptr);
        // An assertion that stops the test, since the lines below index the first element.
        ASSERT_EQ(report.leftOut.size(), 1u);
        EXPECT_EQ(report.leftOut[0].path, program.text("Pivora Builder.languages/xx_XX.language"));
        EXPECT_NE(report.leftOut[0].reason.find("larger than 16 MiB"), std::string::npos) << report.leftOut[0].reason;

        StringTable table;
        EXPECT_FALSE(loadLanguage(program.text("Pivora Builder.languages"), u"xx_XX", table));
        EXPECT_EQ(table.size(), 0u);
    }
}

// A language file of UTF-16 text is not recognised: the desktop program's
// catalogue passes over it without a word (no nameless language), and loading
// it leaves the texts as they were.
TEST(LanguageCatalogue, AUtf16FileIsNeitherCataloguedNorLoaded) {
    for (const std::string_view mark : {std::string_view("\xFF\xFE"), std::string_view("\xFE\xFF")}) {
        TemporaryFolder program;
        const auto folder = program / "Pivora Builder.languages";
        writeLanguageFile(folder, "en_GB.language", "English");
        std::string utf16(mark);
        // Each ASCII character becomes two bytes in the order the mark announces: "[" is 5B 00
        // after FF FE and 00 5B after FE FF.
        for (const char c : std::string_view("[LANGUAGE FILE]\r\ntLangFileNAME = Zweite\r\n[MENU]\r\ntMenuFILE = D\r\n"))
            utf16 += mark[0] == '\xFF' ? std::string{c, '\0'} : std::string{'\0', c};
        test::writeBytes(folder / "xx_XX.language", utf16);

        LanguageCatalogue catalogue;
        ASSERT_TRUE(loadCatalogue(program.text("Pivora Builder.languages"), catalogue));
        // The whole list is compared, so a nameless entry made from the UTF-16 file would show up
        // as well.
        EXPECT_EQ(menuNames(catalogue), std::vector<std::u16string>{u"English"});
        StringTable table;
        // The file gives this same key the value "D", so a load that took anything from it would
        // replace "File".
        table.set(u"tMenuFILE", u"File");
        EXPECT_FALSE(loadLanguage(program.text("Pivora Builder.languages"), u"xx_XX", table));
        EXPECT_EQ(table.lookup(u"tMenuFILE"), u"File");
        EXPECT_EQ(table.size(), 1u);
    }
}

// The same path is tried in three states: missing, a zero-length file, and a file whose content is
// no archive. Each load must fail, and none may leave an entry behind.
TEST(LanguageCatalogue, NothingToReadAtThePath) {
    TemporaryFolder program;
    LanguageCatalogue catalogue;
    EXPECT_FALSE(loadCatalogue(program.text("Pivora Builder.languages"), catalogue));
    test::writeBytes(program / "Pivora Builder.languages", "");
    EXPECT_FALSE(loadCatalogue(program.text("Pivora Builder.languages"), catalogue));
    test::writeBytes(program / "Pivora Builder.languages", "3zlp not an archive");
    EXPECT_FALSE(loadCatalogue(program.text("Pivora Builder.languages"), catalogue));
    EXPECT_TRUE(catalogue.empty());
}

TEST(LanguageCatalogue, MenuEntriesAndTheCheckMark) {
    LanguageCatalogue catalogue;
    for (auto [name, id] : {std::pair{u"Deutsch", u"de_DE"}, {u"English", u"en_GB"}, {u"Magyar", u"hu_HU"}}) {
        LanguageInfo& info = catalogue.entry(name);
        info.name = name;
        info.id = id;
    }
    LocalizationState state;
    state.currentLanguageId = u"hu_HU";
    // Menu ids count up from the given 10 in menu order, not in order of addition: English gets
    // 10, Magyar 11 and Deutsch 12.
    const auto menu = buildLanguagesMenuEntries(catalogue, state, 10);
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].menuId, 10);
    EXPECT_EQ(menu[0].text, u"English");
    EXPECT_EQ(menu[1].menuId, 11);
    EXPECT_EQ(menu[1].id, u"hu_HU");
    EXPECT_TRUE(menu[1].checked);
    EXPECT_FALSE(menu[0].checked || menu[2].checked);

    LocalizationState other;
    other.currentLanguageId = u"fr_FR";
    // A current language that is not in the catalogue leaves the menu without a check mark.
    for (const auto& entry : buildLanguagesMenuEntries(catalogue, other, 10)) EXPECT_FALSE(entry.checked);
}

TEST(LanguageCatalogue, EnsureKnownLanguage) {
    LanguageCatalogue catalogue;
    catalogue.entry(u"Magyar").id = u"hu_HU";
    struct Case {
        std::u16string_view current, settled;
    };
    // An id that no entry carries is replaced by en_GB, whether or not en_GB itself is in the
    // catalogue.
    const Case cases[] = {
        {u"hu_HU", u"hu_HU"},
        {u"HU_HU", u"en_GB"},   // ids match exactly
        {u"hu_HU ", u"en_GB"},  // a trailing space from the preferences file
        {u"de_DE", u"en_GB"},
        {u"en_GB", u"en_GB"},   // kept although not catalogued
        {u"", u"en_GB"},
    };
    for (const Case& c : cases) {
        LocalizationState state;
        state.currentLanguageId = c.current;
        ensureKnownLanguage(catalogue, state);
        EXPECT_EQ(state.currentLanguageId, c.settled) << utf16ToUtf8(c.current);
    }
    LocalizationState state;
    state.currentLanguageId = u"hu_HU";
    // With an empty catalogue even hu_HU, accepted above, gives way to en_GB.
    ensureKnownLanguage(LanguageCatalogue{}, state);
    EXPECT_EQ(state.currentLanguageId, u"en_GB");
}

TEST(DefaultLanguage, FromTheLocale) {
    struct Case {
        const char* posix;
        std::u16string_view id;
    };
    // The id is made in two steps: "sr_RS@latin" first becomes "sr-Latn-RS", then "sr_Latn_RS".
    // The encoding and "@euro" are dropped, and names that stand for no language give an empty id.
    const Case cases[] = {
        {"hu_HU.UTF-8", u"hu_HU"},   {"sr_RS@latin", u"sr_Latn_RS"}, {"sr_RS.UTF-8@latin", u"sr_Latn_RS"},
        {"de_DE@euro", u"de_DE"},    {"en_US", u"en_US"},            {"pt", u"pt"},
        {"C", u""},                  {"POSIX", u""},                 {"C.UTF-8", u""},
        {"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(languageIdFromLocaleName(windowsLocaleName(c.posix)), c.id) << c.posix;
    }
    EXPECT_EQ(windowsLocaleName("sr_RS@latin"), "sr-Latn-RS");
    EXPECT_EQ(languageIdFromLocaleName("sr-Latn-RS"), u"sr_Latn_RS");
}

}  // namespace
}  // namespace pivora
