/*
 * Pins down how a preference document reads loosely written text, changes it group by group and
 * writes it back in one fixed layout. The tests reach it in two ways: from bytes in memory through
 * parsed(), looking at lookups and serialize(), and from files in a temporary folder through load
 * or create and then close, looking at the file's bytes. selectGroup sets the place where later
 * reads, writes and comments apply, so the order of calls decides the expected text. The last part
 * checks settledGroupLength against full parses of the same bytes.
 */
#include "preferences/preference_document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "tests/preferences/test_files.h"

namespace pivora {
namespace {

using test::kBom;
using test::fileText;
using test::TemporaryFolder;
using test::writeBytes;

// Windows code page numbers. The two read byte E9 alike and byte F5 differently, which the
// encoding rows use to show that the number passed in is really applied.
constexpr int kWesternEuropean = 1252;
constexpr int kCentralEuropean = 1250;

// Builds a document from memory, with no file behind it. Callers pass temporary strings and read
// from the document afterwards, so it must not keep pointing into the bytes it was given.
std::unique_ptr<PreferenceDocument> parsed(std::string_view bytes, int codePage = kWesternEuropean) {
    auto document = std::make_unique<PreferenceDocument>(codePage);
    document->loadFromBytes(bytes);
    return document;
}

// ----------------------------------------------------------------- reading

// One hand-edited file with every kind of line the reader forgives.
constexpr std::string_view kForgivingFile =
    "top = above the first header\r\n"
    "[Main]\r\n"
    ";tight comment\n"
    ";  two spaces\r"
    "\r\n\r\n\n"
    "   \t plain = value\r\n"
    "trailing = kept  \t\r\n"
    "empty =\r\n"
    "bare key\r\n"
    "equals = a=b = c\r\n"
    "#hash = not a comment\r\n"
    "  spaced key\t =   \tvalue\r\n"
    "[Open header\r\n"
    "inOpen = 1\r\n"
    "[ Spaced ] ignored = text\r\n"
    "inSpaced = 2\r\n";

// One lookup in kForgivingFile. The name becomes part of the test's name, so it may hold only
// letters and digits and must not repeat.
struct ReadCase {
    const char* name;
    std::u16string_view group;
    std::u16string_view key;
    std::u16string_view expected;
};

class ForgivingRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ForgivingRead, FindsTheValue) {
    // Each row parses the file afresh, so no row can see the group another one selected.
    auto document = parsed(kForgivingFile);
    const ReadCase& c = GetParam();
    EXPECT_TRUE(document->selectGroup(c.group));
    // The fallback is a text that occurs nowhere in the file. An empty result therefore means a
    // key that was found with an empty value, as for "bare key", and not a missing one.
    EXPECT_EQ(document->readText(c.key, u"<default>"), c.expected);
}

// Three rules behind the rows: a line splits at its first equals sign, so "equals = a=b = c" gives
// the value "a=b = c"; blanks go before a value but stay after it; a header's name runs to the
// closing bracket, blanks included, or to the end of the line without one.
INSTANTIATE_TEST_SUITE_P(
    Lines, ForgivingRead,
    ::testing::Values(ReadCase{"TopSection", u"", u"top", u"above the first header"},
                      ReadCase{"LeadingBlanksSkipped", u"Main", u"plain", u"value"},
                      ReadCase{"TrailingBlanksOfValueKept", u"Main", u"trailing", u"kept  \t"},
                      ReadCase{"NothingAfterEquals", u"Main", u"empty", u""},
                      ReadCase{"KeyWithoutEquals", u"Main", u"bare key", u""},
                      ReadCase{"EqualsInsideValue", u"Main", u"equals", u"a=b = c"},
                      ReadCase{"HashIsAKey", u"Main", u"#hash", u"not a comment"},
                      ReadCase{"BlanksAroundKeyDropped", u"Main", u"spaced key", u"value"},
                      ReadCase{"HeaderWithoutBracket", u"Open header", u"inOpen", u"1"},
                      ReadCase{"SpacesInsideBrackets", u" Spaced ", u"inSpaced", u"2"},
                      ReadCase{"KeyCaseOfAToZIgnored", u"main", u"PLAIN", u"value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreferenceDocument, CommentsLoseOneSpaceAndAreNeverValues) {
    auto document = parsed(kForgivingFile);
    document->selectGroup(u"Main");
    // The comment's own text, looked up as a key, must give the fallback.
    EXPECT_EQ(document->readText(u"tight comment", u"<none>"), u"<none>");
    // A rewritten document shows the comment texts: one space eaten, the second kept.
    EXPECT_NE(document->serialize().find("; tight comment\r\n;  two spaces\r\n"), std::string::npos);
}

TEST(PreferenceDocument, ReadingStaysInsideTheCurrentGroup) {
    auto document = parsed("[A]\r\nonlyA = 1\r\n[B]\r\nonlyB = 2\r\n");
    // Two ways a lookup could stray: into a group further down, and from the top section into a
    // named group. Neither may find the key.
    document->selectGroup(u"A");
    EXPECT_EQ(document->readText(u"onlyB", u"-"), u"-");
    document->selectGroup(u"");
    EXPECT_EQ(document->readText(u"onlyA", u"-"), u"-");
}

TEST(PreferenceDocument, LetterCaseIsFoldedForAToZOnly) {
    // The mark makes the bytes UTF-8. The literal is split before "e" because that letter is a
    // hexadecimal digit and would otherwise be taken into the escape before it.
    auto document = parsed(std::string(kBom) + "[Gr\xC3\xBC\xC3\x9F" "e]\r\n\xC3\x84nderung = yes\r\n");
    EXPECT_TRUE(document->selectGroup(u"GR\u00FC\u00DFE"));
    // Succeeds because the first letter is already the same and the rest folds; the next lookup
    // differs in that first letter only and must fail.
    EXPECT_EQ(document->readText(u"\u00C4NDERUNG", u"-"), u"yes");
    EXPECT_EQ(document->readText(u"\u00E4nderung", u"-"), u"-");
}

TEST(PreferenceDocument, FirstMatchForReadingAllForGroupedEntries) {
    auto document = parsed(
        "stray = top\r\n"
        "[G]\r\nkey = first\r\nKEY = second\r\n"
        "[Other]\r\nx = 1\r\n"
        "[g]\r\nkey = third\r\n");
    // [G] and [g] are the same group, yet reading stops at the first matching line, so "second"
    // and "third" are not reached.
    document->selectGroup(u"G");
    EXPECT_EQ(document->readText(u"Key", u""), u"first");
    const std::vector<PreferenceEntry> expected{
        {u"key", u"first"}, {u"KEY", u"second"}, {u"x", u"1"}, {u"key", u"third"}};
    // The list does not depend on the selected group. It keeps file order, repeated keys and their
    // spelling, and leaves out "stray", which stands above the first header.
    EXPECT_EQ(document->groupedEntries(), expected);
}

TEST(PreferenceDocument, PendingGroupHidesEveryKey) {
    auto document = parsed("shared = top\r\n[G]\r\nshared = g\r\n");
    // False tells that the group is not there yet. It is current all the same: reading must give
    // the default and not fall back to the top section's key of the same name. Selecting an
    // existing group ends this state.
    EXPECT_FALSE(document->selectGroup(u"Missing"));
    EXPECT_EQ(document->readText(u"shared", u"default"), u"default");
    EXPECT_TRUE(document->selectGroup(u"g"));
    EXPECT_EQ(document->readText(u"shared", u"default"), u"g");
}

// ---------------------------------------------------------------- encoding

struct EncodingCase {
    const char* name;
    // A view with its own length, because one row holds a zero byte in the middle.
    std::string_view bytes;
    int codePage;
    std::u16string_view firstKey;
};

class Encoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encoding, DecidesByTheByteOrderMark) {
    const EncodingCase& c = GetParam();
    // The header puts the bytes inside a group; groupedEntries would not show a key above the
    // first header.
    auto document = parsed("[G]\r\n" + std::string(c.bytes), c.codePage);
    const auto entries = document->groupedEntries();
    // Guards entries[0], and for the zero byte row it is a check in itself: "b" on the following
    // line must not become a second entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, c.firstKey);
}

// The "[G]" line comes first, so a mark is never at the file's start here:
// these rows show how bytes above 127 are read without one.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Encoding,
    ::testing::Values(EncodingCase{"Ansi1252", "\xE9t\xE9", kWesternEuropean, u"\u00E9t\u00E9"},
                      EncodingCase{"Ansi1250", "\xE9t\xE9", kCentralEuropean, u"\u00E9t\u00E9"},
                      EncodingCase{"Ansi1250DoubleAcute", "\xF5", kCentralEuropean, u"\u0151"},
                      EncodingCase{"Ansi1252Tilde", "\xF5", kWesternEuropean, u"\u00F5"},
                      EncodingCase{"Utf8WithoutMarkIsAnsi", "\xC3\xA9", kWesternEuropean, u"\u00C3\u00A9"},
                      EncodingCase{"ZeroByteEndsTheText", std::string_view("a\0\r\nb", 5), kWesternEuropean,
                                   u"a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreferenceDocument, ShortFilesAndTheMark) {
    TemporaryFolder folder;
    struct Case {
        std::string_view bytes;
        std::vector<PreferenceEntry> entries;
    };
    const Case cases[] = {
        {"", {}},
        {kBom, {}},                                      // the mark alone: an empty document
        {"\xEF\xBB", {}},                                // two bytes are ANSI text: a key line above any header
        {"\xEF\xBB\xBF[G]\r\n\xC3\xA9", {{u"\u00E9", u""}}},  // UTF-8 after the mark
    };
    for (const Case& c : cases) {
        writeBytes(folder / "file", c.bytes);
        // The rows go through a real file, so the empty file and those shorter than the three
        // bytes of the mark also pass through load.
        PreferenceDocument document(kWesternEuropean);
        ASSERT_TRUE(document.load(folder.text("file")));
        EXPECT_EQ(document.groupedEntries(), c.entries) << c.bytes.size() << " bytes";
        document.selectGroup(u"");
        // This row's key lies in the top section and is missing from groupedEntries, so it is
        // looked up by name: the two bytes are two characters in code page 1252, and the key has
        // no value.
        if (c.bytes == "\xEF\xBB") {
            EXPECT_EQ(document.readText(u"\u00EF\u00BB", u"-"), u"");
        }
    }
}

TEST(PreferenceDocument, LoadFailsForFoldersAndMissingFiles) {
    TemporaryFolder folder;
    // The folder's name looks like a file's, so load cannot go by the name.
    std::filesystem::create_directory(folder / "sub.language");
    PreferenceDocument document;
    EXPECT_FALSE(document.load(folder.text("sub.language")));
    EXPECT_FALSE(document.load(folder.text("missing")));
}

// ----------------------------------------------------------------- writing

// A file over the bound is refused by its size, before anything of it is
// read (the files here are sparse: gigabytes cost nothing to make).
TEST(PreferenceDocument, LoadRefusesFilesLargerThanAnyRealOne) {
    struct Case {
        std::uint64_t size;
        bool loads;
    };
    // The bound itself still loads and one byte more does not. The last row is 3 GiB, 3221225472
    // bytes, more than a signed 32-bit number holds; the shift is done on a 64-bit value for the
    // same reason.
    const Case cases[] = {
        {kMaxPreferenceFileSize, true},
        {kMaxPreferenceFileSize + 1, false},
        {std::uint64_t{3} << 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TemporaryFolder folder;
        writeBytes(folder / "f", "\xEF\xBB\xBF[A]\r\nkey = value\r\n");
        // The added bytes read as zeros. Because of the mark they count as text and do not end it,
        // and they come after the key's line, so the key is still found in the file that loads.
        std::filesystem::resize_file(folder / "f", c.size);
        PreferenceDocument document;
        EXPECT_EQ(document.load(folder.text("f")), c.loads);
        EXPECT_EQ(document.loadError(), c.loads ? FileError::None : FileError::TooLarge);
        EXPECT_EQ(document.loadFailure().find("larger than 16 MiB") != std::string::npos, !c.loads);
        document.selectGroup(u"A");
        // A refused load leaves no part of the file in the document.
        EXPECT_EQ(document.readText(u"key", u"-"), c.loads ? u"value" : u"-");
    }
}

TEST(PreferenceDocument, WritesTheOneLayoutExactly) {
    TemporaryFolder folder;
    PreferenceDocument document;
    ASSERT_TRUE(document.create(folder.text("out")));
    document.addComment(u"Pivora Builder Preferences");
    // A new document has no groups, so this returns false; the header appears in the output with
    // the key written next.
    EXPECT_FALSE(document.selectGroup(u"Language"));
    document.writeText(u"Language", u"hu_HU");
    document.close();
    // The mark stands on a line of its own, then come the lines, each ending in CR LF, with one
    // space on both sides of the equals sign.
    EXPECT_EQ(fileText(folder / "out"),
              "\xEF\xBB\xBF\r\n; Pivora Builder Preferences\r\n[Language]\r\nLanguage = hu_HU\r\n");
}

TEST(PreferenceDocument, CreateAloneWritesTheMarkLine) {
    TemporaryFolder folder;
    // Longer than the new content, so a write over the old bytes without cutting the file would
    // leave a visible tail.
    writeBytes(folder / "out", "old content that is longer than the new one");
    PreferenceDocument document;
    ASSERT_TRUE(document.create(folder.text("out")));
    // The old content stays until the new one is complete.
    EXPECT_EQ(fileText(folder / "out"), "old content that is longer than the new one");
    // close is the step that puts the new content at the name.
    document.close();
    EXPECT_EQ(fileText(folder / "out"), "\xEF\xBB\xBF\r\n");
}

TEST(PreferenceDocument, RewritingAKeyKeepsItsPlaceAndTakesTheNewCase) {
    TemporaryFolder folder;
    // Bare line feeds and no spaces around the equals signs: one changed key makes close rewrite
    // the whole file in the writer's layout, so the untouched lines change their form too. [B] has
    // the same key, which must keep its value.
    writeBytes(folder / "f", "; note\n[A]\nkey=1\nother=2\n[B]\nkey=b\n");
    PreferenceDocument document;
    ASSERT_TRUE(document.load(folder.text("f")));
    ASSERT_TRUE(document.selectGroup(u"a"));
    document.writeText(u"KEY", u"3 ");
    document.close();
    EXPECT_EQ(fileText(folder / "f"),
              "\xEF\xBB\xBF\r\n; note\r\n[A]\r\nKEY = 3 \r\nother = 2\r\n[B]\r\nkey = b\r\n");
    // The same object can load again after close.
    ASSERT_TRUE(document.load(folder.text("f")));
    document.selectGroup(u"A");
    EXPECT_EQ(document.readText(u"key", u""), u"3 ");  // the trailing space survives the round trip
}

TEST(PreferenceDocument, NewLinesGoToTheEndOfTheirGroup) {
    auto document = parsed("; head\r\ntop = 1\r\n[A]\r\na = 1\r\n; tail of A\r\n[B]\r\nb = 1\r\n");
    document->selectGroup(u"A");
    // A group ends just before the next header, so the new key goes below the comment that closes
    // [A], not straight after the group's last key.
    document->writeText(u"a2", u"2");
    // The written line has become the position, so the comment lands under it.
    document->addComment(u"after a2");
    // The top section ends at the first header; its new key must go above [A]. A group that does
    // not exist, as the next one, goes to the end of the document.
    document->selectGroup(u"");
    document->writeText(u"top2", u"2");
    document->selectGroup(u"New");
    document->writeText(u"n", u"1");
    EXPECT_EQ(document->serialize(),
              "\xEF\xBB\xBF\r\n; head\r\ntop = 1\r\ntop2 = 2\r\n[A]\r\na = 1\r\n; tail of A\r\na2 = 2\r\n"
              "; after a2\r\n[B]\r\nb = 1\r\n[New]\r\nn = 1\r\n");
}

TEST(PreferenceDocument, CommentsFollowTheCurrentPosition) {
    auto document = parsed("[A]\r\na = 1\r\n[B]\r\nb = 1\r\n");
    // Unlike a new key, which goes to the end of its group, a comment goes right behind the
    // current position. An added comment becomes the position itself, which is why "next" follows
    // "under A" and does not come before it.
    document->addComment(u"first");  // no position yet: the very start
    document->selectGroup(u"A");     // the header becomes the position
    document->addComment(u"under A");
    document->addComment(u"next");
    EXPECT_EQ(document->serialize(),
              "\xEF\xBB\xBF\r\n; first\r\n[A]\r\n; under A\r\n; next\r\na = 1\r\n[B]\r\nb = 1\r\n");
}

TEST(PreferenceDocument, InTheTopSectionOfADocumentStartingWithAHeader) {
    auto document = parsed("[A]\r\na = 1\r\n");
    // No group was selected, so the top section is current from the start. The line has to go
    // before the header, since below it the key would belong to [A].
    document->writeText(u"top", u"t");
    EXPECT_EQ(document->serialize(), "\xEF\xBB\xBF\r\ntop = t\r\n[A]\r\na = 1\r\n");
}

TEST(PreferenceDocument, AnUnchangedFileIsNotTouched) {
    TemporaryFolder folder;
    // Any rewrite would add the mark and the CR LF endings, so the comparison after close shows
    // even a rewrite with the same meaning.
    const std::string original = "[A]\nkey=value\n";  // not the writer's layout
    writeBytes(folder / "f", original);
    PreferenceDocument document;
    ASSERT_TRUE(document.load(folder.text("f")));
    document.selectGroup(u"A");
    (void)document.readText(u"key", u"");
    document.close();
    EXPECT_EQ(fileText(folder / "f"), original);
}

TEST(PreferenceDocument, StartingAnotherDocumentClosesThePreviousOne) {
    TemporaryFolder folder;
    writeBytes(folder / "other", "[X]\r\n");
    PreferenceDocument document;
    ASSERT_TRUE(document.create(folder.text("first")));
    document.writeText(u"k", u"v");
    // load first closes the document that is open, which writes the pending key to "first"; only
    // then does the object hold the other file.
    ASSERT_TRUE(document.load(folder.text("other")));
    EXPECT_EQ(fileText(folder / "first"), "\xEF\xBB\xBF\r\nk = v\r\n");
    EXPECT_TRUE(document.selectGroup(u"X"));
}

TEST(PreferenceDocument, ABytesDocumentIsNeverWritten) {
    TemporaryFolder folder;
    {
        // The inner block ends the document before the folder is examined, so a write from its
        // destructor would be noticed too. close returns true: having no file to write is not a
        // failure.
        PreferenceDocument document;
        document.loadFromBytes("[A]\r\n");
        document.writeText(u"k", u"v");
        EXPECT_TRUE(document.close());
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// The file's name is ours, so a symbolic link standing there (a stand-in for
// a file of someone else's, a dangling one, one to a folder) is replaced by
// the file, and what it names is neither written nor made; an existing file
// keeps its permissions.
TEST(PreferenceDocument, ALinkAtTheNameIsReplacedAndWhatItNamesLeftAlone) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        bool loaded;  // load, then change; otherwise create
        std::function<void(const fs::path& folder)> plant;  // what "link" names, under "elsewhere"
    };
    const Case cases[] = {
        {"a stand-in for a file of the system", true,
         [](const fs::path& f) { writeBytes(f / "elsewhere" / "passwd", "[A]\r\nroot = x\r\n"); }},
        {"a stand-in, written from scratch", false,
         [](const fs::path& f) { writeBytes(f / "elsewhere" / "passwd", "[A]\r\nroot = x\r\n"); }},
        {"a read-only stand-in", false,
         [](const fs::path& f) {
             // Read-only here does not stop create, because the permissions belong to the file the
             // link names and not to the entry being replaced. A regular read-only file at the
             // name does stop it, as a later test shows.
             writeBytes(f / "elsewhere" / "passwd", "[A]\r\nroot = x\r\n");
             fs::permissions(f / "elsewhere" / "passwd", fs::perms::owner_read);
         }},
        {"a dangling link", false, [](const fs::path&) {}},
        {"a link to a folder", false, [](const fs::path& f) { fs::create_directory(f / "elsewhere" / "passwd"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        fs::create_directory(folder / "elsewhere");
        c.plant(folder.path());
        // Taken before the link is made, directly at the place it will name: false only for the
        // dangling link.
        const bool named = fs::exists(folder / "elsewhere" / "passwd");
        // A folder has no text to compare, so "before" stays empty for it, and the comparison at
        // the end skips it.
        const std::string before = named && !fs::is_directory(folder / "elsewhere" / "passwd")
                                       ? fileText(folder / "elsewhere" / "passwd")
                                       : std::string();
        fs::create_symlink(folder / "elsewhere" / "passwd", folder / "link");
        PreferenceDocument document;
        if (c.loaded) {
            ASSERT_TRUE(document.load(folder.text("link")));
        } else {
            ASSERT_TRUE(document.create(folder.text("link")));
        }
        document.selectGroup(u"A");
        document.writeText(u"k", u"v");
        ASSERT_TRUE(document.close());
        EXPECT_FALSE(fs::is_symlink(folder / "link"));
        EXPECT_TRUE(fs::is_regular_file(folder / "link"));
        // Loading follows the link, so the old "root = x" is carried into the new file. create
        // takes nothing over, and the file holds only what was written.
        EXPECT_EQ(fileText(folder / "link"), c.loaded ? "\xEF\xBB\xBF\r\n[A]\r\nroot = x\r\nk = v\r\n"
                                                         : "\xEF\xBB\xBF\r\n[A]\r\nk = v\r\n");
        EXPECT_EQ(fs::exists(folder / "elsewhere" / "passwd"), named);
        if (named && !fs::is_directory(folder / "elsewhere" / "passwd")) {
            EXPECT_EQ(fileText(folder / "elsewhere" / "passwd"), before);
        }
        // Nothing else is left beside the file.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
    }
}

TEST(PreferenceDocument, CloseKeepsAFilesPermissions) {
    namespace fs = std::filesystem;
    TemporaryFolder folder;
    writeBytes(folder / "f", "[A]\r\n");
    // Under the usual umask a new file is also readable by others, so a replacement that took
    // default permissions would differ from this.
    fs::permissions(folder / "f", fs::perms::owner_read | fs::perms::owner_write);
    PreferenceDocument document;
    ASSERT_TRUE(document.load(folder.text("f")));
    document.selectGroup(u"A");
    document.writeText(u"k", u"v");
    ASSERT_TRUE(document.close());
    EXPECT_EQ(fileText(folder / "f"), "\xEF\xBB\xBF\r\n[A]\r\nk = v\r\n");
    EXPECT_EQ(fs::status(folder / "f").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(PreferenceDocument, AFileThatCannotBeWrittenStaysAsItWas) {
    namespace fs = std::filesystem;
    TemporaryFolder folder;
    writeBytes(folder / "locked", "[A]\r\nk = old\r\n");
    fs::permissions(folder / "locked", fs::perms::owner_read);
    // Opens for update without creating or emptying the file. If it succeeds in spite of the
    // permissions, as it does for root, the test would prove nothing and is skipped.
    if (std::FILE* probe = std::fopen((folder / "locked").c_str(), "r+b")) {
        std::fclose(probe);
        GTEST_SKIP() << "file permissions are not enforced for this user";
    }
    PreferenceDocument document;
    // create finds out at once that the file is read-only. After load the same obstacle shows only
    // at close, whose result is then the caller's one sign that the change was not saved.
    EXPECT_FALSE(document.create(folder.text("locked")));
    ASSERT_TRUE(document.load(folder.text("locked")));  // reading needs no write permission
    document.selectGroup(u"A");
    document.writeText(u"k", u"new");
    EXPECT_FALSE(document.close());
    EXPECT_EQ(fileText(folder / "locked"), "[A]\r\nk = old\r\n");
}

TEST(PreferenceDocument, CreateFailsOnAFolder) {
    TemporaryFolder folder;
    PreferenceDocument document;
    // text() without a name gives the folder's own path.
    EXPECT_FALSE(document.create(folder.text()));
}

}  // namespace
}  // namespace pivora

namespace pivora {
namespace {

// ---------------------------------------------------------------- one group from a beginning

// Where the bytes settle the group "LANGUAGE FILE", and that the beginning
// then reads, for that group, as the whole does.
TEST(SettledGroupLength, EndsAtTheHeaderAfterTheGroup) {
    const std::string bom(test::kBom);
    // 46 bytes: 17 for the header line, 22 for the name line and 7 for the last. With the three
    // bytes of the mark, the first row is settled at 49.
    const std::string group = "[LANGUAGE FILE]\r\ntLangFileNAME = Name\r\nk = v\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        int codePage;
        // Without a value, more bytes could still change what the group reads. Zero is different:
        // the answer is final and nothing is needed for it.
        std::optional<std::size_t> settled;
    };
    // The length stops at the start of the line holding the next header, before its blanks, and
    // the header need not be complete. In "name_in_other_case" it is 17 bytes of header plus 6 for
    // "k = v" and its line feed, 23. Without the mark a zero byte ends the text, which settles the
    // group at 17 + 5 = 22, or at 0 when the zeros come first. A line of blanks so far may yet
    // become a header or a key, so it settles nothing.
    const std::vector<Case> cases{
        {"next_header", bom + group + "[MENU]\r\nk = other\r\n", kWesternEuropean, bom.size() + group.size()},
        {"indented_next_header", bom + group + " \t[MENU]\r\n", kWesternEuropean, bom.size() + group.size()},
        {"name_in_other_case", bom + "[language File]\r\nk = v\n[M]", kWesternEuropean, bom.size() + 23},
        {"group_after_another", bom + "[A]\r\nk = a\r\n" + group + "[B]", kWesternEuropean, bom.size() + 12 + group.size()},
        {"second_header_of_the_name", bom + group + "[LANGUAGE FILE]\r\nk = later\r\n", kWesternEuropean,
         bom.size() + group.size()},
        {"code_page_text", "[LANGUAGE FILE]\r\ntLangFileNAME = Fran\xE7" "ais\r\n[M]\r\n", kWesternEuropean, 43},
        {"zero_byte_ends_code_page_text", std::string("[LANGUAGE FILE]\r\nk = v\0[M]\r\n", 28), kWesternEuropean, 22},
        {"zero_bytes_alone", std::string(5000, '\0'), kWesternEuropean, 0},
        {"group_is_last", bom + group, kWesternEuropean, std::nullopt},
        {"next_line_only_blanks_so_far", bom + group + "  ", kWesternEuropean, std::nullopt},
        {"group_header_still_open", bom + "[LANGUAGE FI", kWesternEuropean, std::nullopt},
        {"zero_byte_is_text_after_the_mark", bom + group + std::string("x\0y", 3), kWesternEuropean, std::nullopt},
        {"no_group", bom + "[MENU]\r\nk = v\r\n[MORE]\r\n", kWesternEuropean, std::nullopt},
        {"too_short_to_tell_the_reading", "[L", kWesternEuropean, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto settled = settledGroupLength(c.bytes, u"LANGUAGE FILE");
        EXPECT_EQ(settled, c.settled);
        if (!settled) continue;
        auto whole = parsed(c.bytes, c.codePage);
        auto beginning = parsed(std::string_view(c.bytes).substr(0, *settled), c.codePage);
        // The results are compared with each other and not with true, since for the zero bytes
        // neither document has the group.
        EXPECT_EQ(whole->selectGroup(u"LANGUAGE FILE"), beginning->selectGroup(u"LANGUAGE FILE"));
        for (const std::u16string_view key : {u"tLangFileNAME", u"k"}) {
            // In the row with a second header of the same name, "k = later" lies beyond the
            // settled length. The whole document must not read it either, because the first match
            // wins.
            EXPECT_EQ(whole->readText(key, u"none"), beginning->readText(key, u"none"));
        }
    }
}

}  // namespace
}  // namespace pivora
