/*
 * Builds the folders a desktop test runs over, starts the desktop on them and feeds it events
 * without a blocking main loop. SetUp fills in the two path strings, writes the English language
 * file and makes a new state, but no window exists until a test calls start or startWithPack. A
 * test may add or rewrite files between those two moments. After that, control passes through one
 * event queue: the helpers dispatch made-up events straight to the state, and dispatchQueued
 * handles what the program queued itself.
 */
#include "desktop_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/desktop_program.h"
#include "app/ids.h"
#include "app/main_loop.h"
#include "platform/windows.h"

namespace pivora::test {

void writeLanguage(const std::string& languagesFolder, const std::string& id, const std::string& name,
                   const std::map<std::string, std::string>& texts) {
    std::filesystem::create_directories(languagesFolder);
    // Binary mode keeps the written line ends: in text mode Windows would turn each \r\n into
    // \r\r\n.
    std::ofstream out(languagesFolder + "/" + id + ".language", std::ios::binary);
    // The file begins with the UTF-8 byte order mark. The ID line holds just the first two letters
    // of the id, so "en_GB" gives "en".
    out << "\xEF\xBB\xBF; test language\r\n[LANGUAGE FILE]\r\n"
        << "tLangFileNAME = " << name << "\r\ntLangFileID = " << id.substr(0, 2) << "\r\n[TEXTS]\r\n";
    for (const auto& [key, text] : texts) out << key << " = " << text << "\r\n";
}

std::map<std::string, std::string> englishTexts() {
    return {{"tMenuFILE", "File"},         {"tMenuNEW", "New"},
            {"tMenuBUILD", "Build"},       {"tMenuQUIT", "Quit"},
            {"tMenuEDIT", "Edit"},         {"tMenuPROPERTIES", "Properties"},
            {"tMenuADDIMAGE", "Add"},      {"tMenuDELETEIMAGE", "Delete"},
            {"tMenuLANGUAGES", "Languages"}, {"tMenuHELP", "Help"},
            {"tMenuOPENHELP", "Guide"},    {"tMenuABOUT", "About"},
            {"tMenuOPENWEB", "Visit "},    {"tTipNEW", "New pack tip"},
            {"tTipPROPERTIES", "Properties tip"}, {"tTipADDIMAGE", "Add tip"},
            {"tTipDELETEIMAGE", "Delete tip"}, {"tTipBUILD", "Build tip"},
            {"tMainIMAGES", "Pictures"},   {"tMainCOMMENT", "Comment:"},
            {"tMainCOMMENTTIP", "Comment tip"}, {"tSbNAME", "Name:"},
            {"tsbAUTHOR", "Author:"},      {"tSbQUALITY", "Quality:"},
            {"tReqSURETOEXIT", "Really quit?"}};
}

void writePreferences(const std::string& folder, const std::string& language) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Pivora Builder.prefs", std::ios::binary)
        << "\xEF\xBB\xBF; Pivora Builder Preferences\r\n[Language]\r\nLanguage = " << language << "\r\n";
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

void DesktopTest::SetUp() {
    languagesFolder = programFolder.native + "/Pivora Builder.languages";
    appDataFolder = configFolder.native + "/Kestravo/Pivora Builder";
    writeLanguage(languagesFolder, "en_GB", "English", englishTexts());
    state = std::make_unique<DesktopState>();
}

// Events left in the queue are taken out but not dispatched, so none reaches the next test. The
// state is still alive here, as the fixture's members go after TearDown.
void DesktopTest::TearDown() {
    destroyWindow(kMainWindow);
    processPending();
    while (hasEvent()) waitEvent();
}

// Checks nothing itself, so the caller must look at the outcome. The desktop has to be started
// first.
void DesktopTest::newPack(const std::u16string& title) {
    dispatch(*state, commandEvent(kMainWindow, kCommandNew));
    setControlText(kNewPackDialog, kNewTitle, title);
    dispatch(*state, controlEvent(kNewPackDialog, kNewOk, ControlEventType::Clicked));
}

void DesktopTest::startWithPack(const std::u16string& title) {
    // A failed ASSERT leaves this helper only; the calling test goes on with its next line.
    ASSERT_TRUE(start());
    dispatch(*state, commandEvent(kMainWindow, kCommandNew));
    ASSERT_TRUE(windowExists(kNewPackDialog));
    setControlText(kNewPackDialog, kNewTitle, title);
    dispatch(*state, controlEvent(kNewPackDialog, kNewOk, ControlEventType::Clicked));
    ASSERT_FALSE(windowExists(kNewPackDialog));
    ASSERT_TRUE(state->pack.isOpen);
}

bool DesktopTest::start(const std::string& locale) {
    StartupEnvironment environment;
    environment.programFolder = programFolder.path();
    environment.configFolder = configFolder.path().substr(0, configFolder.path().size() - 1);
    environment.userLocale = locale;
    if (!startDesktop(*state, environment)) return false;
    // The outcome of this wait is ignored: start returns true even if the main window never became
    // active.
    processUntil([] { return activeWindow() == kMainWindow; });
    dispatchQueued();
    return true;
}

// hasEvent guards waitEvent, which could otherwise block. Events queued by a handler are handled
// in the same loop.
void DesktopTest::dispatchQueued() {
    processPending();
    while (hasEvent()) dispatch(*state, waitEvent());
}

}  // namespace pivora::test
