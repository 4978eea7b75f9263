#include "preferences/preferences_file.h"

#include <gtest/gtest.h>

#include "tests/preferences/test_files.h"

namespace pivora {
namespace {

using test::fileText;
using test::TemporaryFolder;
using test::writeBytes;

TEST(PreferencesFile, SavedByteForByte) {
    TemporaryFolder folder;
    writeBytes(folder / "Pivora Builder.prefs", "; a user's note\r\n[Other]\r\nkept = no\r\n[Language]\r\nLanguage = de_DE\r\n");
    ASSERT_TRUE(savePreferences(folder.text(), u"en_GB"));
    EXPECT_EQ(fileText(folder / "Pivora Builder.prefs"),
              "\xEF\xBB\xBF\r\n; Pivora Builder Preferences\r\n[Language]\r\nLanguage = en_GB\r\n");
}

TEST(PreferencesFile, LoadTable) {
    struct Case {
        const char* content;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF\r\n; Pivora Builder Preferences\r\n[Language]\r\nLanguage = hu_HU\r\n", u"hu_HU"},
        {"[LANGUAGE]\nlanguage=de_DE\n", u"de_DE"},    // other letter case
        {"[Language]\r\nLanguage = hu_HU \r\n", u"hu_HU "},  // the trailing space stays
        {"[Language]\r\nOther = x\r\n", u""},          // no key: the empty text
        {"Language = top\r\n", u""},                   // no group
        {"", u""},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        writeBytes(folder / "Pivora Builder.prefs", c.content);
        std::u16string id = u"before";
        EXPECT_TRUE(loadPreferences(folder.text(), id)) << c.content;
        EXPECT_EQ(id, c.expected) << c.content;
    }
}

TEST(PreferencesFile, MissingFileLeavesTheLanguage) {
    TemporaryFolder folder;
    std::u16string id = u"hu_HU";
    EXPECT_FALSE(loadPreferences(folder.text(), id));
    EXPECT_EQ(id, u"hu_HU");
    EXPECT_FALSE(savePreferences(folder.text() + u"missing/", u"en_GB"));
}

TEST(PreferencesFile, TheFileDialogSizeHasAGroupOfItsOwnAfterTheLanguage) {
    TemporaryFolder folder;
    ASSERT_TRUE(savePreferences(folder.text(), u"hu_HU"));
    ASSERT_TRUE(saveFileDialogSize(folder.text(), {1100, 640}));
    EXPECT_EQ(fileText(folder / "Pivora Builder.prefs"),
              "\xEF\xBB\xBF\r\n; Pivora Builder Preferences\r\n[Language]\r\nLanguage = hu_HU\r\n"
              "[File dialogs]\r\nWidth = 1100\r\nHeight = 640\r\n");
    std::u16string id;
    ASSERT_TRUE(loadPreferences(folder.text(), id));
    EXPECT_EQ(id, u"hu_HU");
    EXPECT_EQ(loadFileDialogSize(folder.text()), (RememberedSize{1100, 640}));
    ASSERT_TRUE(saveFileDialogSize(folder.text(), {900, 700}));  // replaced in place
    EXPECT_EQ(loadFileDialogSize(folder.text()), (RememberedSize{900, 700}));
    EXPECT_FALSE(saveFileDialogSize(folder.text() + u"missing/", {900, 700}));
}

TEST(PreferencesFile, AFileDialogSizeThatIsNoSizeReadsAsNone) {
    const char* const contents[] = {
        "[Language]\r\nLanguage = de_DE\r\n",                         // no group
        "[File dialogs]\r\nWidth = 900\r\n",                          // no height
        "[File dialogs]\r\nWidth = 0\r\nHeight = 600\r\n",           // not a side
        "[File dialogs]\r\nWidth = -900\r\nHeight = 600\r\n",
        "[File dialogs]\r\nWidth = 900px\r\nHeight = 600\r\n",
        "[File dialogs]\r\nWidth = 100001\r\nHeight = 600\r\n",      // beyond any screen
        "[File dialogs]\r\nWidth = 99999999999\r\nHeight = 600\r\n",
    };
    for (const char* content : contents) {
        TemporaryFolder folder;
        writeBytes(folder / "Pivora Builder.prefs", content);
        EXPECT_EQ(loadFileDialogSize(folder.text()), RememberedSize{}) << content;
    }
    TemporaryFolder none;
    EXPECT_EQ(loadFileDialogSize(none.text()), RememberedSize{});
}

}  // namespace
}  // namespace pivora
