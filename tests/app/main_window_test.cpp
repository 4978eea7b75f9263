// The main window's layout rules and its state at start.
#include <QAccessible>
#include <QApplication>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <set>

#include "app/commands.h"
#include "app/ids.h"
#include "app/main_window.h"
#include "core/text.h"
#include "desktop_fixture.h"
#include "localization/language_keys.h"
#include "platform/qt/registry.h"
#include "platform/windows.h"

namespace pivora::test {
namespace {

// Checks the main window from its layout arithmetic up to its texts, enabled commands, focus order
// and accessible names. The first test calls the canvas calculation directly; the tests on the
// fixture start the program and compare the real controls with the same rules. Others walk the
// binding and command tables, so that a key or command added in one place but forgotten in another
// is noticed. Changes to the state reach the window only through calls such as
// relabelMainWindow(), refreshCommands() or mirrorFilledMarker(), which the tests make themselves.
TEST(FitPreviewCanvas, KeepsTheShapeAndTheMargins) {
    struct Case {
        const char* name;
        int clientWidth, clientHeight;
        Size canvas;
    };
    // With a toolbar of 40 and a status bar of 23, the room is the client width less 260 and the
    // height less 98. 1280 x 700 leaves 1020 x 602: 1020 * 9 / 16 is 573.75, cut to 573, which
    // fits, so the width decides. 1920 x 1000 leaves 1660 x 902: the full width would need 933, so
    // the height decides and 902 * 16 / 9 gives 1603. 1860 x 998 leaves exactly 1600 x 900.
    const Case cases[] = {
        {"width decides", 1280, 700, {1020, 573}},
        {"height decides", 1920, 1000, {1603, 902}},
        {"exactly 16:9 room", 1860, 998, {1600, 900}},
    };
    // Toolbar height first, then status bar height. They are fixed here so that the results do not
    // depend on the style or font of the desktop.
    const MainWindowMetrics metrics{40, 23};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitPreviewCanvas(metrics, c.clientWidth, c.clientHeight), c.canvas);
    }
}

class MainWindowTest : public DesktopTest {
protected:
    // Works out the expected places from the current client size and the measured bar heights, so
    // it holds for a window of any size. Queued size events must have been dispatched before it is
    // called.
    void expectLayoutFollowsTheClientArea() {
        const Size client = clientSize(kMainWindow);
        const int t = state->metrics.toolbarHeight, s = state->metrics.statusBarHeight;
        const QWidget* statusBar = qt::findWindow(kMainWindow)->statusBar;
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_EQ(statusBar->geometry().top(), client.height - s);
        // The list reaches the status bar exactly.
        EXPECT_EQ(controlRect(kMainWindow, kSlotList), (Rect{0, t, 250, client.height - t - s}));
        const Rect canvas = controlRect(kMainWindow, kPreviewCanvas);
        // The list is 250 wide and a gap of 5 follows.
        EXPECT_EQ(canvas.x, 255);
        // The 30 hold the row of the comment field, which is 25 high, and a gap of 5.
        EXPECT_EQ(canvas.y, t + 30);
        const Size fitted = fitPreviewCanvas(state->metrics, client.width, client.height);
        EXPECT_EQ(canvas.width, fitted.width);
        EXPECT_EQ(canvas.height, fitted.height);
        // The canvas keeps its shape, so usually only one of the two margins is exactly 5 and the
        // other is larger.
        EXPECT_LE(canvas.x + canvas.width, client.width - 5);
        EXPECT_LE(canvas.y + canvas.height, client.height - s - 5);
        // The picture behind the canvas must have been made anew at the control's size, not just
        // stretched to it.
        EXPECT_EQ(canvasPictureSize(kMainWindow, kPreviewCanvas), fitted);
    }
};

TEST_F(MainWindowTest, ControlsFollowTheWindowSize) {
    ASSERT_TRUE(start());
    expectLayoutFollowsTheClientArea();  // maximized

    QWidget* top = qt::findWindow(kMainWindow)->top;
    // The program starts maximized, and a size set now is meant for the normal window, so that
    // state has to be left first.
    top->showNormal();
    top->resize(1400, 800);
    // Two steps are needed: Qt first delivers the resize, which queues an event, and only
    // dispatching that event moves the controls.
    processPending();
    dispatchQueued();
    EXPECT_EQ(top->size(), QSize(1400, 800));
    expectLayoutFollowsTheClientArea();

    top->resize(1000, 600);  // below the minimum: the window stays at its restored size
    processPending();
    dispatchQueued();
    // Both sides are raised to the smallest size allowed; the earlier 1400 x 800 does not come
    // back.
    EXPECT_EQ(top->size(), QSize(1280, 720));
    expectLayoutFollowsTheClientArea();
}

TEST_F(MainWindowTest, CommentFieldStartsTenRightOfItsLabel) {
    // The second label is far wider than the first, so a field at a fixed place could not pass
    // both rounds.
    for (const char* label : {"Comment:", "A much, much longer comment label than usual:"}) {
        SCOPED_TRACE(label);
        auto texts = englishTexts();
        texts["tMainCOMMENT"] = label;
        writeLanguage(languagesFolder, "en_GB", "English", texts);
        // start() runs once in each round, so each gets a fresh state that has seen nothing of the
        // previous language file.
        state = std::make_unique<DesktopState>();
        ASSERT_TRUE(start());
        const Rect l = controlRect(kMainWindow, kCommentLabel);
        const Rect f = controlRect(kMainWindow, kCommentField);
        // The 2 is added in physical pixels before the conversion to logical units, the 10 below
        // after it. Swapping the order would give another width on a scaled screen. If the
        // conversion gives 80, the label is 90 wide and the field starts at 255 + 90 + 10 = 355.
        const int needed = physicalToLogical(kMainWindow, textWidthPhysical(kMainWindow, kCommentLabel) + 2);
        EXPECT_EQ(l.width, needed + 10);
        EXPECT_EQ(l.x, 255);
        EXPECT_EQ(l.y, state->metrics.toolbarHeight + 3);
        EXPECT_EQ(f.x, l.x + l.width + 10);
        EXPECT_EQ(f.y, state->metrics.toolbarHeight);
        EXPECT_EQ(f.width, 400);
        EXPECT_EQ(f.height, 25);
        // The next round creates a window with the same id, so this one has to go first.
        destroyWindow(kMainWindow);
    }
}

TEST_F(MainWindowTest, OnlyTheCommandsWithoutAPackStartEnabled) {
    ASSERT_TRUE(start());
    for (CommandId command : {kCommandNew, kCommandQuit, kCommandOpenHelp, kCommandAbout, kCommandMakerWebSite,
                        kCommandPartnerWebSite})
        EXPECT_TRUE(isMenuEntryEnabled(kMainWindow, command)) << idNumber(command);
    // These work on an open pack, so both ways of reaching them, menu and toolbar, have to be
    // closed.
    for (CommandId command : {kCommandBuild, kCommandProperties, kCommandAddPictures, kCommandDeletePicture}) {
        EXPECT_FALSE(isMenuEntryEnabled(kMainWindow, command)) << idNumber(command);
        EXPECT_FALSE(isToolbarButtonEnabled(kMainWindow, command)) << idNumber(command);
    }
    EXPECT_TRUE(isToolbarButtonEnabled(kMainWindow, kCommandNew));
    EXPECT_FALSE(isControlEnabled(kMainWindow, kSlotList));
    EXPECT_FALSE(isControlEnabled(kMainWindow, kCommentField));
    // Stops the test before an empty optional would be read in the next check.
    ASSERT_TRUE(state->markedLanguage.has_value());
    EXPECT_TRUE(isMenuEntryEnabled(kMainWindow, *state->markedLanguage));
}

TEST_F(MainWindowTest, TextsAndContentsAtStart) {
    ASSERT_TRUE(start());
    EXPECT_EQ(menuEntryText(kMainWindow, kCommandMakerWebSite), u"Visit Kestravo");
    EXPECT_EQ(menuEntryText(kMainWindow, kCommandPartnerWebSite), u"Visit Duskwend");
    EXPECT_EQ(toolbarButtonTooltip(kMainWindow, kCommandBuild), u"Build tip");
    EXPECT_EQ(controlTooltip(kMainWindow, kCommentField), u"Comment tip");
    EXPECT_EQ(statusText(kMainWindow, kAuthorField), u"Author:");
    EXPECT_EQ(listHeaderText(kMainWindow, kSlotList, 0), u"#");
    EXPECT_EQ(listHeaderText(kMainWindow, kSlotList, 1), u"Pictures");
    ASSERT_EQ(listRowCount(kMainWindow, kSlotList), 16);
    for (int row = 0; row < 16; ++row) {
        // Rows count from 0 but their numbers from 1, so the first row shows "1" and the last
        // "16".
        EXPECT_EQ(listCellText(kMainWindow, kSlotList, row, 0), asciiToUtf16(std::to_string(row + 1)));
        // The value marks whether the slot is filled: 0 for empty, 1 for filled.
        EXPECT_EQ(listRowValue(kMainWindow, kSlotList, row), 0);
    }
    EXPECT_EQ(selectedListRow(kMainWindow, kSlotList), 0);
    // The rows' values mirror the pack's filled markers.
    fillSlot(state->pack.pack, 3, allocatePicture(4, 3, 24), u"x.png");
    // Filling a slot changes only the pack. The row keeps its old value until the marker is copied
    // to it, so code that fills a slot has to do both.
    mirrorFilledMarker(*state, 3);
    EXPECT_EQ(listRowValue(kMainWindow, kSlotList, 3), 1);
    EXPECT_EQ(filledSlotCount(state->pack.pack), 1);
    // The canvas starts white.
    const Picture canvas = canvasPicture(kMainWindow, kPreviewCanvas);
    // Without pixels the scan below would have nothing to read, so an empty picture ends the test
    // here.
    ASSERT_FALSE(canvas.empty());
    EXPECT_TRUE(std::all_of(canvas.pixels.get(), canvas.pixels.get() + canvas.byteCount(),
                            [](std::uint8_t b) { return b == 255; }));
}

TEST_F(MainWindowTest, TabMovesBetweenTheToolbarTheListAndTheField) {
    ASSERT_TRUE(start());
    // Both controls start disabled without a pack, and a disabled control takes no focus, so they
    // are enabled by hand.
    setControlEnabled(kMainWindow, kSlotList, true);
    setControlEnabled(kMainWindow, kCommentField, true);
    QWidget* list = qt::findControl(kMainWindow, kSlotList);
    QWidget* field = qt::findControl(kMainWindow, kCommentField);
    focusControl(kMainWindow, kSlotList);
    // The window may receive the focus only after some events, and keys sent earlier could go
    // astray.
    ASSERT_TRUE(processUntil([&] { return list->hasFocus(); }));
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_TRUE(field->hasFocus());
    // Without a pack only the New button is enabled; Space presses it.
    QTest::keyClick(field, Qt::Key_Tab);
    QWidget* button = QApplication::focusWidget();
    ASSERT_NE(button, nullptr);
    // The button is recognised by its accessible name, which is the text of its tooltip.
    EXPECT_EQ(button->accessibleName(), QString::fromUtf8(englishTexts().at("tTipNEW")));
    QTest::keyClick(button, Qt::Key_Space);
    // The events are taken, not dispatched: handling the command would open a dialog and take the
    // focus away.
    const auto events = takeQueuedEvents();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const Event& e) { return e.kind == EventKind::Command && e.command == kCommandNew; }));
    // Closes the circle: list, field, New button and back to the list. Shift+Tab then has to go
    // the same way backwards.
    QTest::keyClick(button, Qt::Key_Tab);
    EXPECT_TRUE(list->hasFocus());  // nothing else in the window takes the focus
    QTest::keyClick(list, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), button);
}

TEST_F(MainWindowTest, ScreenReadersHearTheListAndThePreviewByName) {
    ASSERT_TRUE(start());
    const auto name = [](ControlId control) {
        // Asks Qt's accessibility interface instead of the widget's property, so the name is the
        // one a screen reader would be given.
        return QAccessible::queryAccessibleInterface(qt::findControl(kMainWindow, control))->text(QAccessible::Name);
    };
    EXPECT_EQ(name(kSlotList), QStringLiteral("Pictures"));
    EXPECT_EQ(name(kPreviewCanvas), QStringLiteral("Preview"));  // built in: the test language lacks it
}

TEST_F(MainWindowTest, MissingTextsLeaveTheLayoutRulesStanding) {
    // A language file with a name but no texts at all: each lookup of a text comes up empty, yet
    // the program has to start.
    writeLanguage(languagesFolder, "en_GB", "English", {});
    ASSERT_TRUE(start());
    EXPECT_EQ(menuTitle(kMainWindow, kFileMenu), u"");
    const Rect l = controlRect(kMainWindow, kCommentLabel);
    EXPECT_EQ(l.width, physicalToLogical(kMainWindow, 2) + 10);  // only its margins
    // The 265 is the label's x of 255 plus the gap of 10.
    EXPECT_EQ(controlRect(kMainWindow, kCommentField).x, l.width + 265);
}


TEST(MainWindowTexts, EveryKeyOfTheMainWindowIsBoundOnce) {
    std::map<std::u16string, int> texts;  // key and suffix: the text a binding writes
    // What a binding writes to. The fields a kind of target does not use take part as well, which
    // does no harm as long as they keep their default values.
    std::set<std::tuple<TextTarget, MenuId, CommandId, ControlId, StatusFieldId, int>> targets;
    for (const TextBinding& b : mainWindowTextBindings()) {
        const LanguageKey* key = findLanguageKey(b.key);
        ASSERT_NE(key, nullptr) << utf16ToUtf8(b.key);
        // Bindings may draw only on the three areas whose texts this window shows; a key of a
        // dialog would be a mistake here.
        EXPECT_TRUE(key->area == KeyArea::Menu || key->area == KeyArea::Toolbar || key->area == KeyArea::MainWindow)
            << utf16ToUtf8(b.key);
        // The bar keeps key and suffix apart, so two different pairs cannot run together into the
        // same text.
        ++texts[std::u16string(b.key) + u"|" + std::u16string(b.suffix)];
        EXPECT_TRUE(targets.insert({b.target, b.menu, b.command, b.control, b.field, b.column}).second) << "a target bound twice: " << utf16ToUtf8(b.key);
    }
    for (const auto& [text, count] : texts) EXPECT_EQ(count, 1) << utf16ToUtf8(text);
    // The other direction: each key of these areas needs a binding, or its text would never reach
    // the window.
    for (const LanguageKey& key : languageKeys()) {
        if (key.area != KeyArea::Menu && key.area != KeyArea::Toolbar && key.area != KeyArea::MainWindow) continue;
        const bool bound = std::any_of(mainWindowTextBindings().begin(), mainWindowTextBindings().end(),
                                       [&](const TextBinding& b) { return b.key == key.key; });
        EXPECT_TRUE(bound) << utf16ToUtf8(key.key);
    }
    // The two web entries share their key and differ by the name behind it.
    EXPECT_EQ(texts.count(u"tMenuOPENWEB|Kestravo") + texts.count(u"tMenuOPENWEB|Duskwend"), 2u);
}

TEST(CommandTable, EveryCommandHasOneRowAndTheToolbarNamesOnlyCommandsWithATooltip) {
    std::set<CommandId> commands;
    for (const CommandRow& row : commandTable()) {
        EXPECT_TRUE(commands.insert(row.command).second) << idNumber(row.command);
        // Language entries are numbered from kFirstLanguageCommand on and depend on the files
        // found, so they have no place in the fixed table.
        EXPECT_FALSE(isLanguageCommand(row.command)) << idNumber(row.command);
    }
    // The ten fixed commands, each once.
    for (int number = 0; number < idNumber(kFirstLanguageCommand); ++number)
        EXPECT_TRUE(commands.contains(CommandId{number})) << number;
    int buttons = 0;
    for (CommandId command : toolbarLayout()) {
        // A separator is only a gap between buttons, with no row in the command table to look up.
        if (command == kToolbarSeparator) continue;
        ++buttons;
        const CommandRow* row = findCommand(command);
        ASSERT_NE(row, nullptr) << idNumber(command);
        EXPECT_FALSE(row->tooltipKey.empty()) << idNumber(command);
    }
    const auto withTooltip = std::count_if(commandTable().begin(), commandTable().end(),
                                           [](const CommandRow& row) { return !row.tooltipKey.empty(); });
    // The loop shows that each button has a tooltip. The counts look from the other side: a
    // tooltip written for a command without a button would make the second number larger.
    EXPECT_EQ(buttons, withTooltip);
}

// What the window shows for a binding's target.
std::u16string shownText(const TextBinding& b) {
    // Each kind of target uses only the fields that belong to it: a menu title its menu, a list
    // header its control and column, a status field its field id.
    switch (b.target) {
    case TextTarget::MenuTitle: return menuTitle(kMainWindow, b.menu);
    case TextTarget::MenuEntry: return menuEntryText(kMainWindow, b.command);
    case TextTarget::ToolbarTooltip: return toolbarButtonTooltip(kMainWindow, b.command);
    case TextTarget::ListHeader: return listHeaderText(kMainWindow, b.control, b.column);
    case TextTarget::ControlText: return controlText(kMainWindow, b.control);
    case TextTarget::ControlTooltip: return controlTooltip(kMainWindow, b.control);
    case TextTarget::AccessibleName: return qt::fromQString(qt::findControl(kMainWindow, b.control)->accessibleName());
    case TextTarget::StatusField: return statusText(kMainWindow, b.field);
    }
    // Reached only by a value outside the list. The empty text then differs from the expected one,
    // so the comparison fails visibly.
    return {};
}

TEST_F(MainWindowTest, RelabellingWritesEveryBoundTextFromTheNewTable) {
    ASSERT_TRUE(start());
    // Noted before relabelling, to show at the end that the language's name has not changed.
    const std::u16string languageEntry = menuEntryText(kMainWindow, kFirstLanguageCommand);
    // Every key gets a new text; the comment label's is much longer.
    for (const TextBinding& b : mainWindowTextBindings())
        state->strings.set(std::u16string(b.key), u"New " + std::u16string(b.key));
    // Has to follow the loop, which has just given this key a short text too.
    state->strings.set(std::u16string(keys::tMainCOMMENT), u"A much, much longer comment label than before:");
    relabelMainWindow(*state);

    // Goes through the same bindings that the relabelling uses, but reads the result from the real
    // controls. No pack is open, so the status fields show their labels without values.
    for (const TextBinding& b : mainWindowTextBindings())
        EXPECT_EQ(shownText(b), state->text(b.key) + std::u16string(b.suffix)) << utf16ToUtf8(b.key);
    // The new text ends without a space, so the name follows directly: suffixes are added as they
    // are.
    EXPECT_EQ(menuEntryText(kMainWindow, kCommandPartnerWebSite), u"New tMenuOPENWEBDuskwend");
    // The field follows its label, 10 to its right.
    const Rect l = controlRect(kMainWindow, kCommentLabel);
    // The same rule as at start, so a label changed while the program runs ends up where a fresh
    // start would put it.
    EXPECT_EQ(l.width, physicalToLogical(kMainWindow, textWidthPhysical(kMainWindow, kCommentLabel) + 2) + 10);
    EXPECT_EQ(controlRect(kMainWindow, kCommentField).x, l.x + l.width + 10);
    // Not the window's title, the "#" header or the language names.
    EXPECT_EQ(windowTitle(kMainWindow), kMainWindowTitle);
    EXPECT_EQ(listHeaderText(kMainWindow, kSlotList, 0), u"#");
    EXPECT_EQ(menuEntryText(kMainWindow, kFirstLanguageCommand), languageEntry);
}

TEST_F(MainWindowTest, WithAPackTheStatusFieldsShowTheValuesAndTheCommandsAreEnabled) {
    ASSERT_TRUE(start());
    // A title of 32 characters checks that the status field shows it whole.
    setHeaderFields(state->pack.pack, std::u16string(32, u'T'), u"Ann", 3);
    state->pack.isOpen = true;
    // The pack was opened by setting the flag alone, so the commands have to be told. The status
    // fields get their values from relabelMainWindow() further down.
    refreshCommands(*state);
    state->strings.set(std::u16string(keys::tSbNAME), u"Title:");
    relabelMainWindow(*state);
    EXPECT_EQ(statusText(kMainWindow, kTitleField), u"Title: " + std::u16string(32, u'T'));
    EXPECT_EQ(statusText(kMainWindow, kAuthorField), u"Author: Ann");
    EXPECT_EQ(statusText(kMainWindow, kQualityField), u"Quality: 3");
    // All but undo and redo, which wait for a change.
    for (const CommandRow& row : commandTable()) {
        // These two depend on the history of changes, not on the pack being open, and nothing has
        // been changed yet.
        const bool waitsForAChange =
            row.availability == CommandAvailability::WithUndo || row.availability == CommandAvailability::WithRedo;
        // Checks both outcomes in one line: a command that waits for a change must be disabled,
        // each of the others enabled.
        EXPECT_EQ(isMenuEntryEnabled(kMainWindow, row.command), !waitsForAChange) << idNumber(row.command);
    }
    for (CommandId command : toolbarLayout()) {
        if (command != kToolbarSeparator) {
            // No exception is made here, so the toolbar must not hold a button that waits for a
            // change.
            EXPECT_TRUE(isToolbarButtonEnabled(kMainWindow, command));
        }
    }
}

}  // namespace
}  // namespace pivora::test
