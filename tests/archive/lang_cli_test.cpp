// pivora lang pack | list | extract | catalogue, run in-process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "app/cli/run.h"
#include "localization/language_archive.h"
#include "tests/archive/archive_fixtures.h"
#include "tests/preferences/test_files.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::bytesOf;

struct CommandResult {
    int exitCode;
    std::string out;
    std::string err;
};

CommandResult lang(std::vector<std::string> args) {
    args.insert(args.begin(), {"pivora", "lang"});
    std::ostringstream out, err;
    auto* oldOut = std::cout.rdbuf(out.rdbuf());
    auto* oldErr = std::cerr.rdbuf(err.rdbuf());
    const int code = cli::run(args);
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    return {code, out.str(), err.str()};
}

std::string languageFile(std::string_view name) {
    return std::string(test::kBom) + "[LANGUAGE FILE]\r\ntLangFileNAME = " + std::string(name) +
           "\r\ntLangFileVERSION = 2.1\r\ntLangFileDATE = 2024-05-06\r\ntLangFileAUTHOR = Tester\r\n"
           "[MENU]\r\ntMenuFILE = File\r\ntMenuNEW = New pack\r\ntMenuQUIT = Quit\r\n";
}

class LangCommandTest : public ::testing::Test {
protected:
    std::string at(std::string_view name) const { return (folder_ / name).string(); }
    test::TemporaryFolder folder_;
};

TEST_F(LangCommandTest, ShippedLanguagesRoundTrip) {
    const char* source = std::getenv("PIVORA_SOURCE_DIR");
    if (source == nullptr) GTEST_SKIP() << "PIVORA_SOURCE_DIR is not set";
    const fs::path languages = fs::path(source) / "localization" / "languages";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(languages)) {
        if (e.path().extension() == ".language") files.push_back(e.path());
    }
    if (files.empty()) GTEST_SKIP() << "no shipped languages yet";

    const CommandResult pack = lang({"pack", languages.string(), "-o", at("shipped.languages")});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    const CommandResult list = lang({"list", at("shipped.languages")});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        EXPECT_NE(list.out.find(name), std::string::npos);
        const CommandResult extract = lang({"extract", at("shipped.languages"), name, "-o", at("out.language")});
        ASSERT_EQ(extract.exitCode, 0) << extract.err;
        EXPECT_EQ(test::fileBytes(at("out.language")), test::fileBytes(file));
    }
    EXPECT_NE(list.out.find("compressed"), std::string::npos);
    EXPECT_EQ(list.out.find("damaged"), std::string::npos);
}

TEST_F(LangCommandTest, PackTakesLanguageFilesInNameOrder) {
    const fs::path languages = folder_ / "languages";
    fs::create_directories(languages / "folder.language");  // a folder, not a file
    test::writeBytes(languages / "b.language", languageFile("Bee"));
    test::writeBytes(languages / "A.LANGUAGE", languageFile("Ay"));
    test::writeBytes(languages / "notes.txt", "not a language");
    test::writeBytes(languages / "language", "no extension");

    ASSERT_EQ(lang({"pack", languages.string(), "-o", at("one.languages"), "--block-size", "64"}).exitCode, 0);
    ASSERT_EQ(lang({"pack", languages.string(), "-o", at("two.languages"), "--block-size", "64"}).exitCode, 0);
    EXPECT_EQ(test::fileBytes(at("one.languages")), test::fileBytes(at("two.languages")));  // reproducible

    LanguageArchive archive;
    ASSERT_TRUE(archive.open(at("one.languages")));
    // An archive's catalogue takes only the lower-case extension: the file is
    // stored under the name that gives it its id there too, and pack says so.
    EXPECT_EQ(archive.entryNames(), (std::vector<std::u16string>{u"A.language", u"b.language"}));
    EXPECT_EQ(archive.extract(u"b.language"), bytesOf(languageFile("Bee")));
    EXPECT_EQ(archive.extract(u"A.language"), bytesOf(languageFile("Ay")));
}

// Every language file the folder's catalogue finds is found by the archive's
// catalogue under the same id.
TEST_F(LangCommandTest, PackStoresWhatTheArchiveCatalogueFinds) {
    const fs::path languages = folder_ / "languages";
    fs::create_directories(languages);
    test::writeBytes(languages / "de_DE.Language", languageFile("Deutsch"));
    test::writeBytes(languages / "en_GB.language", languageFile("English"));
    test::writeBytes(languages / "hu_HU.LANGUAGE", languageFile("Magyar"));
    test::writeBytes(languages / ".language", languageFile("Hidden"));
    const CommandResult pack = lang({"pack", languages.string(), "-o", at("all.languages")});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_NE(pack.out.find("hu_HU.LANGUAGE is stored as hu_HU.language, the name under which an archive's "
                            "catalogue finds it\n"),
              std::string::npos)
        << pack.out;
    EXPECT_NE(pack.out.find("de_DE.Language is stored as de_DE.language"), std::string::npos);
    EXPECT_NE(pack.out.find(".language is stored as .language.language"), std::string::npos);
    EXPECT_EQ(pack.out.find("en_GB.language is stored"), std::string::npos);
    EXPECT_EQ(lang({"catalogue", at("all.languages")}).out, lang({"catalogue", languages.string()}).out);

    // Two files that would share one entry name are refused, and nothing is written.
    test::writeBytes(languages / "en_GB.LANGUAGE", languageFile("English too"));
    const CommandResult clash = lang({"pack", languages.string(), "-o", at("clash.languages")});
    EXPECT_NE(clash.exitCode, 0);
    EXPECT_NE(clash.err.find("en_GB.language: would be stored as en_GB.language, the name another file of the folder "
                             "is stored under"),
              std::string::npos)
        << clash.err;
    EXPECT_FALSE(fs::exists(at("clash.languages")));
}

// Names and texts from files reach the terminal with their control
// characters escaped.
TEST_F(LangCommandTest, ControlCharactersAreShownEscaped) {
    test::writeFile(at("odd.languages"),
                    test::rawArchive({test::storedEntry("\x1b[2Jclear.language", bytesOf(languageFile("Bell\x07")))}));
    const CommandResult list = lang({"list", at("odd.languages")});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("\\x1b[2Jclear.language"), std::string::npos) << list.out;
    const CommandResult catalogue = lang({"catalogue", at("odd.languages")});
    ASSERT_EQ(catalogue.exitCode, 0) << catalogue.err;
    EXPECT_NE(catalogue.out.find("Bell\\x07"), std::string::npos) << catalogue.out;
    for (const std::string& out : {list.out, catalogue.out}) {
        EXPECT_EQ(out.find('\x1b'), std::string::npos);
        EXPECT_EQ(out.find('\x07'), std::string::npos);
    }
}

TEST_F(LangCommandTest, CatalogueListsLanguagesInMenuOrder) {
    const fs::path languages = folder_ / "languages";
    fs::create_directories(languages);
    test::writeBytes(languages / "de_DE.language", languageFile("Deutsch"));
    test::writeBytes(languages / "en_GB.language", languageFile("English"));
    test::writeBytes(languages / "hu_HU.language", languageFile("Magyar"));
    ASSERT_EQ(lang({"pack", languages.string(), "-o", at("all.languages")}).exitCode, 0);

    for (const std::string& path : {languages.string(), at("all.languages")}) {
        SCOPED_TRACE(path);
        const CommandResult run = lang({"catalogue", path});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto english = run.out.find("English");
        const auto magyar = run.out.find("Magyar");
        const auto deutsch = run.out.find("Deutsch");
        ASSERT_NE(deutsch, std::string::npos);
        EXPECT_LT(english, magyar);  // buckets 112, 119 and 472
        EXPECT_LT(magyar, deutsch);
        EXPECT_NE(run.out.find("hu_HU"), std::string::npos);
        EXPECT_NE(run.out.find("2024-05-06"), std::string::npos);
    }
    EXPECT_NE(lang({"catalogue", at("nothing")}).exitCode, 0);
}

// A pipe given for an archive is refused at once; opening it the plain way
// would wait for a writer forever.
TEST_F(LangCommandTest, APipeIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(at("pipe.languages").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {"list", {"list", at("pipe.languages")}, "pipe.languages: cannot be opened (not a regular file but a pipe)"},
        {"extract", {"extract", at("pipe.languages"), "en_GB.language", "-o", at("out.language")},
         "pipe.languages: cannot be opened (not a regular file but a pipe)"},
        {"catalogue", {"catalogue", at("pipe.languages")},
         "neither a languages folder nor a readable language archive (not a regular file but a pipe)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult run = lang(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(at("out.language")));

    // A languages folder holding a pipe under a language file's name: the
    // catalogue (the desktop program's start-up reads it the same way) passes
    // over it and lists the rest.
    const fs::path languages = folder_ / "languages";
    fs::create_directories(languages);
    test::writeBytes(languages / "en_GB.language", languageFile("English"));
    ASSERT_EQ(::mkfifo((languages / "de_DE.language").c_str(), 0600), 0);
    const CommandResult catalogue = lang({"catalogue", languages.string()});
    EXPECT_EQ(catalogue.exitCode, 0) << catalogue.err;
    EXPECT_NE(catalogue.out.find("English"), std::string::npos) << catalogue.out;
}

// A language file too large to be one is left out, named with the reason, and
// the command fails; the other languages are still listed.
TEST_F(LangCommandTest, CatalogueNamesAFileLeftOutForItsSize) {
    const fs::path languages = folder_ / "languages";
    fs::create_directories(languages);
    test::writeBytes(languages / "en_GB.language", languageFile("English"));
    test::writeBytes(languages / "xx_XX.language", languageFile("Huge"));
    fs::resize_file(languages / "xx_XX.language", std::uint64_t{3} << 30);  // sparse
    const CommandResult run = lang({"catalogue", languages.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find((languages / "xx_XX.language").string() +
                           ": left out (larger than 16 MiB, more than any language or preferences file holds)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("English"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Huge"), std::string::npos) << run.out;
}

// The text as UTF-16 with its byte order mark, little- or big-endian.
std::string asUtf16(std::string_view ascii, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) {
        bytes += bigEndian ? '\0' : c;
        bytes += bigEndian ? c : '\0';
    }
    return bytes;
}

// A language file of UTF-16 text is not recognised: the catalogue of a folder
// or of an archive leaves it out and names it with the reason, and the
// command fails. It is never listed as a language without a name.
TEST_F(LangCommandTest, CatalogueNamesAUtf16FileInsteadOfListingANamelessLanguage) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const fs::path languages = folder_ / (bigEndian ? "be" : "le");
        fs::create_directories(languages);
        test::writeBytes(languages / "en_GB.language", languageFile("English"));
        test::writeBytes(languages / "xx_XX.language",
                         asUtf16("[LANGUAGE FILE]\r\ntLangFileNAME = Zweite\r\ntLangFileVERSION = 1.0\r\n", bigEndian));
        const fs::path archive = folder_ / (bigEndian ? "be.languages" : "le.languages");
        ASSERT_EQ(lang({"pack", languages.string(), "-o", archive.string()}).exitCode, 0);
        for (const fs::path& path : {languages, archive}) {
            SCOPED_TRACE(path.string());
            const CommandResult run = lang({"catalogue", path.string()});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find((path / "xx_XX.language").string() +
                                   ": left out (UTF-16 text (it begins with a UTF-16 byte order mark)"),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.out.find("English"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("xx_XX"), std::string::npos) << run.out;
        }
    }
}

// A link given as the output is replaced by the file, and what it named is
// left alone, whether that exists or not.
TEST_F(LangCommandTest, ExtractReplacesALinkInsteadOfWritingThroughIt) {
    const fs::path languages = folder_ / "languages";
    fs::create_directories(languages);
    test::writeBytes(languages / "en_GB.language", languageFile("English"));
    ASSERT_EQ(lang({"pack", languages.string(), "-o", at("good.languages")}).exitCode, 0);
    test::writeBytes(at("victim.txt"), "precious");
    for (const char* named : {"victim.txt", "nothing-yet.txt"}) {
        SCOPED_TRACE(named);
        fs::remove(at("link.language"));
        fs::create_symlink(at(named), at("link.language"));
        const CommandResult run = lang({"extract", at("good.languages"), "en_GB.language", "-o", at("link.language")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(fs::is_symlink(at("link.language")));
        EXPECT_EQ(test::fileText(at("link.language")), languageFile("English"));
        EXPECT_NE(run.err.find("was a symbolic link"), std::string::npos) << run.err;
    }
    EXPECT_EQ(test::fileText(at("victim.txt")), "precious");
    EXPECT_FALSE(fs::exists(at("nothing-yet.txt")));
}

TEST_F(LangCommandTest, FailuresNameTheFileAndLeaveFilesAlone) {
    const fs::path languages = folder_ / "languages";
    fs::create_directories(languages);
    test::writeBytes(languages / "en_GB.language", languageFile("English"));
    ASSERT_EQ(lang({"pack", languages.string(), "-o", at("good.languages")}).exitCode, 0);
    // "bad.language" is packed in blocks of 5 but holds only the first of its two blocks.
    Bytes damaged = test::rawArchive({test::storedEntry("ok.language", bytesOf("fine")),
                                      {10, 28, 12, "bad.language", test::packedStream(10, 5, {0x41, 0x00, 0x80, 0x00})}});
    test::writeFile(at("damaged.languages"), damaged);
    test::writeBytes(at("existing.txt"), "earlier");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;  // part of the error text
    };
    const std::vector<Case> cases{
        {"missing_entry", {"extract", at("good.languages"), "EN_GB.language", "-o", at("existing.txt")}, "EN_GB.language"},
        {"damaged_entry", {"extract", at("damaged.languages"), "bad.language", "-o", at("existing.txt")}, "damaged"},
        {"not_an_archive", {"list", at("existing.txt")}, "existing.txt: not a language archive"},
        {"missing_archive", {"list", at("missing")}, "missing: cannot be opened"},
        {"empty_folder", {"pack", folder_.path().string() + "/empty", "-o", at("existing.txt")}, "empty"},
        {"no_language_files", {"pack", folder_.path().string(), "-o", at("existing.txt")}, "no language files"},
        {"unwritable_target", {"extract", at("good.languages"), "en_GB.language", "-o", at("no/such/folder")},
         "no/such/folder"},
        // Files are read one at a time as the archive is written: one that
        // cannot be read after another was written still leaves no archive.
        {"too_large_after_another", {"pack", (folder_ / "oversized").string(), "-o", at("existing.txt")},
         "zz_ZZ.language: cannot be read (larger than 64 MiB)"},
    };
    fs::create_directories(folder_ / "empty");
    fs::create_directories(folder_ / "oversized");
    test::writeBytes(folder_ / "oversized" / "en_GB.language", languageFile("English"));
    test::writeBytes(folder_ / "oversized" / "zz_ZZ.language", "");
    fs::resize_file(folder_ / "oversized" / "zz_ZZ.language", kMaxArchiveEntrySize + 1);  // sparse
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult run = lang(c.args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(test::fileText(at("existing.txt")), "earlier");
        for (const auto& file : fs::directory_iterator(folder_.path())) {
            EXPECT_NE(file.path().filename().string().front(), '.') << "left behind: " << file.path();
        }
    }

}

// The list shows what the fixed parts, names and packed headers say and
// decodes nothing: damage inside a block shows only on extracting.
TEST_F(LangCommandTest, ListReadsNoContent) {
    Bytes archive = test::rawArchive({
        test::storedEntry("ok.language", bytesOf("fine")),
        // packed in blocks of 5, but holding only the first of its two blocks
        {10, 28, 12, "bad.language", test::packedStream(10, 5, {0x41, 0x00, 0x80, 0x00})},
        {10, 28, 15, "header.language", test::packedStream(10, 5, {0x41, 0x00, 0x80, 0x00}, "1zlc")},
        // 4 GiB of zeros in a few bytes
        test::packedEntry("bomb.language", std::uint64_t{1} << 32,
                          test::packedStream(std::uint64_t{1} << 32, 5, {0x41, 0x00, 0x80, 0x00})),
    });
    test::writeFile(at("damaged.languages"), archive);
    const CommandResult list = lang({"list", at("damaged.languages")});
    EXPECT_NE(list.exitCode, 0);
    std::istringstream lines(list.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 5u) << list.out;
    EXPECT_NE(rows[1].find("ok.language"), std::string::npos);
    EXPECT_NE(rows[1].find("stored"), std::string::npos);
    EXPECT_NE(rows[2].find("compressed"), std::string::npos);
    EXPECT_NE(rows[3].find("damaged: the compressed data lacks its \"1zlb\" header"), std::string::npos);
    EXPECT_NE(rows[4].find("damaged: the entry is larger"), std::string::npos);
}

// More content than one archive may give: the languages before the limit are
// shown, the rest are named as not read, and the exit code says so.
TEST_F(LangCommandTest, CatalogueReportsEntriesPastTheReadLimit) {
    constexpr std::size_t kBlock = std::size_t{4} << 20;
    std::vector<test::RawEntry> entries{test::storedEntry("en_GB.language", bytesOf(languageFile("English")))};
    for (const char* name : {"blank1.language", "blank2.language", "blank3.language"}) {
        entries.push_back(test::packedEntry(name, 6 * kBlock, test::repeatedBlockStream(bytesOf(test::kBom), ' ', kBlock, 6)));
    }
    entries.push_back(test::storedEntry("hu_HU.language", bytesOf(languageFile("Magyar"))));
    test::writeFile(at("bomb.languages"), test::rawArchive(entries));
    const CommandResult run = lang({"catalogue", at("bomb.languages")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("English"), std::string::npos);
    EXPECT_EQ(run.out.find("Magyar"), std::string::npos);
    EXPECT_NE(run.err.find("bomb.languages: 2 entries were not read, from \"blank3.language\" on: the entries read "
                           "before it already hold 64 MiB"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace pivora
