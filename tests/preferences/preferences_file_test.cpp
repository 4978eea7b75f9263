/*
 * Checks the preferences file as exact bytes on disk and as values read back. Each test writes or
 * saves "Pivora Builder.prefs" in a temporary folder of its own, so no test depends on what
 * another left behind. The language and the remembered places share that one file but are read by
 * separate calls, and the tests pin down how each call treats missing or malformed entries.
 * Expected texts are spelled out in full, so a change to group order, spacing or line ends fails
 * here.
 */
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
    // The old file holds a comment, a foreign group and another language, so the comparison below
    // shows that saving replaces the whole file and merges nothing from it.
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
    // The byte order mark, the spaces around the equals sign and the carriage returns are all
    // optional on reading: the first row has them, the second has none.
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
        // No row expects this text, so a load that left the variable untouched would fail even
        // where the empty text is expected.
        std::u16string id = u"before";
        EXPECT_TRUE(loadPreferences(folder.text(), id)) << c.content;
        EXPECT_EQ(id, c.expected) << c.content;
    }
}

TEST(PreferencesFile, MissingFileLeavesTheLanguage) {
    TemporaryFolder folder;
    std::u16string id = u"hu_HU";
    // A missing file differs from a file without the key: here the result is false and the
    // caller's language stays, there it is true and the language becomes empty.
    EXPECT_FALSE(loadPreferences(folder.text(), id));
    EXPECT_EQ(id, u"hu_HU");
    // Saving does not create a missing folder; it reports failure.
    EXPECT_FALSE(savePreferences(folder.text() + u"missing/", u"en_GB"));
}


TEST(PreferencesFile, PlacesGoInGroupsOfTheirOwnAfterTheLanguageAndComeBack) {
    TemporaryFolder folder;
    RememberedPlaces places;
    places.picturesFolder = u"/home/ann/Pictures/";
    places.packFolder = u"/home/ann/Packs/";
    places.projectFolder = u"/home/ann/Projekte/Strände/";
    places.windowWidth = 1500;
    places.windowHeight = 800;
    // False on purpose: a file without this entry reads as maximized, so only a value really
    // written and read back can give false.
    places.windowMaximized = false;
    places.fileDialogWidth = 1100;
    places.fileDialogHeight = 640;
    // After the first five the list is 5, 4, 3, 2, 1. Repeating 2 moves it to the front without a
    // second entry (2, 5, 4, 3, 1), and 6 then pushes out 1, the oldest, as the list holds five.
    for (const char16_t* path : {u"/p/1.json", u"/p/2.json", u"/p/3.tovi", u"/p/4.json", u"/p/5.json", u"/p/2.json",
                                 u"/p/6.json"})
        rememberRecentFile(places, path);
    EXPECT_EQ(places.recentFiles,
              (std::vector<std::u16string>{u"/p/6.json", u"/p/2.json", u"/p/5.json", u"/p/4.json", u"/p/3.tovi"}));
    ASSERT_TRUE(savePreferences(folder.text(), u"de_DE", places));
    EXPECT_EQ(fileText(folder / "Pivora Builder.prefs"),
              "\xEF\xBB\xBF\r\n; Pivora Builder Preferences\r\n[Language]\r\nLanguage = de_DE\r\n"
              "[Folders]\r\nPictures = /home/ann/Pictures/\r\nPacks = /home/ann/Packs/\r\n"
              "Projects = /home/ann/Projekte/Str\xC3\xA4nde/\r\n"
              "[Window]\r\nWidth = 1500\r\nHeight = 800\r\nMaximized = 0\r\n"
              "[File dialogs]\r\nWidth = 1100\r\nHeight = 640\r\n"
              "[Recent files]\r\nFile1 = /p/6.json\r\nFile2 = /p/2.json\r\nFile3 = /p/5.json\r\n"
              "File4 = /p/4.json\r\nFile5 = /p/3.tovi\r\n");
    // A program that knows only the language still finds it.
    std::u16string id;
    EXPECT_TRUE(loadPreferences(folder.text(), id));
    EXPECT_EQ(id, u"de_DE");
    const RememberedPlaces back = loadRememberedPlaces(folder.text());
    EXPECT_EQ(back.picturesFolder, places.picturesFolder);
    EXPECT_EQ(back.packFolder, places.packFolder);
    EXPECT_EQ(back.projectFolder, places.projectFolder);
    EXPECT_EQ(back.windowWidth, 1500);
    EXPECT_EQ(back.windowHeight, 800);
    EXPECT_FALSE(back.windowMaximized);
    EXPECT_EQ(back.recentFiles, places.recentFiles);
    EXPECT_EQ(back.fileDialogWidth, 1100);
    EXPECT_EQ(back.fileDialogHeight, 640);
    // Works on the list in memory only; the entry goes from the middle and the others keep their
    // order.
    forgetRecentFile(places, u"/p/5.json");
    EXPECT_EQ(places.recentFiles, (std::vector<std::u16string>{u"/p/6.json", u"/p/2.json", u"/p/4.json", u"/p/3.tovi"}));
}

// Width and height stand or fall together: each must be a whole number from 1 to 32768, or both
// become 0, so a good height of 800 is dropped beside a width of 32769. The maximized flag is
// judged apart from them.
TEST(PreferencesFile, PlacesThatAreNotWhatTheyShouldBeTakeTheirStartValues) {
    struct Case {
        const char* name;
        const char* content;
        int width, height;
        bool maximized;
        // In the last row the gaps at 1 and 4 are skipped, the second /b is dropped, and File6 is
        // not read although the list has room, which leaves /b, /a.
        std::vector<std::u16string> recent;
    };
    const Case cases[] = {
        {"no file of an older program's places", "[Language]\r\nLanguage = en_GB\r\n", 0, 0, true, {}},
        {"a width of letters", "[Window]\r\nWidth = wide\r\nHeight = 800\r\n", 0, 0, true, {}},
        {"a negative height", "[Window]\r\nWidth = 900\r\nHeight = -800\r\n", 0, 0, true, {}},
        {"a side of 0", "[Window]\r\nWidth = 0\r\nHeight = 800\r\n", 0, 0, true, {}},
        {"the largest side", "[Window]\r\nWidth = 32768\r\nHeight = 1\r\nMaximized = 0\r\n", 32768, 1, false, {}},
        {"one past it", "[Window]\r\nWidth = 32769\r\nHeight = 800\r\n", 0, 0, true, {}},
        {"a number too long for an int", "[Window]\r\nWidth = 99999999999999\r\nHeight = 800\r\n", 0, 0, true, {}},
        {"maximized unless 0", "[Window]\r\nWidth = 900\r\nHeight = 800\r\nMaximized = yes\r\n", 900, 800, true, {}},
        {"recent files with gaps and twice", "[Recent files]\r\nFile2 = /b\r\nFile3 = /a\r\nFile5 = /b\r\nFile6 = /c\r\n",
         0, 0, true, {u"/b", u"/a"}},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        writeBytes(folder / "Pivora Builder.prefs", c.content);
        const RememberedPlaces places = loadRememberedPlaces(folder.text());
        EXPECT_EQ(places.windowWidth, c.width) << c.name;
        EXPECT_EQ(places.windowHeight, c.height) << c.name;
        EXPECT_EQ(places.windowMaximized, c.maximized) << c.name;
        EXPECT_EQ(places.recentFiles, c.recent) << c.name;
    }
    // The file dialogs' size is read by the same rule, apart from the window's.
    const char* const dialogSizes[] = {
        "[File dialogs]\r\nWidth = 900\r\n",                     // no height
        "[File dialogs]\r\nWidth = 0\r\nHeight = 600\r\n",      // not a side
        "[File dialogs]\r\nWidth = -900\r\nHeight = 600\r\n",
        "[File dialogs]\r\nWidth = 900px\r\nHeight = 600\r\n",
        "[File dialogs]\r\nWidth = 99999999999\r\nHeight = 600\r\n",
        "[Window]\r\nWidth = 900\r\nHeight = 600\r\n",          // the window's, not the dialogs'
    };
    // Both sides must come out 0 even where one is valid alone, and the last text shows that keys
    // of the same name are kept apart by their group.
    for (const char* content : dialogSizes) {
        TemporaryFolder folder;
        writeBytes(folder / "Pivora Builder.prefs", content);
        const RememberedPlaces places = loadRememberedPlaces(folder.text());
        EXPECT_EQ(places.fileDialogWidth, 0) << content;
        EXPECT_EQ(places.fileDialogHeight, 0) << content;
    }
}

}  // namespace
}  // namespace pivora
