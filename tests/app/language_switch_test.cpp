// Switching the language while the program runs, the toolkit's own texts, the
// About box, the user guide and the web sites.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include <filesystem>
#include <fstream>

#include "app/desktop_program.h"
#include "app/help_commands.h"
#include "app/ids.h"
#include "app/language_switch.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "core/text.h"
#include "desktop_fixture.h"
#include "localization/language_keys.h"
#include "platform/qt/registry.h"

namespace pivora::test {
namespace {

// Starts the desktop program on two small language files and switches between them through the
// same menu commands a user would choose. SetUp writes the files and replaces the document opener
// with a recorder. Each test then calls start(), switches with choose() or changes the state
// directly, and reads the texts back from the windows. Choosing dispatches the command at once, so
// the results can be checked on the next line. Windows, language table and recorded paths belong
// to one fixture object, so no test sees another's changes.
class LanguageSwitchTest : public DesktopTest {
protected:
    // Both language files have to be on disk before a test calls start(), because the Languages
    // entries are there to be looked up as soon as it returns.
    void SetUp() override {
        DesktopTest::SetUp();
        auto english = englishTexts();
        // insert adds only keys that are absent, so a text englishTexts() already holds under one
        // of these keys would be kept.
        english.insert({{"tAboutTITLE", "About"}, {"tAboutCODE", "Code:"}, {"tGenOK", "OK"}});
        writeLanguage(languagesFolder, "en_GB", "English", english);
        // German lacks the toolbar's tooltips and the comment tooltip.
        writeLanguage(languagesFolder, "de_DE", "Deutsch",
                      {{"tMenuFILE", "Datei"}, {"tMenuNEW", "Neu"}, {"tMenuOPENWEB", "Besuche "},
                       {"tMainIMAGES", "Bilder"}, {"tMainCOMMENT", "Ein viel, viel längerer Kommentar:"},
                       {"tSbNAME", "Titel:"}, {"tsbAUTHOR", "Autor:"}, {"tSbQUALITY", "Qualität:"},
                       {"tAboutTITLE", "Über"}, {"tAboutCODE", "Programmierung:"}, {"tAboutTEAM", "Das Team"},
                       {"tGenOK", "Gut"}});
        // Nothing is really opened: each path or address is noted in order and reported as opened.
        // The view is copied into a string of its own because its characters may not outlive the
        // call.
        state->documentOpener = [this](std::u16string_view p) {
            opened.emplace_back(p);
            return true;
        };
    }

    // The Languages entry showing this name.
    CommandId entryOf(std::u16string_view name) const {
        // Looks at the first eight language ids and compares the text each shows, so tests need
        // not know in which order the languages were listed.
        for (int id = idNumber(kFirstLanguageCommand); id < idNumber(kFirstLanguageCommand) + 8; ++id)
            if (menuEntryText(kMainWindow, CommandId{id}) == name) return CommandId{id};
        // The failure is recorded without stopping the test, which goes on with the first
        // language's id because some id has to be returned.
        ADD_FAILURE() << "no Languages entry " << utf16ToUtf8(name);
        return kFirstLanguageCommand;
    }
    // Finds the entry anew on each call, which works in either language because the names of the
    // languages are not translated.
    void choose(std::u16string_view name) { dispatch(*state, commandEvent(kMainWindow, entryOf(name))); }

    std::vector<std::u16string> opened;
};

TEST_F(LanguageSwitchTest, AnotherLanguageRewritesTheMainWindowAndKeepsTextsItLacks) {
    ASSERT_TRUE(start());
    // Both ids are taken before the switch. The last check on the English entry needs an id that
    // was not found by the very name it verifies.
    const CommandId english = entryOf(u"English"), german = entryOf(u"Deutsch");
    ASSERT_TRUE(isMenuEntryChecked(kMainWindow, english));

    choose(u"Deutsch");
    EXPECT_EQ(state->localization.currentLanguageId, u"de_DE");
    EXPECT_TRUE(isMenuEntryChecked(kMainWindow, german));
    EXPECT_FALSE(isMenuEntryChecked(kMainWindow, english));
    EXPECT_EQ(menuTitle(kMainWindow, kFileMenu), u"Datei");
    EXPECT_EQ(menuEntryText(kMainWindow, kCommandNew), u"Neu");
    // The name is appended directly to the language's text, so the space comes from the end of
    // "Besuche ".
    EXPECT_EQ(menuEntryText(kMainWindow, kCommandMakerWebSite), u"Besuche Kestravo");
    EXPECT_EQ(listHeaderText(kMainWindow, kSlotList, 1), u"Bilder");
    // Without an open pack the field shows its label alone, with no value behind it.
    EXPECT_EQ(statusText(kMainWindow, kQualityField), u"Qualität:");
    // Keys German lacks keep the English texts.
    EXPECT_EQ(toolbarButtonTooltip(kMainWindow, kCommandBuild), u"Build tip");
    EXPECT_EQ(controlTooltip(kMainWindow, kCommentField), u"Comment tip");
    EXPECT_EQ(menuTitle(kMainWindow, kEditMenu), u"Edit");
    // The longer label moves the field; the gap stays 10.
    const Rect l = controlRect(kMainWindow, kCommentLabel);
    // If the label were 150 wide at x 255, the field would have to start at 255 + 150 + 10 = 415.
    EXPECT_EQ(controlRect(kMainWindow, kCommentField).x, l.x + l.width + 10);
    // Not the title bar, the "#" header or the language names.
    EXPECT_EQ(windowTitle(kMainWindow), kMainWindowTitle);
    EXPECT_EQ(listHeaderText(kMainWindow, kSlotList, 0), u"#");
    EXPECT_EQ(menuEntryText(kMainWindow, english), u"English");

    // The choice is what is saved.
    shutDownDesktop(*state);
    // The preferences hold the language's id, not the name shown in the menu, and are read only
    // after the shutdown has written them.
    EXPECT_NE(fileText(appDataFolder + "/Pivora Builder.prefs").find("Language = de_DE"), std::string::npos);
}

TEST_F(LanguageSwitchTest, TheMarkedEntryChangesNothingAndAnUnreadableLanguageStillMovesTheMark) {
    ASSERT_TRUE(start());
    // English on disk changes, but choosing the marked entry reloads nothing.
    auto changed = englishTexts();
    changed["tMenuFILE"] = "Changed";
    // Overwrites the file the running program has already loaded, so a reload would show up as
    // "Changed".
    writeLanguage(languagesFolder, "en_GB", "English", changed);
    choose(u"English");
    EXPECT_EQ(menuTitle(kMainWindow, kFileMenu), u"File");

    // The file goes after start() has built the menu, so the entry can still be chosen.
    std::filesystem::remove(languagesFolder + "/de_DE.language");
    choose(u"Deutsch");  // its entry stays in the menu, its file is gone
    EXPECT_EQ(state->localization.currentLanguageId, u"de_DE");
    EXPECT_TRUE(isMenuEntryChecked(kMainWindow, entryOf(u"Deutsch")));
    // Neither German nor the changed English on disk is taken: the texts already in memory stay.
    EXPECT_EQ(menuTitle(kMainWindow, kFileMenu), u"File");
}

TEST_F(LanguageSwitchTest, WithAPackTheStatusBarKeepsItsValuesAndRenewsItsLabels) {
    ASSERT_TRUE(start());
    setHeaderFields(state->pack.pack, u"Beach", u"Ann", 4);
    // The header was set without touching the status bar, so the values checked below can only get
    // there through the language switch. The open flag makes them appear behind the labels.
    state->pack.isOpen = true;
    choose(u"Deutsch");
    EXPECT_EQ(statusText(kMainWindow, kTitleField), u"Titel: Beach");
    EXPECT_EQ(statusText(kMainWindow, kAuthorField), u"Autor: Ann");
    EXPECT_EQ(statusText(kMainWindow, kQualityField), u"Qualität: 4");
}

TEST_F(LanguageSwitchTest, TheToolkitSpeaksTheChosenLanguage) {
    ASSERT_TRUE(start());
    // Builds a new box on each call, since a standard button gets its text when it is created. The
    // box is never shown, and the mnemonic's ampersand is removed before comparing.
    const auto yesText = [] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("q"),
                        QMessageBox::Yes | QMessageBox::No);
        return box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&'));
    };
    EXPECT_EQ(yesText(), QStringLiteral("Yes"));
    choose(u"Deutsch");
    // "Ja" is in neither language file written above: it comes from Qt's own translations.
    EXPECT_EQ(yesText(), QStringLiteral("Ja"));
    // Going back shows that the German translation does not stay in force.
    choose(u"English");
    EXPECT_EQ(yesText(), QStringLiteral("Yes"));
}

TEST_F(LanguageSwitchTest, TheAboutBoxTakesTheTextsOfTheLanguageWhenItOpens) {
    ASSERT_TRUE(start());
    // The test language lacks the team's line: the English one stands in.
    const std::u16string expected = u"v1.0 (x86)\n\nCode:\nThe Pivora Builder team\n\n" +
                                    std::u16string(aboutRightsLine()) + u"\n\n" + std::u16string(makerWebAddress()) +
                                    u"\n" + std::u16string(partnerWebAddress());
    EXPECT_EQ(aboutText(*state), expected);

    choose(u"Deutsch");
    dispatch(*state, commandEvent(kMainWindow, kCommandAbout));
    ASSERT_TRUE(windowExists(kAboutBox));
    EXPECT_FALSE(isWindowEnabled(kMainWindow));
    EXPECT_EQ(windowTitle(kAboutBox), u"Über");
    EXPECT_EQ(clientSize(kAboutBox), (Size{600, 280}));
    EXPECT_EQ(controlText(kAboutBox, ControlId{10}), u"Pivora Builder");
    // Only the middle of the text is searched for, with the blank lines around it, so version and
    // addresses need not be repeated here.
    EXPECT_NE(controlText(kAboutBox, ControlId{11}).find(u"\n\nProgrammierung:\nDas Team\n\n"), std::u16string::npos);
    EXPECT_EQ(controlText(kAboutBox, ControlId{12}), u"Gut");
    EXPECT_EQ(controlRect(kAboutBox, ControlId{9}), (Rect{5, 5, 128, 128}));
    // A label of the right size could still be blank, so the picture itself is checked too.
    EXPECT_FALSE(qobject_cast<QLabel*>(qt::findControl(kAboutBox, ControlId{9}))->pixmap().isNull());
    dispatch(*state, controlEvent(kAboutBox, ControlId{12}, ControlEventType::Clicked));
    EXPECT_FALSE(windowExists(kAboutBox));
    EXPECT_TRUE(isWindowEnabled(kMainWindow));

    // The second opening shows that the box can be made again after closing, and that the window's
    // close request ends it as the button does.
    dispatch(*state, commandEvent(kMainWindow, kCommandAbout));
    dispatch(*state, windowEvent(kAboutBox, EventKind::CloseRequest));
    EXPECT_FALSE(windowExists(kAboutBox));
}

TEST_F(LanguageSwitchTest, TheGuideOfTheLanguageOrTheEnglishOneAndTheWebSites) {
    ASSERT_TRUE(start());
    const std::string folder = programFolder.native + "/";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // command looks for it.
    const auto place = [&](const std::string& name) { std::ofstream(folder + name) << "%PDF-1.4\n"; };
    place("Pivora Builder en.pdf");
    struct Case {
        const char* name;
        std::string languageId;  // tLangFileID of the loaded language
        // Runs just before the command. What it creates stays for the later cases, which does no
        // harm as each uses another language id.
        std::function<void()> prepare;
        std::string opened;
    };
    // The English guide exists throughout. The folder case shows that an existing name is not
    // enough: it must be a file.
    const Case cases[] = {
        {"its own guide", "de", [&] { place("Pivora Builder de.pdf"); }, "Pivora Builder de.pdf"},
        {"no guide of its own", "hu", [] {}, "Pivora Builder en.pdf"},
        {"a folder of that name", "fr",
         [&] { std::filesystem::create_directories(folder + "Pivora Builder fr.pdf"); }, "Pivora Builder en.pdf"},
        {"no language id", "", [] {}, "Pivora Builder en.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // Sets the id straight in the loaded table, so no language file is needed for each case.
        state->strings.set(std::u16string(keys::tLangFileID), utf8ToUtf16(c.languageId));
        opened.clear();
        dispatch(*state, commandEvent(kMainWindow, kCommandOpenHelp));
        // Stops here if nothing was opened, before the first element is read.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], utf8ToUtf16(folder + c.opened));
    }

    opened.clear();
    dispatch(*state, commandEvent(kMainWindow, kCommandMakerWebSite));
    dispatch(*state, commandEvent(kMainWindow, kCommandPartnerWebSite));
    EXPECT_EQ(opened, (std::vector<std::u16string>{std::u16string(makerWebAddress()),
                                                    std::u16string(partnerWebAddress())}));
}

}  // namespace
}  // namespace pivora::test
