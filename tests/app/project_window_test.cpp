// Projects in the main window: Save project and Save project as, Open of a
// project or a built pack (told apart by content), the Recent submenu, and
// what opening does with pictures that are gone and with bad files.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "app/build_window.h"
#include "app/desktop_program.h"
#include "app/ids.h"
#include "app/main_loop.h"
#include "app/project_commands.h"
#include "app/slot_editing.h"
#include "core/text.h"
#include "desktop_fixture.h"
#include "pack/pack_project.h"
#include "tests/project/built_pack.h"
#include "tests/support/picture_files.h"

namespace pivora::test {
namespace {

namespace fs = std::filesystem;


// Adds texts that the boxes in these tests need. insert() leaves a key that englishTexts() already
// has as it was, so an entry here can't override one from there.
std::map<std::string, std::string> projectTexts() {
    auto texts = englishTexts();
    texts.insert({{"tReqNEWWARNING", "Start a new pack?"}, {"tNewTITLE", "New pack"}, {"tGenOK", "OK"},
                  {"tGenCANCEL", "Cancel"}, {"tReqFILEEXISTS", "Replace it?"}});
    return texts;
}

// Replaces a file that is already there. The stream is a temporary, so it is flushed and closed
// before the function returns, and the next line of a test can open the file.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A picture in one colour, with green and blue at 0. The red value serves as its mark: a test that
// gives each picture its own red can tell from one byte which picture a slot holds.
void writePicture(const fs::path& path, int width, int height, std::uint8_t red) {
    const testing::Bytes png = testing::uniformPng(width, height, red, 0, 0);
    writeFile(path, std::string(png.begin(), png.end()));
}

// Every message box's text while it lives, each answered with OK, or a
// question with `answer`.
class MessageRecorder {
public:
    // A message box runs its own event loop and holds up the code that opened it, so the answer
    // has to come from a timer that fires inside that loop. `texts` must outlive the recorder.
    explicit MessageRecorder(QStringList* texts, QMessageBox::StandardButton answer = QMessageBox::Yes) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [texts, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A box that isn't on the screen yet, or is closed already, is passed over, so its
            // text isn't taken at the wrong moment.
            if (!box || !box->isVisible()) return;
            texts->append(box->text());
            // button() gives null when the box has no such button. That is how a plain message is
            // told from a question, and it then gets OK.
            QAbstractButton* question = box->button(answer);
            (question ? question : box->button(QMessageBox::Ok))->click();
        });
        timer_.start(5);
    }

private:
    QTimer timer_;
};

class ProjectWindowTest : public DesktopTest {
protected:
    // The base class goes first because the folders used here come from it. The program isn't
    // started here: each test calls start() itself, so it can put files in place before that.
    void SetUp() override {
        DesktopTest::SetUp();
        writeLanguage(languagesFolder, "en_GB", "English", projectTexts());
        fs::create_directories(folder() / "pictures");
    }
    fs::path folder() const { return fs::path(programFolder.native) / "work"; }
    // Takes the path's bytes as UTF-8. The tests compare the result with the recent files as text,
    // so both sides have to be spelled the same way.
    std::u16string path(const fs::path& p) const { return utf8ToUtf16(p.string()); }

    // Runs the loop until the pictures being added or opened are all taken.
    void waitForPictures() {
        dispatchQueued();
        EventWatchdog watchdog(std::chrono::seconds(60), "the pictures to be decoded");
        // Two kinds of work are waited for: pictures being decoded and a pack being opened. The
        // watchdog's own event isn't passed on to the program; fired() then ends the loop.
        while ((state->import.decoding || state->import.packOpening) && !watchdog.fired()) {
            const Event e = waitEvent();
            if (!isWatchdogEvent(e)) dispatch(*state, e);
        }
    }
    // True when the file was opened: a pack is refused only once it is read,
    // and a file opened is the newest of the recent files.
    bool open(const fs::path& p) {
        // openFile() can return true for a pack that is refused later, so its result alone isn't
        // enough. The recent files are looked at after the wait, which tells something only if `p`
        // wasn't already the first of them.
        const bool taken = openFile(*state, path(p));
        waitForPictures();
        return taken && !state->places.recentFiles.empty() && state->places.recentFiles.front() == path(p);
    }
    std::u16string row(int slot) const { return listCellText(kMainWindow, kSlotList, slot, 1); }
    const ImageSlot& slot(int i) const { return slotOf(state->pack.pack, i); }
    // The red of the picture's first pixel, or -1 without a picture.
    int red(int i) const { return slot(i).picture.empty() ? -1 : slot(i).picture.pixels[2]; }
};

TEST_F(ProjectWindowTest, ASavedProjectOpensWithItsOrderCommentsAndPicturesAndIsRemembered) {
    ASSERT_TRUE(start());
    // p0, p1 and p2 get the reds 100, 101 and 102, which are looked for again after the project is
    // reopened.
    for (int i = 0; i < 3; ++i) writePicture(folder() / "pictures" / ("p" + std::to_string(i) + ".png"), 3840, 2160, 100 + i);
    newPack(u"Coasts");
    addPictureFiles(*state, {path(folder() / "pictures/p0.png"), path(folder() / "pictures/p1.png")}, 0);
    waitForPictures();
    // Starting at slot 3 leaves slot 2 empty, so the project has a gap in the middle to keep.
    addPictureFiles(*state, {path(folder() / "pictures/p2.png")}, 3);
    waitForPictures();
    selectListRow(kMainWindow, kSlotList, 1);
    setControlText(kMainWindow, kCommentField, u"Second");
    dispatch(*state, controlEvent(kMainWindow, kCommentField, ControlEventType::TextChanged));
    // Moves p1, with its new comment, from slot 1 to slot 0. The order is now p1, p0, empty, p2.
    dispatch(*state, commandEvent(kMainWindow, kCommandMoveUp));
    EXPECT_EQ(statusText(kMainWindow, kProjectField), u"Project: not saved yet (unsaved changes)");

    // Save project asks for a name the first time; ".json" is added.
    answerNextFileDialog(QString::fromStdString((folder() / "coasts").string()));
    dispatch(*state, commandEvent(kMainWindow, kCommandSaveProject));
    const fs::path saved = folder() / "coasts.json";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(statusText(kMainWindow, kProjectField), u"Project: coasts.json");
    const std::string json = fileText(saved.string());
    EXPECT_NE(json.find("pictures/p1.png"), std::string::npos) << json;  // under the project's folder: relative
    EXPECT_NE(json.find("Second"), std::string::npos) << json;
    EXPECT_NE(json.find("null"), std::string::npos) << json;              // slot 3 is empty
    EXPECT_EQ(state->places.recentFiles, std::vector<std::u16string>{path(saved)});
    EXPECT_EQ(menuEntryText(kMainWindow, kFirstRecentCommand), u"1 " + path(saved));
    EXPECT_TRUE(isMenuEnabled(kMainWindow, kRecentMenu));

    // A later Save writes to the same file without asking.
    dispatch(*state, commandEvent(kMainWindow, kCommandMoveDown));
    EXPECT_EQ(statusText(kMainWindow, kProjectField), u"Project: coasts.json (unsaved changes)");
    // Undo brings back the order that was saved, and the mark for unsaved changes goes away with
    // it.
    dispatch(*state, commandEvent(kMainWindow, kCommandUndo));
    EXPECT_EQ(statusText(kMainWindow, kProjectField), u"Project: coasts.json");

    // The window holds pictures now, so the answer to the question about starting a new pack is
    // set up before newPack() asks it.
    answerNextMessageBox(QMessageBox::Yes);
    newPack(u"Other");
    // Slot 0 must be empty here, or the checks below could pass on pictures left from before
    // instead of those read from the project.
    ASSERT_FALSE(isSlotFilled(state->pack.pack, 0));
    dispatch(*state, commandEvent(kMainWindow, kFirstRecentCommand));
    waitForPictures();
    EXPECT_EQ(state->pack.pack.title.view(), u"Coasts");
    // The order after the move up: p1 before p0, then the gap. A picture whose comment was never
    // typed has its file name as the comment, and -1 stands for a slot without a picture.
    const std::u16string rows[] = {u"p1.png", u"p0.png", u"", u"p2.png"};
    const std::u16string comments[] = {u"Second", u"p0.png", u"", u"p2.png"};
    const int reds[] = {101, 100, -1, 102};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(row(i), rows[i]) << i;
        EXPECT_EQ(slot(i).comment, comments[i]) << i;
        EXPECT_EQ(red(i), reds[i]) << i;
        EXPECT_EQ(listRowValue(kMainWindow, kSlotList, i), reds[i] < 0 ? 0 : 1) << i;
    }
    EXPECT_EQ(statusText(kMainWindow, kProjectField), u"Project: coasts.json");
    // Opening a project starts with nothing to undo, so Undo can't lead back into the pack that
    // was open before.
    EXPECT_FALSE(isMenuEntryEnabled(kMainWindow, kCommandUndo));
    EXPECT_TRUE(isWindowEnabled(kMainWindow));

    // The places go with the preferences into the next sitting.
    shutDownDesktop(*state);
    destroyWindow(kMainWindow);
    state = std::make_unique<DesktopState>();
    ASSERT_TRUE(start());
    EXPECT_EQ(menuEntryText(kMainWindow, kFirstRecentCommand), u"1 " + path(saved));
    EXPECT_EQ(state->places.projectFolder, path(folder()) + u"/");
}

TEST_F(ProjectWindowTest, PicturesGoneOrOfAnotherSizeLeaveTheirSlotsEmptyAndAreNamedInOneMessage) {
    ASSERT_TRUE(start());
    writePicture(folder() / "pictures/here.png", 3840, 2160, 50);
    writePicture(folder() / "pictures/small.png", 1920, 1080, 60);
    const fs::path project = folder() / "gone.json";
    // Sixteen entries, one for each slot. The picture of slot 1 was never written to disk, and
    // that of slot 3 is 1920 by 1080 instead of 3840 by 2160.
    writeFile(project, R"({"version": 1, "title": "Gone", "quality": 5, "pictures": [
        {"path": "pictures/here.png", "comment": "Here"}, {"path": "pictures/away.png", "comment": "Away"},
        null, {"path": "pictures/small.png", "comment": "Small"},
        null, null, null, null, null, null, null, null, null, null, null, null]})");
    QStringList messages;
    {
        MessageRecorder recorder(&messages);
        ASSERT_TRUE(open(project));
    }
    ASSERT_EQ(messages.size(), 1) << messages.join("|").toStdString();
    // The message counts slots from 1, so slot 1 is listed as 2 and slot 3 as 4. Both kinds of
    // trouble share one list.
    EXPECT_TRUE(messages[0].endsWith("\n\n2: away.png\n4: small.png")) << messages[0].toStdString();
    EXPECT_EQ(red(0), 50);
    EXPECT_EQ(row(0), u"here.png");
    EXPECT_EQ(slot(0).comment, u"Here");
    for (int i : {1, 3}) {
        EXPECT_FALSE(isSlotFilled(state->pack.pack, i)) << i;
        EXPECT_EQ(row(i), u"") << i;
    }
    // The comment stays with the slot although its picture couldn't be taken.
    EXPECT_EQ(slot(1).comment, u"Away");
    EXPECT_EQ(slot(3).comment, u"Small");
    EXPECT_EQ(state->pack.pack.quality, 5);

    // Saved again, nothing is lost: the missing pictures keep their entries.
    ASSERT_TRUE(saveProjectTo(*state, path(folder() / "again.json")));
    const std::string again = fileText((folder() / "again.json").string());
    EXPECT_NE(again.find("pictures/away.png"), std::string::npos) << again;
    EXPECT_NE(again.find("Small"), std::string::npos) << again;
}

// A pack is read and decoded while the window goes on taking events, with
// the window disabled; a stop then opens nothing of it and keeps the pack
// the window had.
TEST_F(ProjectWindowTest, APackOpensWhileTheWindowTakesEventsAndAStopKeepsThePackItHad) {
    ASSERT_TRUE(start());
    writePicture(folder() / "pictures/here.png", 3840, 2160, 70);
    newPack(u"Kept");
    addPictureFiles(*state, {path(folder() / "pictures/here.png")}, 0);
    waitForPictures();
    const fs::path pack = folder() / "whole.tovi";
    ASSERT_TRUE(testing::buildGradientPack(pack, 7, LocalDate{2026, 12, 31}));

    QStringList questions;
    {
        // The stop request brings up a question, and the recorder has to be alive to answer it
        // with Yes while dispatch() is still running.
        MessageRecorder recorder(&questions, QMessageBox::Yes);
        // Returns true with the pack not yet put in. The window is disabled from here until the
        // opening ends or is stopped.
        ASSERT_TRUE(openFile(*state, path(pack)));
        EXPECT_FALSE(isWindowEnabled(kMainWindow));
        dispatch(*state, windowEvent(kMainWindow, EventKind::StopRequest));
    }
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(isWindowEnabled(kMainWindow));
    dispatchQueued();  // the stopped opening's late news changes nothing
    EXPECT_EQ(state->pack.pack.title.view(), u"Kept");
    EXPECT_EQ(row(0), u"here.png");
    EXPECT_TRUE(state->places.recentFiles.empty());

    // A probe posted after Open comes through the loop before the pack is
    // put in; the news of the opening waits aside until then.
    ASSERT_TRUE(openFile(*state, path(pack)));
    constexpr ControlId kProbe{9999};
    postEvent(controlEvent(kMainWindow, kProbe, ControlEventType::None));
    // Events that arrive before the probe are kept and not dispatched. The pack can't be put in
    // meanwhile, so the checks after the loop see the window in the middle of opening.
    std::vector<Event> held;
    {
        EventWatchdog watchdog(std::chrono::seconds(60), "the probe");
        for (;;) {
            const Event e = waitEvent();
            if (isWatchdogEvent(e)) break;
            if (e.kind == EventKind::Control && e.control == kProbe) break;
            held.push_back(e);
        }
    }
    EXPECT_FALSE(isWindowEnabled(kMainWindow));
    EXPECT_EQ(state->pack.pack.title.view(), u"Kept");
    // Handed on in the order they came, so the program sees the same sequence as without the
    // probe.
    for (const Event& e : held) dispatch(*state, e);
    waitForPictures();
    EXPECT_TRUE(isWindowEnabled(kMainWindow));
    EXPECT_EQ(state->pack.pack.title.view(), u"Opened");
    EXPECT_EQ(row(0), u"slot 1 of whole.tovi");
    EXPECT_EQ(filledSlotCount(state->pack.pack), kSlotCount);
    EXPECT_EQ(state->places.recentFiles, std::vector<std::u16string>{path(pack)});
}

TEST_F(ProjectWindowTest, AFileThatCannotBeOpenedIsSaidSoAndChangesNothing) {
    ASSERT_TRUE(start());
    writePicture(folder() / "pictures/here.png", 3840, 2160, 70);
    newPack(u"Kept");
    addPictureFiles(*state, {path(folder() / "pictures/here.png")}, 0);
    waitForPictures();
    // Kept for comparing addresses. If the slot still points to the same buffer after a failed
    // opening, its picture was neither replaced nor loaded again, which equal colours wouldn't
    // prove.
    const std::uint8_t* pixels = slot(0).picture.pixels.get();
    ASSERT_NE(pixels, nullptr);

    const fs::path pack = folder() / "whole.tovi";
    ASSERT_TRUE(testing::buildGradientPack(pack, 7, LocalDate{2026, 12, 31}));
    const std::string packBytes = fileText(pack.string());
    // A full list of empty slots, so the cases that use it are refused for their key or version
    // and not for the number of pictures.
    const std::string sixteenNulls = "null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null";
    struct Case {
        const char* name;
        std::string content;
        // Empty where no particular word is expected: contains() is true for an empty string, so
        // that check then passes for every message.
        const char* said;  // a part of the message
        bool asksForIntactSlots;
    };
    const Case cases[] = {
        {"not JSON", "{\"title\": \"x\", ", "", false},
        {"an unknown key", R"({"title": "x", "colour": "red", "pictures": [)" + sixteenNulls + "]}", "colour", false},
        {"a newer version", R"({"version": 2, "title": "x", "pictures": [)" + sixteenNulls + "]}", "version", false},
        {"neither a project nor a pack", "hello", "", false},
        {"a pack cut in its header", packBytes.substr(0, 100), "", false},
        {"a truncated pack, answered No", packBytes.substr(0, packBytes.size() / 2), "", true},
        {"a pack with a damaged stream, answered No", [&] {
             // Overwrites 4096 bytes from the middle on and keeps the length, so the pack is
             // damaged without being cut short.
             std::string b = packBytes;
             for (std::size_t i = b.size() / 2; i < b.size() / 2 + 4096; ++i) b[i] = '\x55';
             return b;
         }(), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One name without an ending for all the cases, so what is said about a file can come from
        // its content alone.
        const fs::path file = folder() / "bad-file";
        writeFile(file, c.content);
        QStringList messages;
        {
            // No answers the question about intact slots. The other messages have no such button
            // and are closed with OK.
            MessageRecorder recorder(&messages, QMessageBox::No);
            EXPECT_FALSE(open(file));
        }
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].endsWith("Do you want to open the slots that are intact? The others stay empty."),
                  c.asksForIntactSlots)
            << messages[0].toStdString();
        EXPECT_TRUE(messages[0].startsWith("This file could not be opened.")) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains("bad-file")) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(c.said)) << messages[0].toStdString();
        EXPECT_EQ(state->pack.pack.title.view(), u"Kept");
        EXPECT_EQ(slot(0).picture.pixels.get(), pixels);
        EXPECT_EQ(row(0), u"here.png");
        // The picture added before is still the step to undo, so a failed opening leaves the
        // history alone too.
        EXPECT_TRUE(isMenuEntryEnabled(kMainWindow, kCommandUndo));
        EXPECT_TRUE(state->places.recentFiles.empty());
    }

    // Yes opens the slots a cut pack still holds whole.
    writeFile(folder() / "cut.tovi", packBytes.substr(0, packBytes.size() / 2));
    {
        QStringList messages;
        MessageRecorder recorder(&messages, QMessageBox::Yes);
        EXPECT_TRUE(open(folder() / "cut.tovi"));
        EXPECT_EQ(messages.size(), 1);
    }
    EXPECT_EQ(state->pack.pack.title.view(), u"Opened");
    EXPECT_TRUE(isSlotFilled(state->pack.pack, 0));
    EXPECT_EQ(row(0), u"slot 1 of cut.tovi");
    EXPECT_FALSE(isSlotFilled(state->pack.pack, kSlotCount - 1));
    EXPECT_EQ(slot(kSlotCount - 1).comment, testing::builtComment(kSlotCount - 1));  // the header holds every comment

    // A whole pack opens, whatever its name, with each slot named by it.
    const fs::path renamed = folder() / "pack-under-another-name.bin";
    fs::copy_file(pack, renamed);
    {
        QStringList messages;
        MessageRecorder recorder(&messages);
        ASSERT_TRUE(open(renamed));
        EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    }
    EXPECT_EQ(state->pack.pack.title.view(), u"Opened");
    EXPECT_EQ(row(2), u"slot 3 of pack-under-another-name.bin");
    EXPECT_EQ(slot(2).comment, testing::builtComment(2));
    EXPECT_EQ(filledSlotCount(state->pack.pack), kSlotCount);
    // A pack isn't a project file, so the first save still has to ask for a name, but nothing
    // counts as changed yet.
    EXPECT_EQ(statusText(kMainWindow, kProjectField), u"Project: not saved yet");

    // Rearranged and built over the file it came from: each slot then names
    // its own slot of the new file.
    selectListRow(kMainWindow, kSlotList, 0);
    // Slots 0 and 1 change places. The row names the slot of the file that the picture came from,
    // so row 0 now says slot 2.
    dispatch(*state, commandEvent(kMainWindow, kCommandMoveDown));
    ASSERT_EQ(row(0), u"slot 2 of pack-under-another-name.bin");
    QStringList messages;
    {
        MessageRecorder recorder(&messages);
        ASSERT_TRUE(startBuildTo(*state, path(renamed)));
        EventWatchdog watchdog(std::chrono::seconds(120), "the build to end");
        // state->build is set for as long as the build runs, and dispatching the events is what
        // lets it come to its end.
        while (state->build && !watchdog.fired()) {
            const Event e = waitEvent();
            if (!isWatchdogEvent(e)) dispatch(*state, e);
        }
    }
    EXPECT_EQ(messages.size(), 1);
    for (int i : {0, 1, 2}) {
        // Row 0 said slot 2 before the build and says slot 1 after it, because the new file holds
        // that picture in its first slot.
        EXPECT_EQ(row(i), u"slot " + utf8ToUtf16(std::to_string(i + 1)) + u" of pack-under-another-name.bin") << i;
        EXPECT_EQ(slot(i).origin.packSlot, i) << i;
    }
    // The comment moved along with its picture: slot 0 now has the one that the pack was first
    // built with for slot 1.
    EXPECT_EQ(slot(0).comment, testing::builtComment(1));
}

TEST_F(ProjectWindowTest, ARecentFileThatIsGoneIsSaidSoAndDropped) {
    const fs::path kept = folder() / "kept.json";
    // The file has to exist but is never opened here, so its content doesn't matter.
    writeFile(kept, "{}");
    RememberedPlaces places;
    rememberRecentFile(places, path(kept));
    // Remembered last, so it comes first in the menu and kept.json second. No file of this name is
    // ever written.
    rememberRecentFile(places, path(folder() / "gone.json"));
    fs::create_directories(appDataFolder);
    // Has to come before start(), which reads the recent files from the saved preferences.
    ASSERT_TRUE(savePreferences(utf8ToUtf16(appDataFolder + "/"), u"en_GB", places));
    ASSERT_TRUE(start());
    EXPECT_EQ(menuEntryText(kMainWindow, CommandId{idNumber(kFirstRecentCommand) + 1}), u"2 " + path(kept));
    QStringList messages;
    {
        MessageRecorder recorder(&messages);
        dispatch(*state, commandEvent(kMainWindow, kFirstRecentCommand));
    }
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "This file is no longer there, so it has been taken off the list of recent files.\n\n" +
                               QString::fromStdString((folder() / "gone.json").string()));
    EXPECT_EQ(state->places.recentFiles, std::vector<std::u16string>{path(kept)});
    EXPECT_EQ(menuEntryText(kMainWindow, kFirstRecentCommand), u"1 " + path(kept));
    // With one file left, kept.json has moved up to the first entry and the second has no text any
    // more.
    EXPECT_EQ(menuEntryText(kMainWindow, CommandId{idNumber(kFirstRecentCommand) + 1}), u"");
}

}  // namespace
}  // namespace pivora::test
