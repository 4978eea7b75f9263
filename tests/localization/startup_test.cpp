#include "localization/startup.h"

#include <gtest/gtest.h>

#include "preferences/preference_document.h"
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
    // Every folder made under the configuration home is the user's alone.
    for (const fs::path& made : {configDir, configDir / "Kestravo", appDataDir}) {
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
    }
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

// A preferences file larger than any real one is not read (a sparse file of
// gigabytes costs nothing to make), as a file that cannot be read: next to
// the program, the user's own folder serves; there, the default preferences
// are used, and the file is rewritten at exit.
TEST_F(StartUp, AHugePreferencesFileIsNotRead) {
    struct Case {
        const char* name;
        bool inProgramFolder;
        std::uint64_t size;  // the file's, beyond its text
        const char* expectedLanguage;
    };
    const Case cases[] = {
        {"beside the program, one byte over", true, kMaxPreferenceFileSize + 1, "de_DE"},
        {"beside the program, 3 GiB", true, std::uint64_t{3} << 30, "de_DE"},
        {"in the user's folder, one byte over", false, kMaxPreferenceFileSize + 1, "hu_HU"},
        {"in the user's folder, 3 GiB", false, std::uint64_t{3} << 30, "hu_HU"},
        {"in the user's folder, at the bound", false, kMaxPreferenceFileSize, "en_GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(programDir / "Pivora Builder.prefs");
        fs::remove_all(configDir);
        fs::create_directories(appDataDir);
        const fs::path huge = (c.inProgramFolder ? programDir : appDataDir) / "Pivora Builder.prefs";
        writeBytes(huge, preferencesBytes("en_GB"));
        fs::resize_file(huge, c.size);
        if (c.inProgramFolder) writeBytes(appDataDir / "Pivora Builder.prefs", preferencesBytes("de_DE"));
        start("hu_HU.UTF-8");
        EXPECT_EQ(state.currentLanguageId, utf8ToUtf16(c.expectedLanguage));
        EXPECT_EQ(folders.preferencesFolder, folders.appDataFolder);
        ASSERT_TRUE(shutDownLocalization(folders, state));
        EXPECT_EQ(fileText(appDataDir / "Pivora Builder.prefs"), preferencesBytes(c.expectedLanguage));
        if (c.inProgramFolder) {
            EXPECT_EQ(fs::file_size(huge), c.size);  // left as it was
        }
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
