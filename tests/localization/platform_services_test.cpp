// The operating-system services the localization stands on: code pages,
// the locale name, folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/locale.h"
#include "tests/preferences/test_files.h"

namespace pivora {
namespace {

TEST(CodePages, ChosenByTheLocaleLanguage) {
    struct Case {
        const char* locale;
        int codePage;
    };
    // The language alone does not always decide. Serbian gets 1251 unless the name says Latin, as
    // "@latin" or "Latn", which gives 1250; Chinese gets 936 for CN and SG but 950 for TW and HK.
    // Names without a language, such as "C" or an empty one, get 1252.
    const Case cases[] = {
        {"hu_HU.UTF-8", 1250}, {"hu-HU", 1250},      {"pl_PL", 1250},       {"sr_RS@latin", 1250},
        {"sr-Latn-RS", 1250},  {"sr_RS", 1251},      {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251},
        {"el_GR", 1253},       {"tr_TR", 1254},      {"he_IL", 1255},       {"ar_EG", 1256},
        {"lt_LT", 1257},       {"vi_VN", 1258},      {"th_TH", 874},        {"ja_JP.UTF-8", 932},
        {"zh_CN", 936},        {"zh_SG", 936},       {"ko_KR", 949},        {"zh_TW", 950},
        {"zh_HK", 950},        {"de_DE@euro", 1252}, {"en_GB", 1252},       {"C", 1252},
        {"POSIX", 1252},       {"", 1252},
    };
    for (const Case& c : cases) EXPECT_EQ(ansiCodePageForLocale(c.locale), c.codePage) << c.locale;
}

TEST(CodePages, ConvertToUtf8) {
    struct Case {
        const char* name;
        // A view with its own length, because one case holds a zero byte that would end a plain C
        // string.
        std::string_view bytes;
        int codePage;
        std::string_view utf8;
    };
    // EF BF BD is U+FFFD, the replacement character. It stands in for a byte the code page leaves
    // undefined, for a lead byte whose second byte is missing, and for a byte above ASCII in an
    // unknown code page. A zero byte ends the text, so the E9 after it is not converted.
    const Case cases[] = {
        {"AcuteE1252", "caf\xE9", 1252, "caf\xC3\xA9"},
        {"AcuteE1250", "caf\xE9", 1250, "caf\xC3\xA9"},
        {"DoubleAcute1250", "\xF5", 1250, "\xC5\x91"},         // o with double acute
        {"Cyrillic1251", "\xC0\xE1", 1251, "\xD0\x90\xD0\xB1"},  // capital A, small be
        {"Euro1252", "\x80", 1252, "\xE2\x82\xAC"},
        {"Undefined1252", "a\x81z", 1252, "a\xEF\xBF\xBDz"},
        {"DoubleByte932", "\x82\xA0", 932, "\xE3\x81\x82"},    // hiragana a
        {"TruncatedPair932", "a\x82", 932, "a\xEF\xBF\xBD"},
        {"StopsAtZero", std::string_view("ab\0\xE9", 4), 1252, "ab"},
        {"UnknownCodePage", "a\xE9", 12345, "a\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(ansiToUtf8(c.bytes, c.codePage), c.utf8) << c.name;
}

// A script modifier becomes a subtag between language and region, so "uz_UZ@cyrillic" gives
// "uz-Cyrl-UZ". "@valencia" names no script and is dropped.
TEST(Locale, WindowsStyleNames) {
    EXPECT_EQ(windowsLocaleName("hu_HU.UTF-8"), "hu-HU");
    EXPECT_EQ(windowsLocaleName("sr_RS@latin"), "sr-Latn-RS");
    EXPECT_EQ(windowsLocaleName("uz_UZ@cyrillic"), "uz-Cyrl-UZ");
    EXPECT_EQ(windowsLocaleName("ca_ES@valencia"), "ca-ES");
    EXPECT_EQ(windowsLocaleName("C.UTF-8"), "");
}

TEST(Folders, ProgramFolderHoldsThisProgram) {
    const std::u16string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    // The folder ends in a slash, so a file name can be appended to it directly.
    EXPECT_EQ(folder.back(), u'/');
    EXPECT_TRUE(isFolder(folder));
}

TEST(Folders, PathQuestions) {
    test::TemporaryFolder root;
    test::writeBytes(root / "file", "12345");
    test::writeBytes(root / "empty", "");
    EXPECT_TRUE(pathExists(root.text("file")));
    EXPECT_TRUE(pathExists(root.text("file") + u"/"));  // a file where a folder is expected exists
    EXPECT_FALSE(pathExists(root.text("missing")));
    EXPECT_FALSE(isFolder(root.text("file")));
    EXPECT_TRUE(isFolder(root.text()));
    EXPECT_EQ(fileSize(root.text("file")), 5u);
    // An empty file has the size 0, while a folder or a missing path has no size at all; callers
    // must not treat the two alike.
    EXPECT_EQ(fileSize(root.text("empty")), 0u);
    EXPECT_EQ(fileSize(root.text()), std::nullopt);
    EXPECT_EQ(fileSize(root.text("missing")), std::nullopt);

    EXPECT_TRUE(isWritableFolder(root.text()));
    EXPECT_TRUE(isWritableFolder(root.text() + u"/"));
    EXPECT_FALSE(isWritableFolder(root.text("file")));
    EXPECT_FALSE(isWritableFolder(root.text("missing")));
    // The system's own folders are not an ordinary user's (root may write them).
    if (geteuid() != 0) {
        EXPECT_FALSE(isWritableFolder(u"/usr/"));
    }

    // Each folder made is this user's alone; one already there keeps its permissions.
    namespace fs = std::filesystem;
    fs::create_directory(root / "a");
    // These permissions, 0750, differ from the 0700 that new folders get, so any change to the
    // existing folder would be noticed.
    fs::permissions(root / "a", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // One call makes both missing levels, b and c, and accepts the slash at the end.
    EXPECT_TRUE(createFolders(root.text("a/b/c/")));
    EXPECT_TRUE(isFolder(root.text("a/b/c")));
    for (const char* made : {"a/b", "a/b/c"}) {
        EXPECT_EQ(fs::status(root / made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
    }
    EXPECT_EQ(fs::status(root / "a").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // A regular file stands in the way, so no folder can be made beneath it.
    EXPECT_FALSE(createFolders(root.text("file/sub/")));
}

// The preferences' fallback where the folder takes no new file: a regular
// file rewritten and cut to its new length; anything else, a link above all,
// refused and left as it was.
TEST(PlatformServices, RewritingInPlaceNeverGoesThroughALink) {
    namespace fs = std::filesystem;
    test::TemporaryFolder root;
    test::writeBytes(root / "target", "someone else's");
    fs::create_symlink(root / "target", root / "link");
    fs::create_symlink(root / "missing", root / "dangling");
    // Nothing reads from this pipe, so an ordinary blocking open for writing would wait for ever;
    // the refusal must come without such a wait.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    test::writeBytes(root / "file", "a longer old content");
    const std::string_view text = "new";
    // Views the three bytes of text without copying them, and without a terminating zero.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    struct Case {
        const char* name;
        FileError result;
    };
    // The missing file is refused too: rewriting needs a file that is already there and does not
    // create one.
    for (const Case& c : {Case{"file", FileError::None}, Case{"link", FileError::CannotOpen},
                          Case{"dangling", FileError::CannotOpen}, Case{"pipe", FileError::CannotOpen},
                          Case{"missing", FileError::CannotOpen}}) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_EQ(rewriteFileInPlace(root / c.name, bytes, &reason), c.result);
        // A reason is given exactly when the rewriting fails.
        EXPECT_EQ(reason.empty(), c.result == FileError::None) << reason;
    }
    // Without the cut to the new length the file would read "newonger old content".
    EXPECT_EQ(test::fileText(root / "file"), "new");
    EXPECT_EQ(test::fileText(root / "target"), "someone else's");
    // The dangling link points here, so writing through it would have created this file.
    EXPECT_FALSE(fs::exists(root / "missing"));
}

}  // namespace
}  // namespace pivora
