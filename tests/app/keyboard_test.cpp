// The main window driven from the keyboard: its shortcuts, the menus' access
// letters in every shipped language, F10 and F1.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "app/commands.h"
#include "app/desktop_program.h"
#include "app/ids.h"
#include "app/main_loop.h"
#include "core/text.h"
#include "desktop_fixture.h"
#include "platform/qt/registry.h"
#include "platform/windows.h"

namespace pivora::test {
namespace {

namespace fs = std::filesystem;

// Keys are sent to the window and not to a widget, so Qt tries the shortcuts first and then the
// widget with the focus. The window must exist and have been shown: neither pointer is checked,
// and a widget has no window handle before that.
QWindow* handle(WindowId window) { return qt::findWindow(window)->top->windowHandle(); }

// Empties the whole queue and keeps only the commands, in their order. Each call therefore reports
// what came since the one before, and none of the commands is carried out.
std::vector<CommandId> commandsQueued() {
    std::vector<CommandId> commands;
    for (const Event& e : takeQueuedEvents())
        if (e.kind == EventKind::Command) commands.push_back(e.command);
    return commands;
}

class KeyboardTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        // Stands in for the opening of documents, so pressing F1 starts no viewer. The path is
        // copied into a string, because the view need not outlive the call.
        state->documentOpener = [this](std::u16string_view p) {
            opened.emplace_back(p);
            return true;
        };
    }
    std::vector<std::u16string> opened;
};

TEST_F(KeyboardTest, ShortcutsReachTheirCommandsAndTheMenusShowThem) {
    ASSERT_TRUE(start());
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        CommandId command;
        std::u16string_view shown;  // by the command's menu entry
    };
    const Case cases[] = {
        {Qt::Key_N, Qt::ControlModifier, kCommandNew, u"Ctrl+N"},
        {Qt::Key_B, Qt::ControlModifier, kCommandBuild, u"Ctrl+B"},
        {Qt::Key_Q, Qt::ControlModifier, kCommandQuit, u"Ctrl+Q"},
        {Qt::Key_Return, Qt::AltModifier, kCommandProperties, u"Alt+Return"},
        {Qt::Key_I, Qt::ControlModifier, kCommandAddPictures, u"Ctrl+I"},
        {Qt::Key_Insert, Qt::NoModifier, kCommandAddPictures, u"Ctrl+I"},
        {Qt::Key_F1, Qt::NoModifier, kCommandOpenHelp, u"F1"},
    };
    // Before a pack exists only New, Quit and the guide are enabled, and only
    // their keys act.
    drainEvents();
    // The keys are pressed in table order, which is also the order of the expected commands.
    // Ctrl+Q only queues its command here, so the program goes on running.
    for (const Case& c : cases) QTest::keyClick(handle(kMainWindow), c.key, c.modifiers);
    EXPECT_EQ(commandsQueued(), (std::vector<CommandId>{kCommandNew, kCommandQuit, kCommandOpenHelp}));

    // Sets the flag directly instead of going through the New-pack dialog. The commands follow it
    // only after refreshCommands.
    state->pack.isOpen = true;
    refreshCommands(*state);
    for (const Case& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.shown));
        QTest::keyClick(handle(kMainWindow), c.key, c.modifiers);
        // Comparing the whole list also shows that one key press does not queue its command twice.
        EXPECT_EQ(commandsQueued(), std::vector<CommandId>{c.command});
        EXPECT_EQ(menuEntryShortcutText(kMainWindow, c.command), c.shown);
    }
    EXPECT_EQ(menuEntryShortcutText(kMainWindow, kCommandDeletePicture), u"Del");
    EXPECT_EQ(menuEntryShortcutText(kMainWindow, kCommandAbout), u"");
    // A disabled window takes none of them but F1, which reaches the guide
    // from every window.
    setWindowEnabled(kMainWindow, false);
    for (const Case& c : cases) QTest::keyClick(handle(kMainWindow), c.key, c.modifiers);
    EXPECT_EQ(commandsQueued(), std::vector<CommandId>{kCommandOpenHelp});
    setWindowEnabled(kMainWindow, true);
}

TEST_F(KeyboardTest, DeleteDeletesAPictureFromTheListAndATextCharacterInTheField) {
    ASSERT_TRUE(start());
    state->pack.isOpen = true;
    refreshCommands(*state);
    // Only the flag was set, so the list and the field are enabled by hand; Qt gives no focus to a
    // disabled widget.
    setControlEnabled(kMainWindow, kSlotList, true);
    setControlEnabled(kMainWindow, kCommentField, true);
    setControlText(kMainWindow, kCommentField, u"harbour");
    auto* field = static_cast<QLineEdit*>(qt::findControl(kMainWindow, kCommentField));
    QWidget* list = qt::findControl(kMainWindow, kSlotList);
    drainEvents();

    focusControl(kMainWindow, kSlotList);
    // Focus may arrive only after some events, and the key goes to whatever has it, so the test
    // waits before pressing.
    ASSERT_TRUE(processUntil([&] { return list->hasFocus(); }));
    QTest::keyClick(handle(kMainWindow), Qt::Key_Delete);
    EXPECT_EQ(commandsQueued(), std::vector<CommandId>{kCommandDeletePicture});

    focusControl(kMainWindow, kCommentField);
    ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }));
    // Delete removes the character after the cursor: at 0 it takes the "h" and leaves "arbour",
    // while at the end it would remove nothing.
    field->setCursorPosition(0);
    QTest::keyClick(handle(kMainWindow), Qt::Key_Delete);
    // With the focus in the field, the same key must not reach the command that deletes a picture.
    EXPECT_TRUE(commandsQueued().empty());
    EXPECT_EQ(controlText(kMainWindow, kCommentField), u"arbour");
}

TEST_F(KeyboardTest, F1InADialogOpensTheGuideAndF10OpensTheFirstMenu) {
    ASSERT_TRUE(start());
    dispatch(*state, commandEvent(kMainWindow, kCommandAbout));
    ASSERT_TRUE(processUntil([] { return activeWindow() == kAboutBox; }));
    QTest::keyClick(handle(kAboutBox), Qt::Key_F1);
    // F1 has only queued the command; this carries it out and so calls the opener set in SetUp.
    dispatchQueued();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].ends_with(u".pdf")) << utf16ToUtf8(opened[0]);
    EXPECT_TRUE(windowExists(kAboutBox));  // the dialog stays open
    closeOwnedWindow(kAboutBox);
    // The main window has to be active again before it is sent F10.
    ASSERT_TRUE(processUntil([] { return activeWindow() == kMainWindow; }));

    QMenuBar* bar = qt::findWindow(kMainWindow)->menuBar;
    QTest::keyClick(handle(kMainWindow), Qt::Key_F10);
    // activeAction is null until a menu is chosen, so it is tested before its menu is asked for.
    ASSERT_TRUE(processUntil([&] { return bar->activeAction() && bar->activeAction()->menu()->isVisible(); }));
    EXPECT_EQ(bar->activeAction(), bar->actions().value(0));
    // An open popup menu grabs the keyboard and mouse, so it is closed before the test ends.
    bar->activeAction()->menu()->close();
}

// The shipped languages, each chosen in turn from the Languages menu: every
// menu title and entry has an access letter, none twice in its menu or on
// the bar, and no shortcut with Alt is taken from the bar.
TEST_F(KeyboardTest, EveryShippedLanguageGivesEachMenuTextItsOwnAccessLetter) {
    const char* source = std::getenv("PIVORA_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run by ctest, which names the source tree";
    const fs::path shipped = fs::path(source) / "localization" / "languages";
    // Must happen before start, so that the Languages menu lists these files. SetUp has already
    // written an en_GB file, and without overwrite_existing copying over it would fail.
    for (const std::string id : {"en_GB", "de_DE", "hu_HU"})
        fs::copy_file(shipped / (id + ".language"), fs::path(languagesFolder) / (id + ".language"),
                      fs::copy_options::overwrite_existing);
    ASSERT_TRUE(start());
    std::vector<CommandId> languages;
    // Language commands have consecutive numbers, so the first number without an entry text ends
    // the list.
    for (int n = idNumber(kFirstLanguageCommand); !menuEntryText(kMainWindow, CommandId{n}).empty(); ++n)
        languages.push_back(CommandId{n});
    ASSERT_EQ(languages.size(), 3u);

    for (const CommandId language : languages) {
        // Switches every menu text to this language before the letters are read.
        dispatch(*state, commandEvent(kMainWindow, language));
        SCOPED_TRACE(utf16ToUtf8(menuEntryText(kMainWindow, language)));
        std::set<char16_t> bar;
        for (const MenuRow& menu : menuTable()) {
            const char16_t letter = menuAccessLetter(kMainWindow, menu.menu);
            EXPECT_NE(letter, 0) << utf16ToUtf8(menuTitle(kMainWindow, menu.menu));
            // insert reports false for a letter already in the set, so a repeated one fails here.
            // The set is new for each language.
            EXPECT_TRUE(bar.insert(letter).second) << utf16ToUtf8(menuTitle(kMainWindow, menu.menu));
            // The languages are not rows of the command table, so their menu starts with the list
            // found above; table rows of the same menu are added to it.
            std::vector<CommandId> entries = menu.menu == kLanguagesMenu ? languages : std::vector<CommandId>{};
            for (const CommandRow& row : commandTable())
                if (row.menu == menu.menu) entries.push_back(row.command);
            // One set for each menu: the same letter may serve in two different menus.
            std::set<char16_t> inMenu;
            for (const CommandId entry : entries) {
                const std::string text = utf16ToUtf8(menuEntryText(kMainWindow, entry));
                const char16_t l = menuEntryAccessLetter(kMainWindow, entry);
                EXPECT_NE(l, 0) << text;
                EXPECT_TRUE(inMenu.insert(l).second) << text;
            }
        }
        // Alt with a letter opens the menu that has this access letter, so a shortcut on the same
        // chord would clash with it. Key values from A to Z follow the character codes, so Key::C
        // becomes u'c' for the lookup. Alt+Return lies outside that range and is passed over.
        for (const CommandRow& row : commandTable())
            for (const KeyChord chord : {row.shortcuts.first, row.shortcuts.second})
                if (chord.modifiers == KeyModifiers::Alt && chord.key >= Key::A && chord.key <= Key::Z) {
                    EXPECT_FALSE(bar.contains(static_cast<char16_t>(u'a' + (static_cast<int>(chord.key) - 'A'))));
                }
    }
}

}  // namespace
}  // namespace pivora::test
