#include "localization/startup.h"

#include <gtest/gtest.h>

#include "tests/localization/language_fixtures.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;
using test::fileText;
using test::writeBytes;

std::string preferencesBytes(std::string_view id) {
    return "\xEF\xBB\xBF\r\n; Pivora Builder Preferences\r\n[Language]\r\nLanguage = " + std::string(id) + "\r\n";
}

class StartUp : public ::testing::Test {
protected:
    StartUp() {
        fs::create_directories(programDir);
        for (auto [file, name, text] : {std::tuple{"en_GB.language", "English", "New"},
                                        {"hu_HU.language", "Magyar", "\xC3\x9Aj"},
                                        {"de_DE.language", "Deutsch", "Neu"}}) {
            test::writeLanguageFile(programDir / "Pivora Builder.languages", file, name,
                                    std::string("[MENU]\r\ntMenuNEW = ") + text + "\r\n");
        }
    }

    void start(std::string locale = "hu_HU.UTF-8", std::optional<bool> programFolderWritable = std::nullopt) {
        StartupEnvironment environment;
        environment.programFolder = utf8ToUtf16(programDir.string() + "/");
        environment.configFolder = utf8ToUtf16(configDir.string());
        environment.userLocale = locale;
        environment.programFolderWritable = programFolderWritable;
        startUpLocalization(environment, folders, state, catalogue, table);
    }

    test::TemporaryFolder root;
    fs::path programDir = root / "program";
    fs::path configDir = root / "config";
    fs::path appDataDir = configDir / "Kestravo" / "Pivora Builder";
    ProgramFolders folders;
    LocalizationState state;
    LanguageCatalogue catalogue;
    StringTable table;
};

TEST_F(StartUp, PreferencesInTheProgramFolderWinAndStayThere) {
    writeBytes(programDir / "Pivora Builder.prefs", "[language]\r\nlanguage = de_DE\r\n");
    start();
    EXPECT_EQ(state.currentLanguageId, u"de_DE");
    EXPECT_EQ(table.lookup(u"tMenuNEW"), u"Neu");
    EXPECT_EQ(folders.preferencesFolder, folders.programFolder);
    EXPECT_EQ(state.languagesPath, folders.programFolder + u"Pivora Builder.languages");
    EXPECT_FALSE(fs::exists(configDir / "Kestravo"));  // neither read nor created

    state.currentLanguageId = u"en_GB";
    EXPECT_TRUE(shutDownLocalization(folders, state));
    EXPECT_EQ(fileText(programDir / "Pivora Builder.prefs"), preferencesBytes("en_GB"));
    EXPECT_FALSE(fs::exists(configDir / "Kestravo"));
}

// An installed program: its folder is the system's, so a preferences file
// there is not the user's and could not keep the user's choice.
TEST_F(StartUp, PreferencesInAProgramFolderTheUserCannotWriteAreNotUsed) {
    writeBytes(programDir / "Pivora Builder.prefs", "[Language]\r\nLanguage = de_DE\r\n");
    start("hu_HU.UTF-8", false);
    EXPECT_EQ(folders.preferencesFolder, folders.appDataFolder);
    EXPECT_EQ(state.currentLanguageId, u"hu_HU");  // the locale, as without any file
    EXPECT_TRUE(fs::is_directory(appDataDir));
    ASSERT_TRUE(shutDownLocalization(folders, state));
    EXPECT_EQ(fileText(appDataDir / "Pivora Builder.prefs"), preferencesBytes("hu_HU"));
    EXPECT_EQ(fileText(programDir / "Pivora Builder.prefs"), "[Language]\r\nLanguage = de_DE\r\n");
}

TEST_F(StartUp, WithoutPreferencesTheLocaleDecidesAndTheFileIsMadeAtExit) {
    start("hu_HU.UTF-8");
    EXPECT_TRUE(fs::is_directory(appDataDir));  // both levels created
    EXPECT_EQ(folders.appDataFolder, utf8ToUtf16(appDataDir.string() + "/"));
    EXPECT_EQ(folders.preferencesFolder, folders.appDataFolder);
    EXPECT_EQ(state.currentLanguageId, u"hu_HU");
    EXPECT_EQ(table.lookup(u"tMenuNEW"), u"\u00DAj");
    ASSERT_TRUE(shutDownLocalization(folders, state));
    EXPECT_EQ(fileText(appDataDir / "Pivora Builder.prefs"), preferencesBytes("hu_HU"));

    // The next start finds the file there, whatever the locale says now.
    ProgramFolders again;
    LocalizationState againState;
    StartupEnvironment environment{folders.programFolder, utf8ToUtf16(configDir.string()), "de_DE.UTF-8", std::nullopt};
    startUpLocalization(environment, again, againState, catalogue, table);
    EXPECT_EQ(againState.currentLanguageId, u"hu_HU");
}

TEST_F(StartUp, FallsBackToBritishEnglish) {
    struct Case {
        const char* name;
        const char* programPreferences;  // nullptr: none
        const char* appDataPreferences;
        const char* locale;
    };
    const Case cases[] = {
        {"LocaleWithoutAFile", nullptr, nullptr, "en_US.UTF-8"},
        {"NoLocale", nullptr, nullptr, "C"},
        {"PreferredLanguageWithoutAFile", nullptr, "[Language]\r\nLanguage = fr_FR\r\n", "hu_HU.UTF-8"},
        {"TrailingSpaceInTheValue", nullptr, "[Language]\r\nLanguage = hu_HU \r\n", "hu_HU.UTF-8"},
        // An empty value next to the program does not consult the locale.
        {"EmptyValueInTheProgramFolder", "[Language]\r\nLanguage =\r\n", nullptr, "hu_HU.UTF-8"},
        {"NoKeyInTheProgramFolder", "; nothing\r\n", nullptr, "hu_HU.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(programDir / "Pivora Builder.prefs");
        fs::remove_all(configDir);
        if (c.programPreferences != nullptr) writeBytes(programDir / "Pivora Builder.prefs", c.programPreferences);
        if (c.appDataPreferences != nullptr) {
            fs::create_directories(appDataDir);
            writeBytes(appDataDir / "Pivora Builder.prefs", c.appDataPreferences);
        }
        start(c.locale);
        EXPECT_EQ(state.currentLanguageId, u"en_GB");
        EXPECT_EQ(table.lookup(u"tMenuNEW"), u"New");
    }
}

TEST_F(StartUp, PreferencesInTheAppDataFolderAreRewrittenThere) {
    fs::create_directories(appDataDir);
    writeBytes(appDataDir / "Pivora Builder.prefs", "[Language]\r\nLanguage = de_DE\r\n[Mine]\r\nx = 1\r\n");
    start();
    EXPECT_EQ(state.currentLanguageId, u"de_DE");
    ASSERT_TRUE(shutDownLocalization(folders, state));
    EXPECT_EQ(fileText(appDataDir / "Pivora Builder.prefs"), preferencesBytes("de_DE"));
    EXPECT_FALSE(fs::exists(programDir / "Pivora Builder.prefs"));
}

TEST_F(StartUp, AnEmptyLanguagesFileLeavesEveryTextEmpty) {
    fs::remove_all(programDir / "Pivora Builder.languages");
    writeBytes(programDir / "Pivora Builder.languages", "");
    start();
    EXPECT_TRUE(catalogue.empty());
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(state.currentLanguageId, u"en_GB");
}

TEST_F(StartUp, WithoutAnyHomeThePreferencesUseTheCurrentFolder) {
    const fs::path before = fs::current_path();
    const fs::path here = root / "here";
    fs::create_directories(here);
    fs::current_path(here);
    StartupEnvironment environment{utf8ToUtf16(programDir.string() + "/"), u"", "C", std::nullopt};
    startUpLocalization(environment, folders, state, catalogue, table);
    const bool saved = shutDownLocalization(folders, state);
    fs::current_path(before);
    EXPECT_EQ(folders.appDataFolder, u"");
    EXPECT_TRUE(saved);
    EXPECT_EQ(fileText(here / "Pivora Builder.prefs"), preferencesBytes("en_GB"));
}

TEST(AppDataFolder, UnderTheConfigurationFolder) {
    EXPECT_EQ(appDataFolderFor(u"/home/u/.config"), u"/home/u/.config/Kestravo/Pivora Builder/");
    EXPECT_EQ(appDataFolderFor(u"/home/u/.config/"), u"/home/u/.config/Kestravo/Pivora Builder/");
    EXPECT_EQ(appDataFolderFor(u""), u"");
}

}  // namespace
}  // namespace pivora
