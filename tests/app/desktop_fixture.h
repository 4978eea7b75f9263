#pragma once
// A program folder with its own languages, a configuration folder, and the
// desktop started over them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/desktop_state.h"
#include "desktop_test_support.h"
#include "tests/support/files.h"

namespace pivora::test {

// Writes "<folder>/<id>.language" with the descriptor and these texts.
void writeLanguage(const std::string& languagesFolder, const std::string& id, const std::string& name,
                   const std::map<std::string, std::string>& texts);
// The English texts the tests look for.
std::map<std::string, std::string> englishTexts();
// Writes "Pivora Builder.prefs" naming the language into the folder.
void writePreferences(const std::string& folder, const std::string& language);
using testing::fileText;
bool exists(const std::string& path);

// The New-pack dialog's title field and OK button.
inline constexpr ControlId kNewTitle{15}, kNewOk{27};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the desktop over the folders; false when the window was not made.
    bool start(const std::string& locale = "en_GB.UTF-8");
    // Handles the queued events as the main loop would (without waiting).
    void dispatchQueued();
    // Asks for a new pack and confirms the New-pack dialog with the title.
    void newPack(const std::u16string& title);
    // Starts the desktop and confirms a New-pack dialog; the pack is then open.
    void startWithPack(const std::u16string& title = u"Beach");

    TemporaryFolder programFolder;
    TemporaryFolder configFolder;
    std::string languagesFolder;  // in the program folder
    std::string appDataFolder;    // configFolder/Kestravo/Pivora Builder
    std::unique_ptr<DesktopState> state;
};

}  // namespace pivora::test
