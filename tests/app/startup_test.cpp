// Start-up and shutdown: where the preferences come from and go to, which
// language the window speaks, and the program's exit code.
#include <QProcess>
#include <QProcessEnvironment>

#include <fstream>

#include "app/desktop_program.h"
#include "app/ids.h"
#include "app/main_loop.h"
#include "desktop_fixture.h"
#include "platform/dialogs.h"
#include "platform/windows.h"

namespace pivora::test {
namespace {

// Starts the desktop with chosen preferences files and locales, and checks which language, folders
// and window placement result and what the shutdown writes. The StartupTest cases work inside the
// test process: files are laid out first, then start is called, then shutDownDesktop, and the
// files are read afterwards. The DesktopProgram cases launch built programs through runProgram in
// a temporary home and judge them by exit code, output and the files left behind.
class StartupTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        // Only the File menu's title differs from the English texts, which is enough for a test to
        // tell the two languages apart on screen.
        auto hungarian = englishTexts();
        hungarian["tMenuFILE"] = "Fájl";
        writeLanguage(languagesFolder, "hu_HU", "Magyar", hungarian);
    }
    std::string programPrefs() const { return programFolder.native + "/Pivora Builder.prefs"; }
    std::string appDataPrefs() const { return appDataFolder + "/Pivora Builder.prefs"; }
};

TEST_F(StartupTest, PreferencesInTheProgramFolderAreReadAndWrittenThere) {
    writePreferences(programFolder.native, "hu_HU");
    // The locale names a third language, so the Hungarian window can have come only from the
    // preferences file.
    ASSERT_TRUE(start("de_DE.UTF-8"));
    EXPECT_EQ(state->localization.currentLanguageId, u"hu_HU");
    EXPECT_EQ(state->folders.preferencesFolder, programFolder.path());
    EXPECT_EQ(menuTitle(kMainWindow, kFileMenu), u"Fájl");
    EXPECT_FALSE(exists(configFolder.native + "/Kestravo"));  // neither read nor created

    shutDownDesktop(*state);
    EXPECT_NE(fileText(programPrefs()).find("Language = hu_HU\r\n"), std::string::npos);
    // Checked again after the shutdown, since saving could create the folder even when the start
    // did not.
    EXPECT_FALSE(exists(configFolder.native + "/Kestravo"));
}

TEST_F(StartupTest, TheFileDialogsKeepTheirSizeFromOneRunToTheNext) {
    std::ofstream(programPrefs(), std::ios::binary)
        << "[Language]\r\nLanguage = hu_HU\r\n[File dialogs]\r\nWidth = 1000\r\nHeight = 640\r\n";
    ASSERT_TRUE(start());
    EXPECT_EQ(fileDialogSize(), (Size{1000, 640}));
    setFileDialogSize({1100, 700});  // as a dialog leaves it when it closes
    shutDownDesktop(*state);
    const std::string saved = fileText(programPrefs());
    EXPECT_EQ(saved.find("[Language]\r\nLanguage = hu_HU\r\n"), saved.find("[Language]")) << saved;
    EXPECT_NE(saved.find("[File dialogs]\r\nWidth = 1100\r\nHeight = 700\r\n"), std::string::npos) << saved;
    // The size is kept outside DesktopState and would otherwise carry over into later tests of the
    // same process.
    setFileDialogSize({});
}

TEST_F(StartupTest, WithoutPreferencesTheLocaleDecidesAndTheFileGoesToTheNewFolder) {
    ASSERT_TRUE(start("hu_HU.UTF-8"));
    EXPECT_TRUE(exists(appDataFolder));  // Kestravo and Pivora Builder created
    EXPECT_EQ(state->localization.currentLanguageId, u"hu_HU");
    EXPECT_EQ(menuTitle(kMainWindow, kFileMenu), u"Fájl");
    // The current language's entry carries the check mark.
    ASSERT_TRUE(state->markedLanguage.has_value());
    const CommandId marked = *state->markedLanguage;
    EXPECT_TRUE(isLanguageCommand(marked));
    EXPECT_TRUE(isMenuEntryChecked(kMainWindow, marked));
    EXPECT_EQ(menuEntryText(kMainWindow, marked), u"Magyar");

    shutDownDesktop(*state);
    EXPECT_NE(fileText(appDataPrefs()).find("Language = hu_HU\r\n"), std::string::npos);
    EXPECT_FALSE(exists(programPrefs()));
}

TEST_F(StartupTest, UnknownLocaleFallsBackToEnglishAndPreferencesInTheAppDataFolderAreRewritten) {
    writePreferences(appDataFolder, "");
    // There is no French file among the languages, so English is used, and the shutdown writes the
    // language actually in use, en_GB, in place of the empty entry.
    ASSERT_TRUE(start("fr_FR.UTF-8"));
    EXPECT_EQ(state->localization.currentLanguageId, u"en_GB");
    EXPECT_EQ(state->folders.preferencesFolder, state->folders.appDataFolder);
    EXPECT_EQ(menuTitle(kMainWindow, kFileMenu), u"File");
    shutDownDesktop(*state);
    EXPECT_NE(fileText(appDataPrefs()).find("Language = en_GB\r\n"), std::string::npos);
}

TEST_F(StartupTest, TheNextSittingFindsTheFoldersAndTheWindowAsThisOneLeftThem) {
    ASSERT_TRUE(start());
    EXPECT_TRUE(windowPlacement(kMainWindow).maximized);  // the first start
    state->import.lastFolder = u"/home/ann/Bilder/";
    state->places.packFolder = u"/home/ann/Packs/";
    showWindow(kMainWindow, ShowMode::Normal);
    setRestoredClientSize(kMainWindow, {1400, 800});
    // A change of window state arrives through events, so it has to be waited for; shutting down
    // at once could still save the window as maximized.
    processUntil([] { return !windowPlacement(kMainWindow).maximized; });
    shutDownDesktop(*state);
    destroyWindow(kMainWindow);

    // The new state holds none of the old values and the old window is destroyed, so the folders
    // and the size must come back from what the shutdown wrote.
    state = std::make_unique<DesktopState>();
    ASSERT_TRUE(start());
    EXPECT_EQ(state->import.lastFolder, u"/home/ann/Bilder/");
    EXPECT_EQ(state->places.packFolder, u"/home/ann/Packs/");
    const WindowPlacement placement = windowPlacement(kMainWindow);
    EXPECT_FALSE(placement.maximized);
    EXPECT_EQ(placement.restoredClientSize, (Size{1400, 800}));
    EXPECT_EQ(clientSize(kMainWindow), (Size{1400, 800}));

    // Maximized again when the sitting ends maximized.
    showWindow(kMainWindow, ShowMode::Maximized);
    processUntil([] { return windowPlacement(kMainWindow).maximized; });
    shutDownDesktop(*state);
    destroyWindow(kMainWindow);
    state = std::make_unique<DesktopState>();
    ASSERT_TRUE(start());
    EXPECT_TRUE(windowPlacement(kMainWindow).maximized);
    // The size for the restored window survives a sitting that ended maximized; the large
    // maximized size must not take its place.
    EXPECT_EQ(windowPlacement(kMainWindow).restoredClientSize, (Size{1400, 800}));
}

TEST_F(StartupTest, EmptyLanguageInTheProgramFolderIgnoresTheLocale) {
    writePreferences(programFolder.native, "");
    // The same locale gives Hungarian when there is no preferences file. Here the file exists with
    // an empty language, and that is enough to keep the locale from being asked.
    ASSERT_TRUE(start("hu_HU.UTF-8"));
    EXPECT_EQ(state->localization.currentLanguageId, u"en_GB");
}

TEST_F(StartupTest, MainWindowIsShownMaximizedWithItsFixedTitle) {
    ASSERT_TRUE(start());
    EXPECT_EQ(windowTitle(kMainWindow), u"Pivora Builder v1.0 (x86) - Kestravo");
    EXPECT_EQ(activeWindow(), kMainWindow);
    EXPECT_EQ(state->metrics.toolbarHeight, toolbarHeight(kMainWindow));
    EXPECT_GT(state->metrics.toolbarHeight, 32);
    EXPECT_GT(state->metrics.statusBarHeight, 0);
    // The offscreen screen is 1920 x 1080; maximized, the client area takes it
    // all but the frame and the menu bar.
    const Size client = clientSize(kMainWindow);
    // The limits leave 120 of the 1920 pixels in width and 130 of the 1080 in height for the frame
    // and the menu bar, so the test does not depend on their exact sizes.
    EXPECT_GT(client.width, 1800);
    EXPECT_GT(client.height, 950);
    EXPECT_TRUE(resolvedFontFamily(state->fonts.text).size() > 0);
    for (const Picture& p : state->pictures) EXPECT_FALSE(p.empty());
}

// The program itself, started as a process.
QProcessEnvironment programEnvironment(const std::string& home) {
    // The rest of the environment is kept, but both ways to the configuration folder lead into the
    // temporary home, so a run cannot read or change the user's own preferences.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home + "/.config"));
    return env;
}

// The program as it ships, and the same program with the start-up report of
// the benchmark (tests/support/startup_report.cpp): it tells when its window
// is shown and its first frame painted, then ends.
constexpr const char* kProgram = "pivora-builder";
constexpr const char* kReportingProgram = "pivora-builder-startup-report";

// Returns the exit code, -1 when the program did not start or was still running after 60 seconds,
// and -2 when it crashed. Exit codes are not negative here, so the three cannot be confused.
// output may be null and is filled only when the program finished.
int runProgram(const char* program, const QProcessEnvironment& env, const QStringList& arguments, QByteArray* output) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QString::fromLocal8Bit(qgetenv("PIVORA_PROGRAM_DIR")) + QLatin1Char('/') + QLatin1String(program),
                  arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to be gone before the QProcess is destroyed.
        process.waitForFinished();
        return -1;
    }
    if (output) *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

TEST(DesktopProgram, WindowSystemOutOfReachEndsWithExitCodeZeroAndWritesNothing) {
    TemporaryFolder home;
    QProcessEnvironment env = programEnvironment(home.native);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    // Qt by itself aborts when it cannot load a platform plugin, which would show up here as -2.
    EXPECT_EQ(runProgram(kProgram, env, {}, nullptr), 0);
    EXPECT_FALSE(exists(home.native + "/.config/Kestravo"));
}

// Uses the reporting program because it ends on its own; the shipped one would stay open until the
// time limit. Had Qt taken the -platform option, no window could open and the "window shown" line
// would be missing.
TEST(DesktopProgram, CommandLineChangesNothing) {
    TemporaryFolder home;
    QProcessEnvironment env = programEnvironment(home.native);
    QByteArray output;
    // Options the toolkit would otherwise take are ignored too.
    EXPECT_EQ(runProgram(kReportingProgram, env,
                         {QStringLiteral("--help"), QStringLiteral("picture.png"), QStringLiteral("-platform"),
                          QStringLiteral("no-such-platform"), QStringLiteral("-reverse")},
                         &output),
              0);
    EXPECT_TRUE(output.contains("window shown"));
}

// The start-up benchmark's report: the window shown, then its first frame, on
// the steady clock; the program ends there without writing its preferences.
TEST(DesktopProgram, StartUpReportGivesShownThenFirstFrameAndEndsUnwritten) {
    TemporaryFolder home;
    QProcessEnvironment env = programEnvironment(home.native);
    QByteArray output;
    ASSERT_EQ(runProgram(kReportingProgram, env, {}, &output), 0);
    const QList<QByteArray> lines = output.trimmed().split('\n');
    // Must hold before the two lines are indexed below.
    ASSERT_EQ(lines.size(), 2) << output.constData();
    ASSERT_TRUE(lines[0].startsWith("pivora-builder: window shown ")) << output.constData();
    ASSERT_TRUE(lines[1].startsWith("pivora-builder: first frame ")) << output.constData();
    bool shownOk = false, frameOk = false;
    // The time is the last word of the line. The flag tells a real 0 from a word that is not a
    // number, for which toLongLong also gives 0.
    const long long shown = lines[0].split(' ').last().toLongLong(&shownOk);
    const long long frame = lines[1].split(' ').last().toLongLong(&frameOk);
    EXPECT_TRUE(shownOk && frameOk) << output.constData();
    // Equal times are accepted, since both events may fall within one tick of the reported clock.
    EXPECT_LE(shown, frame);
    // Looks for the file and not its folder, because a normal start already creates the folder.
    EXPECT_FALSE(exists(home.native + "/.config/Kestravo/Pivora Builder/Pivora Builder.prefs"));
}

}  // namespace
}  // namespace pivora::test
