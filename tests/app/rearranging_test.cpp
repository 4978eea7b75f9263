// Keeping the user's work in the main window: moving slots by command, by
// dragging a row and from a row's menu; undo and redo of every kind of
// change; the unsaved-changes mark.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <fstream>
#include <string>
#include <vector>

#include "app/ids.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "app/slot_editing.h"
#include "app/undo_commands.h"
#include "core/text.h"
#include "desktop_fixture.h"
#include "pack/pack_project.h"
#include "platform/qt/registry.h"
#include "tests/support/picture_files.h"

namespace pivora::test {
namespace {

// Drives the main window with hand-made events and real mouse and key input, then compares what
// the list shows with what the pack holds. The fixture's fill writes slots without going through
// the history, so the first step that can be undone is the first change a test makes itself.
// Commands, selections and typed texts go straight through dispatch, while input given to the
// widgets waits until dispatchQueued. Results come back as one text per slot from rows, to be held
// against expected. A test must call startWithPack before fill, because fill also writes into the
// open window's list.
constexpr ControlId kPropertiesTitle{31}, kPropertiesOk{43};

// insert leaves a key alone when englishTexts already has it, so these entries add texts but
// cannot replace one. "Up" is the entry PopupChooser is told to look for, and "Project:" opens
// each text expected from projectField.
std::map<std::string, std::string> rearrangingTexts() {
    auto texts = englishTexts();
    texts.insert({{"tReqNEWWARNING", "Start a new pack?"}, {"tReqDELETEIMAGE", "Delete this picture?"},
                  {"tNewTITLE", "New pack"}, {"tPropertiesTITLE", "Properties"}, {"tGenOK", "OK"},
                  {"tGenCANCEL", "Cancel"}, {"tMenuMOVEUP", "Up"}, {"tSbPROJECT", "Project:"}});
    return texts;
}

class RearrangingTest : public DesktopTest {
protected:
    // The language file has to be in place before a test starts the program, since start-up takes
    // the window's texts from there.
    void SetUp() override {
        DesktopTest::SetUp();
        writeLanguage(languagesFolder, "en_GB", "English", rearrangingTexts());
    }


    // Slots filled as an accepted picture fills them, with tiny pictures
    // (any size previews): the name is the row's text and the comment.
    void fill(const std::vector<std::u16string>& names) {
        for (int slot = 0; slot < static_cast<int>(names.size()); ++slot) {
            // An empty name is skipped but still counts as a position: fill({u"", u"b"}) leaves
            // slot 0 as it was and fills slot 1. It does not clear a slot.
            if (names[slotIndex(slot)].empty()) continue;
            // The slot, the name cell and the row's marker are set one by one, and rows reads all
            // three. Without one of these writes a filled row would not match expected.
            fillSlot(state->pack.pack, slot, allocatePicture(16, 9, 24), names[slotIndex(slot)]);
            setListCellText(kMainWindow, kSlotList, slot, 1, names[slotIndex(slot)]);
            mirrorFilledMarker(*state, slot);
        }
    }

    // Each row as "name/comment/filled marker/pixels", the empty ones "-".
    std::vector<std::string> rows() const {
        std::vector<std::string> shown;
        for (int slot = 0; slot < kSlotCount; ++slot) {
            const ImageSlot& s = slotOf(state->pack.pack, slot);
            const std::u16string name = listCellText(kMainWindow, kSlotList, slot, 1);
            // A row counts as empty only when the name, the filled flag, the comment and the
            // marker are all gone. If a move left just the marker behind, the row would read
            // "//1/none" and the comparison would fail.
            if (name.empty() && !s.filled && s.comment.empty() && listRowValue(kMainWindow, kSlotList, slot) == 0) {
                shown.push_back("-");
                continue;
            }
            shown.push_back(utf16ToUtf8(name) + "/" + utf16ToUtf8(s.comment) + "/" +
                            std::to_string(listRowValue(kMainWindow, kSlotList, slot)) + "/" +
                            (s.picture.empty() ? "none" : "pixels"));
        }
        return shown;
    }

    // Borrowed addresses, meant only for comparing. Equal lists mean that each slot holds the same
    // buffer as before, which rows cannot tell because it reports just "pixels" or "none".
    std::vector<const std::uint8_t*> pixels() const {
        std::vector<const std::uint8_t*> p;
        for (const ImageSlot& s : state->pack.pack.slots) p.push_back(s.picture.pixels.get());
        return p;
    }

    // The row is set first and the event sent after it, so that the handler finds the new row
    // already selected.
    void select(int row) {
        selectListRow(kMainWindow, kSlotList, row);
        dispatch(*state, controlEvent(kMainWindow, kSlotList, ControlEventType::SelectionChanged));
    }
    void command(CommandId c) { dispatch(*state, commandEvent(kMainWindow, c)); }
    // Replaces the whole field, so typing letter by letter is written as u"r", then u"ro", then
    // u"roo", with one change event for each.
    void type(const std::u16string& text) {
        setControlText(kMainWindow, kCommentField, text);
        dispatch(*state, controlEvent(kMainWindow, kCommentField, ControlEventType::TextChanged));
    }
    std::u16string projectField() const { return statusText(kMainWindow, kProjectField); }

    QTreeWidget* list() const { return qobject_cast<QTreeWidget*>(qt::findControl(kMainWindow, kSlotList)); }
    // visualItemRect answers in the viewport's coordinates, so mouse events at this point must go
    // to the viewport and not to the list itself.
    QPoint rowCentre(int row) const { return list()->visualItemRect(list()->topLevelItem(row)).center(); }
};

// Gives a filled row the same text for name and comment, as fill does, and pads with "-" up to
// kSlotCount. expected({"a", ""}) is "a/a/1/pixels" followed by "-" for the rest.
std::vector<std::string> expected(std::initializer_list<const char*> filled) {
    std::vector<std::string> rows;
    for (const char* name : filled) rows.push_back(*name ? std::string(name) + "/" + name + "/1/pixels" : "-");
    while (rows.size() < kSlotCount) rows.push_back("-");
    return rows;
}

// With dragTo at -1 the case uses command; from 0 upwards command is ignored and the row is
// dragged there. selectedAfter follows the moved slot, not the row number selected before.
struct MoveCase {
    const char* name;
    int selected;
    CommandId command;  // kCommandMoveUp / kCommandMoveDown; or a drag when dragTo >= 0
    int dragTo;
    std::vector<std::string> after;
    int selectedAfter;
};

TEST_F(RearrangingTest, AMoveTakesTheWholeSlotAndUndoAndRedoPutItBackAndAgain) {
    // A drag takes the slot out and puts it in elsewhere, it does not swap two: row 0 dragged to 3
    // turns a, b, c, d into b, c, d, a, where a swap would give d, b, c, a. Empty slots move like
    // filled ones.
    const MoveCase cases[] = {
        {"up", 2, kCommandMoveUp, -1, expected({"a", "c", "b", "d", "", "f"}), 1},
        {"down", 1, kCommandMoveDown, -1, expected({"a", "c", "b", "d", "", "f"}), 2},
        {"an empty slot down", 4, kCommandMoveDown, -1, expected({"a", "b", "c", "d", "f", ""}), 5},
        {"an empty slot up", 4, kCommandMoveUp, -1, expected({"a", "b", "c", "", "d", "f"}), 3},
        {"up at the top", 0, kCommandMoveUp, -1, expected({"a", "b", "c", "d", "", "f"}), 0},
        {"down at the bottom", 15, kCommandMoveDown, -1, expected({"a", "b", "c", "d", "", "f"}), 15},
        {"dragged up", 4, {}, 1, expected({"a", "", "b", "c", "d", "f"}), 1},
        {"dragged down", 0, {}, 3, expected({"b", "c", "d", "a", "", "f"}), 3},
        {"dragged below the last row", 5, {}, 15,
         expected({"a", "b", "c", "d", "", "", "", "", "", "", "", "", "", "", "", "f"}), 15},
    };
    startWithPack();
    fill({u"a", u"b", u"c", u"d", u"", u"f"});
    // The state each case starts from. It holds for the whole loop because a case that moves
    // something ends with an undo.
    const std::vector<std::string> before = rows();
    const auto pixelsBefore = pixels();
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selected);
        if (c.dragTo < 0) {
            command(c.command);
        } else {
            // The row is dragged with the mouse; the list only reports it.
            QWidget* viewport = list()->viewport();
            // For the last row the drop point lies just inside the viewport's lower edge, beneath
            // the rows, which must still count as row 15. The other drops land on the middle of a
            // row.
            const QPoint to = c.dragTo == 15 ? QPoint(rowCentre(15).x(), viewport->height() - 2) : rowCentre(c.dragTo);
            QTest::mousePress(viewport, Qt::LeftButton, {}, rowCentre(c.selected));
            QTest::mouseMove(viewport, to);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
            EXPECT_EQ(rows(), before) << "the list moved a row itself";
            // The drop has so far only queued an event; the pack and the list change here.
            dispatchQueued();
        }
        EXPECT_EQ(rows(), c.after);
        EXPECT_EQ(selectedListRow(kMainWindow, kSlotList), c.selectedAfter);
        // At the list's ends nothing moves and there is nothing to undo.
        const bool moved = c.after != before;
        // This also relies on the earlier cases having undone their moves: a step left over from
        // one of them would keep Undo enabled at the list's ends.
        EXPECT_EQ(isMenuEntryEnabled(kMainWindow, kCommandUndo), moved);
        if (!moved) continue;
        // Taken before the undo, so that the redo can be checked to bring back the same buffers in
        // their moved places.
        const auto pixelsMoved = pixels();
        command(kCommandUndo);
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(pixels(), pixelsBefore);  // the very pictures, not copies
        EXPECT_EQ(selectedListRow(kMainWindow, kSlotList), c.selected);
        command(kCommandRedo);
        EXPECT_EQ(rows(), c.after);
        EXPECT_EQ(pixels(), pixelsMoved);
        EXPECT_EQ(selectedListRow(kMainWindow, kSlotList), c.selectedAfter);
        command(kCommandUndo);
        EXPECT_EQ(rows(), before);
    }
}

TEST_F(RearrangingTest, EveryKindOfChangeIsUndoneAndRedoneOneStepAtATime) {
    TemporaryFolder folder;
    const std::string red = folder.native + "/red.png";
    const testing::Bytes png = testing::uniformPng(3840, 2160, 255, 0, 0);
    std::ofstream(red, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    startWithPack();
    fill({u"", u"b"});

    // Adding two pictures from slot 1 is one step; the one replaced in slot 2
    // comes back with its comment.
    select(0);
    // The same file is given twice, so slots 1 and 2 both become "red.png" and the picture "b" in
    // slot 2 is replaced. The last argument counts from 0.
    addPictureFiles(*state, {utf8ToUtf16(red), utf8ToUtf16(red)}, 0);
    {
        EventWatchdog watchdog(std::chrono::seconds(60), "the pictures to be decoded");
        // Decoding reports back through events, so the loop has to keep dispatching them. The
        // watchdog ends a wait that would otherwise block for good, and its own event is not
        // passed to the program.
        while (state->import.decoding && !watchdog.fired()) {
            const Event e = waitEvent();
            if (!isWatchdogEvent(e)) dispatch(*state, e);
        }
    }
    const std::vector<std::string> added = expected({"red.png", "red.png"});
    // Stops the test here if the pictures did not arrive, since the later stages build on these
    // two rows.
    ASSERT_EQ(rows(), added);

    // Typing in one go is one step; typing after choosing another slot is another.
    select(1);
    type(u"r");
    type(u"ro");
    type(u"roo");
    // Leaving slot 2 and coming back closes the run of typing. Without it u"roof" would join
    // u"roo" in one step and the "first typing" stage below would not exist.
    select(0);
    select(1);
    type(u"roof");
    const std::vector<std::string> typed = {"red.png/red.png/1/pixels", "red.png/roof/1/pixels"};
    const std::vector<std::string> shown = rows();
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 2), typed);

    // The answer must be arranged before the command, because the message box holds up the command
    // until it is answered.
    answerNextMessageBox(QMessageBox::Yes);
    command(kCommandDeletePicture);
    EXPECT_EQ(rows()[1], "-");

    dispatch(*state, commandEvent(kMainWindow, kCommandProperties));
    setControlText(kPropertiesDialog, kPropertiesTitle, u"Dunes");
    dispatch(*state, controlEvent(kPropertiesDialog, kPropertiesOk, ControlEventType::Clicked));
    EXPECT_EQ(state->pack.pack.title.view(), u"Dunes");
    EXPECT_EQ(statusText(kMainWindow, kTitleField), u"Name: Dunes");

    // What the window and the pack hold while the named change is the last one still in force.
    // Slots are counted from 1 here, so slot2 is rows()[1].
    struct Stage {
        const char* change;
        std::u16string title;
        std::string slot1, slot2;
        std::u16string commentField;  // with slot 2 selected
    };
    const Stage stages[] = {
        {"properties", u"Dunes", "red.png/red.png/1/pixels", "-", u""},
        {"delete", u"Beach", "red.png/red.png/1/pixels", "-", u""},
        {"second typing", u"Beach", "red.png/red.png/1/pixels", "red.png/roof/1/pixels", u"roof"},
        {"first typing", u"Beach", "red.png/red.png/1/pixels", "red.png/roo/1/pixels", u"roo"},
        {"add", u"Beach", "red.png/red.png/1/pixels", "red.png/red.png/1/pixels", u"red.png"},
        {"the start", u"Beach", "-", "b/b/1/pixels", u"b"},
    };
    // Undone from the last change back, then redone forward.
    for (std::size_t i = 1; i < std::size(stages); ++i) {
        // Undoing the change of stage i - 1 leads to stage i: the first undo takes back
        // "properties" and must show the row named "delete", with the title Beach again.
        SCOPED_TRACE(stages[i].change);
        command(kCommandUndo);
        EXPECT_EQ(state->pack.pack.title.view(), stages[i].title);
        EXPECT_EQ(rows()[0], stages[i].slot1);
        EXPECT_EQ(rows()[1], stages[i].slot2);
        // The comment field shows the selected slot's comment, and an undo may select another row,
        // so the expected text applies only while slot 2 is selected.
        if (selectedListRow(kMainWindow, kSlotList) == 1) {
            EXPECT_EQ(controlText(kMainWindow, kCommentField), stages[i].commentField);
        }
    }
    // Five undos lead through the six stages. That nothing is left also shows that the adding of
    // two pictures was one step and that fill recorded none.
    EXPECT_FALSE(isMenuEntryEnabled(kMainWindow, kCommandUndo));
    // The decrement in the condition makes the first pass use i = 4, the "add" stage, as stage 5
    // is already showing. The last pass uses i = 0, and the unsigned index is not used after it
    // wraps.
    for (std::size_t i = std::size(stages) - 1; i-- > 0;) {
        SCOPED_TRACE(stages[i].change);
        command(kCommandRedo);
        EXPECT_EQ(state->pack.pack.title.view(), stages[i].title);
        EXPECT_EQ(rows()[0], stages[i].slot1);
        EXPECT_EQ(rows()[1], stages[i].slot2);
    }
    EXPECT_FALSE(isMenuEntryEnabled(kMainWindow, kCommandRedo));
    EXPECT_EQ(statusText(kMainWindow, kTitleField), u"Name: Dunes");

    // A new change drops what was undone.
    command(kCommandUndo);
    select(0);
    type(u"x");
    EXPECT_FALSE(isMenuEntryEnabled(kMainWindow, kCommandRedo));

    // New starts a history of its own.
    answerNextMessageBox(QMessageBox::Yes);
    // The typing just above left unsaved changes, so New asks first; the dialog for the new pack
    // opens after the Yes.
    dispatch(*state, commandEvent(kMainWindow, kCommandNew));
    setControlText(kNewPackDialog, kNewTitle, u"Cliffs");
    dispatch(*state, controlEvent(kNewPackDialog, kNewOk, ControlEventType::Clicked));
    EXPECT_FALSE(isMenuEntryEnabled(kMainWindow, kCommandUndo));
    EXPECT_FALSE(isMenuEntryEnabled(kMainWindow, kCommandRedo));
}

TEST_F(RearrangingTest, TheUnsavedMarkGoesWhenSavedAndComesBackWhenAChangeOrAnUndoLeavesThatState) {
    startWithPack();
    // Filling leaves the mark off, as the next check shows, so the marks below come from the
    // changes made by the test.
    fill({u"a", u"b", u"c"});
    EXPECT_EQ(projectField(), u"Project: not saved yet");
    const std::u16string unsaved = u"Project: not saved yet (unsaved changes)";

    select(2);
    command(kCommandMoveUp);
    EXPECT_EQ(projectField(), unsaved);
    command(kCommandUndo);
    EXPECT_EQ(projectField(), u"Project: not saved yet");  // back where New left it
    command(kCommandRedo);
    EXPECT_EQ(projectField(), unsaved);

    // No file is written: the path is set by hand and markSaved makes the present place in the
    // history, one move deep, the saved one. noteChange is called before the field is read again.
    state->projectPath = u"/somewhere/beach.json";
    markSaved(state->history);
    noteChange(*state);
    EXPECT_EQ(projectField(), u"Project: beach.json");
    // The redo selected row 1 again, so this second move has room to go up. The history is now two
    // deep, one past the saved place.
    command(kCommandMoveUp);
    EXPECT_EQ(projectField(), u"Project: beach.json (unsaved changes)");
    command(kCommandUndo);
    EXPECT_EQ(projectField(), u"Project: beach.json");
    // One step before the saved place also counts as unsaved; the redo returns to it exactly.
    command(kCommandUndo);
    EXPECT_EQ(projectField(), u"Project: beach.json (unsaved changes)");
    command(kCommandRedo);
    EXPECT_EQ(projectField(), u"Project: beach.json");

    // Saved while typing: the typing after the save is a change of its own.
    select(0);
    type(u"a1");
    markSaved(state->history);
    noteChange(*state);
    // Without a break at the save this would extend the step that made u"a1". A single undo would
    // then skip the saved text and go back to u"a".
    type(u"a12");
    EXPECT_EQ(projectField(), u"Project: beach.json (unsaved changes)");
    command(kCommandUndo);
    EXPECT_EQ(projectField(), u"Project: beach.json");
    EXPECT_EQ(slotOf(state->pack.pack, 0).comment, u"a1");

    // Once the saved state lies among the changes undone and a new change
    // drops them, no undo or redo reaches it.
    command(kCommandUndo);
    select(1);
    // The save was made after the typing of u"a1". This change takes the place of that undone
    // step, so the saved state is gone from the history, although the undo below returns to a
    // state that once lay just before it.
    type(u"b1");
    command(kCommandUndo);
    EXPECT_EQ(projectField(), u"Project: beach.json (unsaved changes)");
}

// Chooses the entry with this text in the next pop-up menu, noting the
// menu's name and every entry's text as shown (its access letter marked "&")
// and whether it is enabled.
class PopupChooser {
public:
    // Must be built before the menu is asked for, because an open menu keeps the caller waiting
    // and only a timer can act meanwhile. The timer looks every 5 ms. seen is written through the
    // pointer and has to outlive this object.
    PopupChooser(const QString& text, QStringList* seen) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, text, seen] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) return;
            // Stopped before the menu is touched, so that one chooser handles one menu and fills
            // seen once.
            timer_.stop();
            seen->append(menu->objectName());
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                seen->append(a->text() + (a->isEnabled() ? "" : " (off)"));
                if (QString(a->text()).remove(QLatin1Char('&')) == text) chosen = a;
            }
            // An entry that is absent or disabled closes the menu instead, otherwise the test
            // would wait in it for good.
            if (chosen && chosen->isEnabled()) {
                menu->setActiveAction(chosen);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                menu->close();
            }
        });
        timer_.start(5);
    }

private:
    QTimer timer_;
};

TEST_F(RearrangingTest, ARowsMenuComesByMouseOrKeyAndItsEntriesActOnThatRow) {
    startWithPack();
    fill({u"a", u"b", u"", u"d"});
    // ask opens the menu in its own way. entries begins with the menu's object name, followed by
    // its entries, which is the order PopupChooser notes them in.
    struct MenuCase {
        const char* how;
        int row;
        std::function<void()> ask;
        QStringList entries;
        std::vector<std::string> after;
    };
    QWidget* viewport = list()->viewport();
    const MenuCase cases[] = {
        {"the right button on another row",
         3,
         [&] {
             QContextMenuEvent e(QContextMenuEvent::Mouse, rowCentre(3), viewport->mapToGlobal(rowCentre(3)));
             QApplication::sendEvent(viewport, &e);
         },
         {"menu-5", "&Add pictures here…", "&Fit picture…", "&Up", "&Move down", "&Delete"},
         expected({"a", "b", "d", ""})},
        {"the right button on an empty row",
         2,
         [&] {
             QContextMenuEvent e(QContextMenuEvent::Mouse, rowCentre(2), viewport->mapToGlobal(rowCentre(2)));
             QApplication::sendEvent(viewport, &e);
         },
         {"menu-5", "&Add pictures here…", "&Fit picture…", "&Up", "&Move down", "&Delete (off)"},
         expected({"a", "", "b", "d"})},
        {"Shift+F10 on the selected row",
         1,
         [&] { QTest::keyClick(list(), Qt::Key_F10, Qt::ShiftModifier); },
         {"menu-5", "&Add pictures here…", "&Fit picture…", "&Up", "&Move down", "&Delete"},
         expected({"b", "a", "", "d"})},
        {"the Menu key on the first row",
         0,
         [&] { QTest::keyClick(list(), Qt::Key_Menu); },
         {"menu-5", "&Add pictures here…", "&Fit picture…", "&Up (off)", "&Move down", "&Delete"},
         expected({"a", "b", "", "d"})},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.how);
        // For rows 3 and 2 the selection starts on row 1, so a menu acting on the old selection
        // would move "b" and fail. The keyboard cases need their own row selected, 1 or 0.
        select(c.row == 0 ? 0 : 1);  // the right button chooses its row itself
        list()->setFocus();
        QStringList seen;
        PopupChooser chooser("Up", &seen);
        c.ask();
        dispatchQueued();
        EXPECT_EQ(seen, c.entries);
        EXPECT_EQ(rows(), c.after);
        // Brings the rows back for the next case. On the first row "Up" was disabled and nothing
        // moved, so there is nothing to take back.
        if (c.after != expected({"a", "b", "", "d"})) command(kCommandUndo);
    }
}

TEST_F(RearrangingTest, UndoAndRedoKeysReachThePackAlsoFromTheCommentField) {
    startWithPack();
    fill({u"a"});
    select(0);
    auto* field = qobject_cast<QLineEdit*>(qt::findControl(kMainWindow, kCommentField));
    field->setFocus();
    QTest::keyClicks(field, "x");
    dispatchQueued();
    EXPECT_EQ(slotOf(state->pack.pack, 0).comment, u"ax");
    // A line edit has an undo of its own for these keys, so the checks read the slot as well as
    // the field: both must change together. Ctrl+Y and Ctrl+Shift+Z are each tried as redo.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_Y, Qt::ControlModifier},
        {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}};
    const std::u16string after[] = {u"a", u"ax", u"a", u"ax"};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        QTest::keyClick(field, keys[i].first, keys[i].second);
        dispatchQueued();
        EXPECT_EQ(slotOf(state->pack.pack, 0).comment, after[i]) << i;
        EXPECT_EQ(controlText(kMainWindow, kCommentField), after[i]) << i;
    }
}

}  // namespace
}  // namespace pivora::test
