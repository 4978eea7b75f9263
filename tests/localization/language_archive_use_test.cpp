// The catalogue and the texts read from a language archive in place of the
// languages folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "localization/language_archive.h"
#include "localization/language_archive_writer.h"
#include "localization/language_catalogue.h"
#include "localization/language_loading.h"
#include "tests/archive/archive_fixtures.h"
#include "tests/localization/language_fixtures.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;
using test::languageFile;

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

struct Fixture {
    std::string fileName;
    std::string content;
};

// Long enough that small blocks split every file.
const std::string kMenu = "[MENU]\r\ntMenuNEW = New pack\r\ntMenuOPENWEB = Visit \r\ntMenuQUIT = Quit\r\n"
                          "[MORE]\r\ntMenuNEW = New pack, later\r\n";

const std::vector<Fixture> kLanguages{
    {"en_GB.language", languageFile("English", "tLangFileAUTHOR = Team\r\n" + kMenu)},
    {"hu_HU.language", languageFile("Magyar", "[MENU]\r\ntMenuNEW = \xC3\x9Aj csomag\r\n")},
    {"de_DE.language", languageFile("Deutsch", "[MENU]\r\ntMenuNEW = Neues Paket\r\n")},
};

std::vector<std::u16string> describe(const LanguageCatalogue& catalogue) {
    std::vector<std::u16string> lines;
    for (const LanguageInfo* i : catalogue.inMenuOrder()) {
        lines.push_back(i->name + u"|" + i->id + u"|" + i->version + u"|" + i->author);
    }
    return lines;
}

class ArchiveInPlaceOfTheFolder : public ::testing::TestWithParam<std::uint64_t> {
protected:
    test::TemporaryFolder root;
    fs::path folder = root / "folder" / "Pivora Builder.languages";
    fs::path archive = root / "archive" / "Pivora Builder.languages";
    std::u16string folderPath = utf8ToUtf16(folder.string());
    std::u16string archivePath = utf8ToUtf16(archive.string());
};

TEST_P(ArchiveInPlaceOfTheFolder, GivesTheSameCatalogueAndTexts) {
    std::vector<ArchiveEntryContent> entries;
    for (const Fixture& f : kLanguages) {
        fs::create_directories(folder);
        test::writeBytes(folder / f.fileName, f.content);
        entries.push_back({utf8ToUtf16(f.fileName), bytesOf(f.content)});
    }
    // Entries the folder's pattern would find but the archive's rule leaves out.
    entries.push_back({u"EN_US.LANGUAGE", bytesOf(languageFile("Capitals"))});
    entries.push_back({u"sub/xx_XX.language", bytesOf(languageFile("In a folder"))});
    entries.push_back({u"sub\\yy_YY.language", bytesOf(languageFile("Backslash"))});
    entries.push_back({u"notes.txt", bytesOf(languageFile("Text"))});
    fs::create_directories(archive.parent_path());
    ASSERT_EQ(writeLanguageArchive(archive, entries, GetParam()), ArchiveWriteError::None);

    LanguageCatalogue fromFolder, fromArchive;
    ASSERT_TRUE(loadCatalogue(folderPath, fromFolder));
    ASSERT_TRUE(loadCatalogue(archivePath, fromArchive));
    EXPECT_EQ(describe(fromArchive), describe(fromFolder));
    EXPECT_EQ(describe(fromArchive), (std::vector<std::u16string>{u"English|en_GB|1.0|Team", u"Magyar|hu_HU|1.0|",
                                                                  u"Deutsch|de_DE|1.0|"}));

    for (const char16_t* id : {u"en_GB", u"hu_HU", u"de_DE"}) {
        StringTable a, b;
        ASSERT_TRUE(loadLanguage(folderPath, id, a));
        ASSERT_TRUE(loadLanguage(archivePath, id, b));
        EXPECT_EQ(a.size(), b.size());
        for (std::u16string_view key : {u"tLangFileNAME", u"tMenuNEW", u"tMenuOPENWEB", u"tMenuQUIT"}) {
            EXPECT_EQ(a.lookup(key), b.lookup(key)) << utf16ToUtf8(key);
        }
    }
    StringTable english;
    ASSERT_TRUE(loadLanguage(archivePath, u"en_GB", english));
    EXPECT_EQ(english.lookup(u"tMenuNEW"), u"New pack, later");
    EXPECT_EQ(english.lookup(u"tMenuOPENWEB"), u"Visit ");
    StringTable none;
    EXPECT_FALSE(loadLanguage(archivePath, u"en_gb", none));  // entry names match exactly
    EXPECT_EQ(none.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, ArchiveInPlaceOfTheFolder, ::testing::Values(7, 64, kDefaultArchiveBlockSize));

TEST(LanguageArchiveUse, ADamagedEntryIsLeftOut) {
    test::TemporaryFolder root;
    const fs::path path = root / "Pivora Builder.languages";
    std::vector<ArchiveEntryContent> entries;
    for (const Fixture& f : kLanguages) entries.push_back({utf8ToUtf16(f.fileName), bytesOf(f.content + kMenu + kMenu)});
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(encodeLanguageArchive(entries, 4096, bytes), ArchiveWriteError::None);

    // Break the middle entry's packed stream signature.
    {
        test::writeBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        LanguageArchive archive;
        ASSERT_TRUE(archive.open(path));
        const auto& list = archive.entries();
        ASSERT_EQ(list.size(), 3u);
        ASSERT_FALSE(list[1].isStored());
        bytes[list[1].dataOffset] ^= 0xFF;
    }
    test::writeBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    LanguageCatalogue catalogue;
    ASSERT_TRUE(loadCatalogue(utf8ToUtf16(path.string()), catalogue));
    EXPECT_EQ(describe(catalogue), (std::vector<std::u16string>{u"English|en_GB|1.0|Team", u"Deutsch|de_DE|1.0|"}));
    StringTable table;
    EXPECT_FALSE(loadLanguage(utf8ToUtf16(path.string()), u"hu_HU", table));
    EXPECT_EQ(table.size(), 0u);
}

// Of two entries of one name, the catalogue reads the first, as extracting by
// name does: the second is never read, also when the first is damaged.
TEST(LanguageArchiveUse, OfTwoEntriesOfOneNameTheCatalogueReadsTheFirst) {
    struct Case {
        const char* name;
        test::RawEntry first;
        std::vector<std::u16string> catalogue;
    };
    const Case cases[] = {
        {"both whole", test::storedEntry("fr_FR.language", bytesOf(languageFile("Premier"))),
         {u"Premier|fr_FR|1.0|", u"English|en_GB|1.0|"}},
        {"the first damaged", test::packedEntry("fr_FR.language", 40, bytesOf("not a packed stream")),
         {u"English|en_GB|1.0|"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder root;
        const fs::path path = root / "Pivora Builder.languages";
        const auto bytes = test::rawArchive({c.first, test::storedEntry("fr_FR.language", bytesOf(languageFile("Second"))),
                                             test::storedEntry("en_GB.language", bytesOf(languageFile("English")))});
        test::writeBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        LanguageCatalogue catalogue;
        ASSERT_TRUE(loadCatalogue(utf8ToUtf16(path.string()), catalogue));
        std::vector<std::u16string> got = describe(catalogue);
        std::sort(got.begin(), got.end(), std::greater<>());
        EXPECT_EQ(got, c.catalogue);
    }
}

// Every entry of a language name is catalogued from the first entry stored
// under that name's UTF-8, the one extracting by name finds: a later entry of
// the same name reads as the first, and a name that is not valid UTF-8 reads
// the entry stored under its replacement characters, wherever that stands.
TEST(LanguageArchiveUse, EachNameReadsTheFirstEntryOfThatName) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;  // stored name, language name
        std::vector<std::u16string> catalogue;
    };
    const std::string replaced = "de_DE\xEF\xBF\xBD.language";  // "de_DE\xFF.language" as UTF-8 gives it back
    const std::vector<Case> cases{
        {"a later entry of a name",
         {{"en_GB.language", "English"}, {"hu_HU.language", "Magyar"}, {"en_GB.language", "Later"}},
         {u"English|en_GB|1.0|", u"Magyar|hu_HU|1.0|"}},
        {"letter case tells names apart",
         {{"en_GB.language", "English"}, {"EN_GB.language", "Capitals"}},
         {u"English|en_GB|1.0|", u"Capitals|EN_GB|1.0|"}},
        {"a name not valid UTF-8, its replacement stored after it",
         {{"de_DE\xFF.language", "Invalid"}, {replaced, "Replaced"}},
         {u"Replaced|de_DE\uFFFD|1.0|"}},
        {"a name not valid UTF-8 alone",
         {{"de_DE\xFF.language", "Invalid"}, {"hu_HU.language", "Magyar"}},
         {u"Magyar|hu_HU|1.0|"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TemporaryFolder root;
        const fs::path path = root / "Pivora Builder.languages";
        std::vector<test::RawEntry> entries;
        for (const auto& [name, language] : c.entries) entries.push_back(test::storedEntry(name, bytesOf(languageFile(language))));
        const auto bytes = test::rawArchive(entries);
        test::writeBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        LanguageCatalogue catalogue;
        ASSERT_TRUE(loadCatalogue(utf8ToUtf16(path.string()), catalogue));
        std::vector<std::u16string> got = describe(catalogue);
        std::vector<std::u16string> want = c.catalogue;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

// Megabytes of content in a few hundred bytes each. The catalogue decodes an
// entry only as far as its descriptor group goes, so none of this is decoded
// beyond the first piece of each entry, and the languages after it are found.
TEST(LanguageArchiveUse, TheCatalogueDecodesOnlyTheDescriptors) {
    test::TemporaryFolder root;
    const fs::path path = root / "Pivora Builder.languages";
    constexpr std::size_t kBlock = std::size_t{4} << 20;
    const std::string english = languageFile("English", "tLangFileAUTHOR = Team\r\n[MENU]\r\n");
    std::vector<test::RawEntry> entries{
        // the descriptor, then 16 MiB of further key lines
        test::packedEntry("en_GB.language", 4 * kBlock,
                          test::repeatedBlockStream(bytesOf(english + "tMenuNEW = New pack\r\n"), 'x', kBlock, 4)),
    };
    for (const char* name : {"zeros1.language", "zeros2.language", "zeros3.language"}) {
        entries.push_back(test::packedEntry(name, 6 * kBlock, test::repeatedBlockStream({}, 0, kBlock, 6)));
    }
    const std::string magyar = languageFile("Magyar");
    entries.push_back(test::storedEntry("hu_HU.language", bytesOf(magyar)));
    const auto bytes = test::rawArchive(entries);
    ASSERT_LT(bytes.size(), 4000u);
    test::writeBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    LanguageCatalogue catalogue;
    CatalogueReport report;
    ASSERT_TRUE(loadCatalogue(utf8ToUtf16(path.string()), catalogue, &report));
    // Text without a mark ends at its first zero byte: the zeros are files
    // without a name, catalogued under the empty one.
    EXPECT_EQ(describe(catalogue),
              (std::vector<std::u16string>{u"|zeros3||", u"English|en_GB|1.0|Team", u"Magyar|hu_HU|1.0|"}));
    EXPECT_TRUE(report.unread.empty());
    EXPECT_LE(report.producedBytes, 4 * 4096u + magyar.size());

    // Loading one language still decodes that entry whole.
    StringTable table;
    ASSERT_TRUE(loadLanguage(utf8ToUtf16(path.string()), u"en_GB", table));
    EXPECT_EQ(table.lookup(u"tMenuNEW"), u"New pack");
}

// Entries that hold no descriptor group must be read to their end to show it;
// one archive gives at most 64 MiB, and the entries after that are refused and
// reported, while those before keep their place in the catalogue.
TEST(LanguageArchiveUse, TheCatalogueStopsAtTheReadLimit) {
    test::TemporaryFolder root;
    const fs::path path = root / "Pivora Builder.languages";
    constexpr std::size_t kBlock = std::size_t{4} << 20;
    std::vector<test::RawEntry> entries{test::storedEntry("en_GB.language", bytesOf(languageFile("English")))};
    // Marked UTF-8 text of 24 MiB of spaces: read to the end, no group in it.
    for (const char* name : {"blank1.language", "blank2.language", "blank3.language"}) {
        entries.push_back(test::packedEntry(name, 6 * kBlock, test::repeatedBlockStream(bytesOf(test::kBom), ' ', kBlock, 6)));
    }
    entries.push_back(test::storedEntry("hu_HU.language", bytesOf(languageFile("Magyar"))));
    const auto bytes = test::rawArchive(entries);
    test::writeBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    LanguageCatalogue catalogue;
    CatalogueReport report;
    ASSERT_TRUE(loadCatalogue(utf8ToUtf16(path.string()), catalogue, &report));
    EXPECT_EQ(describe(catalogue), (std::vector<std::u16string>{u"|blank2||", u"English|en_GB|1.0|"}));
    EXPECT_EQ(report.unread, (std::vector<std::u16string>{u"blank3.language", u"hu_HU.language"}));
    EXPECT_EQ(report.producedBytes, kMaxArchiveReadBytes);
}

}  // namespace
}  // namespace pivora
