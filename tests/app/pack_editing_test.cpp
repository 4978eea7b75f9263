// Editing a pack in the main window: the New-pack and Properties dialogs,
// adding, deleting, selecting and commenting pictures, the preview.
#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "app/ids.h"
#include "app/main_loop.h"
#include "app/slot_editing.h"
#include "core/text.h"
#include "desktop_fixture.h"
#include "pack/pack_project.h"
#include "platform/clock.h"
#include "platform/qt/registry.h"
#include "tests/support/picture_files.h"

namespace pivora::test {
namespace {

constexpr ControlId kNewAuthor{17}, kNewDate{21}, kNewQualityNumber{23}, kNewQuality{24},
    kNewCancel{28};
constexpr ControlId kPropertiesTitle{31}, kPropertiesQualityNumber{39}, kPropertiesQuality{40}, kPropertiesOk{43},
    kPropertiesCancel{44};

std::map<std::string, std::string> editingTexts() {
    auto texts = englishTexts();
    texts.insert({{"tReqNEWWARNING", "Start a new pack?"}, {"tReqNONAME", "Give the pack a title."},
                  {"tReqDELETEIMAGE", "Delete this picture?"}, {"tReqWARNINGDIMENSION", "Not a 3840 x 2160 picture."},
                  {"tReqOPENFILE", "Add pictures"}, {"tReqOPENPATTERN", "All files|*.*|Pictures|*.bmp;*.png;*.jpg"},
                  {"tNewTITLE", "New pack"}, {"tPropertiesTITLE", "Properties"}, {"tGenOK", "OK"},
                  {"tGenCANCEL", "Cancel"}});
    return texts;
}

// Picture files made once for all tests: three 3840 x 2160 in three formats,
// one of the wrong size, one portrait.
class PackEditingTest : public DesktopTest {
protected:
    static void SetUpTestSuite() {
        folder_ = new TemporaryFolder;
        const auto write = [](const std::string& name, const testing::Bytes& bytes) {
            std::ofstream(folder_->native + "/" + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        };
        write("red.png", testing::uniformPng(3840, 2160, 255, 0, 0));
        write("green.jpg", testing::uniformJpeg(3840, 2160, 0, 255, 0));
        write("blue.bmp", testing::uniformBmp(3840, 2160, 0, 0, 255));
        write("small.png", testing::uniformPng(1920, 1080, 0, 0, 0));
        write("portrait.png", testing::uniformPng(2160, 3840, 0, 0, 0));
        const std::string seventy = std::string(66, 'n') + ".png";
        std::filesystem::copy_file(folder_->native + "/red.png", folder_->native + "/" + seventy);
        std::filesystem::copy_file(folder_->native + "/red.png", folder_->native + "/" + kPairAcross64);
    }
    // U+1F600 (two UTF-16 units) at units 64 and 65 of the name.
    static inline const std::string kPairAcross64 = std::string(63, 'n') + "\xF0\x9F\x98\x80.png";
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        DesktopTest::SetUp();
        writeLanguage(languagesFolder, "en_GB", "English", editingTexts());
    }

    static std::u16string picture(const std::string& name) { return utf8ToUtf16(folder_->native + "/" + name); }


    // Adds the files from the slot and takes every decoded picture, as the
    // main loop would.
    void addFiles(std::vector<std::u16string> paths, int firstSlot) {
        addPictureFiles(*state, std::move(paths), firstSlot);
        waitForImport();
    }

    // Handles what is queued (a drop, say), then every event until the
    // pictures being added are all taken.
    void waitForImport() {
        dispatchQueued();
        EventWatchdog watchdog(std::chrono::seconds(60), "the pictures to be decoded");
        while (state->import.decoding && !watchdog.fired()) {
            const Event e = waitEvent();
            if (!isWatchdogEvent(e)) dispatch(*state, e);
        }
    }

    std::u16string rowText(int row) const { return listCellText(kMainWindow, kSlotList, row, 1); }

    // The canvas's colour at its centre, as 0xRRGGBB.
    static unsigned canvasCentre() {
        const Picture p = canvasPicture(kMainWindow, kPreviewCanvas);
        const std::uint8_t* px = p.pixels.get() + (p.height / 2) * p.stride() + (p.width / 2) * 3;
        return (unsigned{px[2]} << 16) | (unsigned{px[1]} << 8) | px[0];
    }

    // Within the few steps a JPEG's colour may be off by.
    static bool closeTo(unsigned colour, unsigned expected) {
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((colour >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 3)
                return false;
        return true;
    }

    static TemporaryFolder* folder_;
};

TemporaryFolder* PackEditingTest::folder_ = nullptr;

// Answers every message box that appears while it lives, noting their texts.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer(QMessageBox::StandardButton button, QStringList* texts) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [button, texts] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            texts->append(box->text());
            box->button(button)->click();
        });
        timer_.start(5);
    }

private:
    QTimer timer_;
};

TEST_F(PackEditingTest, TheNewPackDialogStartsEmptyRefusesAnEmptyTitleAndOpensThePack) {
    ASSERT_TRUE(start());
    dispatch(*state, commandEvent(kMainWindow, kCommandNew));
    ASSERT_TRUE(windowExists(kNewPackDialog));
    EXPECT_EQ(windowTitle(kNewPackDialog), u"New pack");
    EXPECT_EQ(clientSize(kNewPackDialog), (Size{725, 275}));
    EXPECT_FALSE(isWindowEnabled(kMainWindow));
    EXPECT_EQ(controlRect(kNewPackDialog, kNewTitle), (Rect{250, 30, 465, 25}));
    EXPECT_EQ(controlText(kNewPackDialog, kNewTitle), u"");
    const LocalDate today = localDate();
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", today.year, today.month, today.day);
    EXPECT_EQ(controlText(kNewPackDialog, kNewDate), utf8ToUtf16(date));
    EXPECT_EQ(controlValue(kNewPackDialog, kNewQuality), 7);
    EXPECT_EQ(controlText(kNewPackDialog, kNewQualityNumber), u"7");

    // Every move of the slider shows its number.
    auto* slider = qobject_cast<QSlider*>(qt::findControl(kNewPackDialog, kNewQuality));
    QTest::keyClick(slider, Qt::Key_Right);
    dispatchQueued();
    EXPECT_EQ(controlText(kNewPackDialog, kNewQualityNumber), u"8");

    ModalSeen seen;
    answerNextMessageBox(QMessageBox::Ok, &seen);
    setControlText(kNewPackDialog, kNewAuthor, u"Ann");
    dispatch(*state, controlEvent(kNewPackDialog, kNewOk, ControlEventType::Clicked));
    EXPECT_EQ(seen.text, QStringLiteral("Give the pack a title."));
    ASSERT_TRUE(windowExists(kNewPackDialog));  // stays open with what was typed
    EXPECT_EQ(controlText(kNewPackDialog, kNewAuthor), u"Ann");
    EXPECT_FALSE(state->pack.isOpen);

    setControlText(kNewPackDialog, kNewTitle, u"   ");  // spaces are a title
    dispatch(*state, controlEvent(kNewPackDialog, kNewOk, ControlEventType::Clicked));
    EXPECT_FALSE(windowExists(kNewPackDialog));
    EXPECT_TRUE(isWindowEnabled(kMainWindow));
    EXPECT_TRUE(state->pack.isOpen);
    EXPECT_EQ(state->pack.pack.quality, 8);
    EXPECT_EQ(statusText(kMainWindow, kTitleField), u"Name:    ");
    EXPECT_EQ(statusText(kMainWindow, kAuthorField), u"Author: Ann");
    EXPECT_EQ(statusText(kMainWindow, kQualityField), u"Quality: 8");
    for (CommandId c : {kCommandBuild, kCommandProperties, kCommandAddPictures, kCommandDeletePicture}) {
        EXPECT_TRUE(isMenuEntryEnabled(kMainWindow, c)) << idNumber(c);
        EXPECT_TRUE(isToolbarButtonEnabled(kMainWindow, c)) << idNumber(c);
    }
    EXPECT_TRUE(isControlEnabled(kMainWindow, kSlotList));
    EXPECT_EQ(selectedListRow(kMainWindow, kSlotList), 0);
    EXPECT_FALSE(isControlEnabled(kMainWindow, kCommentField));
    EXPECT_TRUE(takeQueuedEvents().empty());  // selecting row 1 raised no list event
}

TEST_F(PackEditingTest, NewAnsweredNoOrCancelledKeepsThePack) {
    startWithPack();
    addFiles({picture("red.png")}, 0);
    ASSERT_TRUE(isSlotFilled(state->pack.pack, 0));

    answerNextMessageBox(QMessageBox::No);
    dispatch(*state, commandEvent(kMainWindow, kCommandNew));
    EXPECT_FALSE(windowExists(kNewPackDialog));

    answerNextMessageBox(QMessageBox::Yes);
    dispatch(*state, commandEvent(kMainWindow, kCommandNew));
    ASSERT_TRUE(windowExists(kNewPackDialog));
    dispatch(*state, controlEvent(kNewPackDialog, kNewCancel, ControlEventType::Clicked));
    EXPECT_FALSE(windowExists(kNewPackDialog));
    EXPECT_TRUE(isWindowEnabled(kMainWindow));
    EXPECT_TRUE(isSlotFilled(state->pack.pack, 0));
    EXPECT_EQ(state->pack.pack.title.text(), u"Beach");

    // Yes, then OK: every slot is emptied.
    answerNextMessageBox(QMessageBox::Yes);
    dispatch(*state, commandEvent(kMainWindow, kCommandNew));
    setControlText(kNewPackDialog, kNewTitle, u"Forest");
    dispatch(*state, controlEvent(kNewPackDialog, kNewOk, ControlEventType::Clicked));
    EXPECT_EQ(filledSlotCount(state->pack.pack), 0);
    EXPECT_EQ(rowText(0), u"");
    EXPECT_EQ(listRowValue(kMainWindow, kSlotList, 0), 0);
    EXPECT_EQ(canvasCentre(), 0xFFFFFFu);
}

TEST_F(PackEditingTest, PropertiesShowThePackAndCancelKeepsIt) {
    startWithPack();
    setHeaderFields(state->pack.pack, u"Beach", u"Ann", 3);
    dispatch(*state, commandEvent(kMainWindow, kCommandProperties));
    ASSERT_TRUE(windowExists(kPropertiesDialog));
    EXPECT_EQ(controlText(kPropertiesDialog, kPropertiesTitle), u"Beach");
    EXPECT_EQ(controlValue(kPropertiesDialog, kPropertiesQuality), 3);
    EXPECT_EQ(controlText(kPropertiesDialog, kPropertiesQualityNumber), u"3");
    setControlValue(kPropertiesDialog, kPropertiesQuality, 9);
    dispatch(*state, windowEvent(kPropertiesDialog, EventKind::CloseRequest));  // as Cancel
    EXPECT_FALSE(windowExists(kPropertiesDialog));
    EXPECT_EQ(state->pack.pack.quality, 3);

    addFiles({picture("red.png")}, 4);
    dispatch(*state, commandEvent(kMainWindow, kCommandProperties));
    setControlText(kPropertiesDialog, kPropertiesTitle, std::u16string(32, u'W'));
    dispatch(*state, controlEvent(kPropertiesDialog, kPropertiesOk, ControlEventType::Clicked));
    EXPECT_EQ(statusText(kMainWindow, kTitleField), u"Name: " + std::u16string(32, u'W'));
    EXPECT_TRUE(isSlotFilled(state->pack.pack, 4));  // the slots stay
    EXPECT_EQ(state->pack.pack.slots[4].comment, u"red.png");
}

TEST_F(PackEditingTest, AddingFillsSlotsInOrderRefusesWrongFilesAndStopsAtTheLastSlot) {
    startWithPack();
    // Refused files in the middle: one warning each, the next file takes the same slot.
    QStringList warnings;
    {
        MessageBoxAnswerer answerer(QMessageBox::Ok, &warnings);
        addFiles({picture("red.png"), picture("small.png"), picture("missing.png"), picture("green.jpg")}, 2);
    }
    EXPECT_EQ(warnings, QStringList({QStringLiteral("Not a 3840 x 2160 picture.\n\nsmall.png"),
                                     QStringLiteral("Not a 3840 x 2160 picture.\n\nmissing.png")}));
    EXPECT_EQ(rowText(2), u"red.png");
    EXPECT_EQ(rowText(3), u"green.jpg");
    EXPECT_FALSE(isSlotFilled(state->pack.pack, 4));
    EXPECT_EQ(selectedListRow(kMainWindow, kSlotList), 3);
    EXPECT_EQ(controlText(kMainWindow, kCommentField), u"green.jpg");
    EXPECT_TRUE(isControlEnabled(kMainWindow, kCommentField));
    EXPECT_TRUE(closeTo(canvasCentre(), 0x00FF00u)) << std::hex << canvasCentre();  // the last accepted picture (JPEG)
    EXPECT_TRUE(isWindowEnabled(kMainWindow));

    // Row 15 and five files: 15 and 16 are filled, the rest ignored silently.
    addFiles({picture("blue.bmp"), picture("red.png"), picture("green.jpg"), picture("small.png"),
              picture("portrait.png")},
             14);
    EXPECT_EQ(rowText(14), u"blue.bmp");
    EXPECT_EQ(rowText(15), u"red.png");
    EXPECT_EQ(selectedListRow(kMainWindow, kSlotList), 15);
    EXPECT_TRUE(closeTo(canvasCentre(), 0xFF0000u)) << std::hex << canvasCentre();  // the last slot's picture
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(filledSlotCount(state->pack.pack), 4);

    // A name of 70 characters is cut to 64 in the list, the comment and the field.
    const std::string seventy = std::string(66, 'n') + ".png";
    addFiles({picture(seventy)}, 0);
    EXPECT_EQ(rowText(0), utf8ToUtf16(seventy.substr(0, 64)));
    EXPECT_EQ(state->pack.pack.slots[0].comment, utf8ToUtf16(seventy.substr(0, 64)));
    EXPECT_EQ(controlText(kMainWindow, kCommentField), utf8ToUtf16(seventy.substr(0, 64)));

    // A character that the cut at 64 would part is left out whole.
    addFiles({picture(kPairAcross64)}, 1);
    const std::u16string cut(63, u'n');
    EXPECT_EQ(rowText(1), cut);
    EXPECT_EQ(state->pack.pack.slots[1].comment, cut);
    EXPECT_EQ(controlText(kMainWindow, kCommentField), cut);
}

// One decoder at a time runs only one picture ahead of the slots: refused
// files and the stop at the last slot still come out as with one per core.
TEST_F(PackEditingTest, OneDecoderFillsTheSameSlotsAsManyDecoders) {
    startWithPack();
    const std::vector<std::u16string> files = {picture("small.png"), picture("red.png"),  picture("missing.png"),
                                               picture("green.jpg"), picture("blue.bmp"), picture("red.png")};
    struct Outcome {
        QStringList warnings;
        std::vector<std::u16string> rows;
        int selected = -1;
    };
    const auto addFrom14 = [&](int threads) {
        state->import.threads = threads;
        Outcome outcome;
        {
            MessageBoxAnswerer answerer(QMessageBox::Ok, &outcome.warnings);
            addFiles(files, 13);
        }
        for (int row = 12; row < kSlotCount; ++row) outcome.rows.push_back(rowText(row));
        outcome.selected = selectedListRow(kMainWindow, kSlotList);
        return outcome;
    };
    const Outcome one = addFrom14(1);
    EXPECT_EQ(one.warnings, QStringList({QStringLiteral("Not a 3840 x 2160 picture.\n\nsmall.png"),
                                         QStringLiteral("Not a 3840 x 2160 picture.\n\nmissing.png")}));
    EXPECT_EQ(one.rows, (std::vector<std::u16string>{u"", u"red.png", u"green.jpg", u"blue.bmp"}));
    EXPECT_EQ(one.selected, 15);
    EXPECT_TRUE(isWindowEnabled(kMainWindow));
    EXPECT_FALSE(state->import.decoding);

    const Outcome many = addFrom14(4);
    EXPECT_EQ(many.warnings, one.warnings);
    EXPECT_EQ(many.rows, one.rows);
    EXPECT_EQ(many.selected, one.selected);
}

// While pictures are being added, Escape and the main window's close box
// (a StopRequest) ask whether to stop: No lets the adding go on, Yes ends it
// at once, with the slots filled so far as they are and the window usable.
TEST_F(PackEditingTest, AStopRequestWhileAddingAsksAndStopsWhenConfirmed) {
    startWithPack();
    const std::vector<std::u16string> files = {picture("red.png"), picture("green.jpg"), picture("blue.bmp")};
    QStringList questions;
    {
        MessageBoxAnswerer answerer(QMessageBox::No, &questions);
        addPictureFiles(*state, files, 0);
        dispatch(*state, windowEvent(kMainWindow, EventKind::StopRequest));
        waitForImport();
    }
    EXPECT_EQ(questions, QStringList({QStringLiteral(
                             "Do you want to stop adding pictures? The pictures added so far stay in their slots.")}));
    EXPECT_EQ(rowText(2), u"blue.bmp");

    clearSlot(state->pack.pack, 2);
    setListCellText(kMainWindow, kSlotList, 2, 1, u"");
    {
        MessageBoxAnswerer answerer(QMessageBox::Yes, &questions);
        addPictureFiles(*state, {picture("blue.bmp"), picture("red.png")}, 2);
        ASSERT_FALSE(isWindowEnabled(kMainWindow));
        dispatch(*state, windowEvent(kMainWindow, EventKind::StopRequest));
    }
    EXPECT_EQ(questions.size(), 2);
    EXPECT_FALSE(state->import.decoding);
    EXPECT_TRUE(isWindowEnabled(kMainWindow));
    EXPECT_FALSE(isSlotFilled(state->pack.pack, 2));  // nothing was taken before the stop
    EXPECT_EQ(rowText(0), u"red.png");                // what was added before stays
    dispatchQueued();                                 // the stopped decoders' late news changes nothing
    EXPECT_FALSE(isSlotFilled(state->pack.pack, 2));
    EXPECT_FALSE(isSlotFilled(state->pack.pack, 3));

    // After the adding, a stop request asks nothing.
    dispatch(*state, windowEvent(kMainWindow, EventKind::StopRequest));
    EXPECT_EQ(questions.size(), 2);
}

TEST_F(PackEditingTest, CommentsSelectionAndDeleting) {
    startWithPack();
    addFiles({picture("red.png"), picture("blue.bmp")}, 0);
    ASSERT_EQ(filledSlotCount(state->pack.pack), 2);

    // The user's edit is stored; the list keeps the file name.
    auto* field = qobject_cast<QLineEdit*>(qt::findControl(kMainWindow, kCommentField));
    selectListRow(kMainWindow, kSlotList, 0);
    showSelectedSlot(*state);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Sunset"));
    dispatchQueued();
    EXPECT_EQ(state->pack.pack.slots[0].comment, u"Sunset");
    EXPECT_EQ(rowText(0), u"red.png");
    auto* list = qobject_cast<QTreeWidget*>(qt::findControl(kMainWindow, kSlotList));
    QTest::keyClick(list, Qt::Key_Down);
    dispatchQueued();
    EXPECT_EQ(controlText(kMainWindow, kCommentField), u"blue.bmp");
    EXPECT_EQ(canvasCentre(), 0x0000FFu);
    QTest::keyClick(list, Qt::Key_Up);
    dispatchQueued();
    EXPECT_EQ(controlText(kMainWindow, kCommentField), u"Sunset");
    EXPECT_EQ(canvasCentre(), 0xFF0000u);

    // An empty slot: nothing is asked.
    selectListRow(kMainWindow, kSlotList, 5);
    dispatch(*state, commandEvent(kMainWindow, kCommandDeletePicture));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The Delete key asks as the command does; No keeps the picture, Yes empties the slot.
    selectListRow(kMainWindow, kSlotList, 1);
    showSelectedSlot(*state);
    ModalSeen seen;
    answerNextMessageBox(QMessageBox::No, &seen);
    QTest::keyClick(list, Qt::Key_Delete);
    dispatchQueued();
    EXPECT_EQ(seen.text, QStringLiteral("Delete this picture?"));
    EXPECT_TRUE(isSlotFilled(state->pack.pack, 1));
    answerNextMessageBox(QMessageBox::Yes);
    dispatch(*state, commandEvent(kMainWindow, kCommandDeletePicture));
    EXPECT_FALSE(isSlotFilled(state->pack.pack, 1));
    EXPECT_EQ(rowText(1), u"");
    EXPECT_EQ(listRowValue(kMainWindow, kSlotList, 1), 0);
    EXPECT_EQ(selectedListRow(kMainWindow, kSlotList), 1);
    EXPECT_FALSE(isControlEnabled(kMainWindow, kCommentField));
    EXPECT_EQ(canvasCentre(), 0xFFFFFFu);

    // No row selected (a click below the last row): the preview is white and Delete does nothing.
    selectListRow(kMainWindow, kSlotList, 0);
    showSelectedSlot(*state);
    selectListRow(kMainWindow, kSlotList, -1);
    showSelectedSlot(*state);
    EXPECT_EQ(canvasCentre(), 0xFFFFFFu);
    EXPECT_EQ(controlText(kMainWindow, kCommentField), u"");
    dispatch(*state, commandEvent(kMainWindow, kCommandDeletePicture));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(isSlotFilled(state->pack.pack, 0));
}

TEST_F(PackEditingTest, TheAddDialogTakesItsTitleAndFiltersAndFillsFromTheSelectedRow) {
    startWithPack();
    selectListRow(kMainWindow, kSlotList, 6);
    QString selectedFilter;
    QStringList filters;
    answerNextFileDialog(QStringLiteral("\"%1\" \"%2\"").arg(QString::fromStdString(folder_->native + "/blue.bmp"),
                                                             QString::fromStdString(folder_->native + "/red.png")),
                         &selectedFilter, &filters);
    dispatch(*state, commandEvent(kMainWindow, kCommandAddPictures));
    waitForImport();
    EXPECT_EQ(filters.size(), 2);
    EXPECT_TRUE(selectedFilter.startsWith(QStringLiteral("Pictures")));
    EXPECT_EQ(rowText(6), u"blue.bmp");
    EXPECT_EQ(rowText(7), u"red.png");
}


// Files dropped from a file manager: the whole drag, as Qt delivers it.
bool dropFiles(QWidget* target, const QStringList& files, QPoint at) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

TEST_F(PackEditingTest, DroppedFilesFillSlotsFromTheRowTheyAreDroppedOn) {
    ASSERT_TRUE(start());
    auto* list = qobject_cast<QTreeWidget*>(qt::findControl(kMainWindow, kSlotList));
    const QString red = QString::fromStdString(folder_->native + "/red.png");
    const QString blue = QString::fromStdString(folder_->native + "/blue.bmp");
    const QPoint row4 = list->visualItemRect(list->topLevelItem(4)).center();
    EXPECT_FALSE(dropFiles(list->viewport(), {red}, row4));  // no pack yet

    dispatch(*state, commandEvent(kMainWindow, kCommandNew));
    setControlText(kNewPackDialog, kNewTitle, u"Beach");
    dispatch(*state, controlEvent(kNewPackDialog, kNewOk, ControlEventType::Clicked));
    ASSERT_TRUE(dropFiles(list->viewport(), {blue, red}, row4));
    waitForImport();
    EXPECT_EQ(rowText(4), u"blue.bmp");
    EXPECT_EQ(rowText(5), u"red.png");
    EXPECT_EQ(selectedListRow(kMainWindow, kSlotList), 5);

    // Onto the preview: from the selected row.
    selectListRow(kMainWindow, kSlotList, 9);
    QWidget* canvas = qt::findControl(kMainWindow, kPreviewCanvas);
    ASSERT_TRUE(dropFiles(canvas, {red}, canvas->rect().center()));
    waitForImport();
    EXPECT_EQ(rowText(9), u"red.png");
}


TEST_F(PackEditingTest, EnterAcceptsAndEscapeCancelsTheDialog) {
    ASSERT_TRUE(start());
    dispatch(*state, commandEvent(kMainWindow, kCommandNew));
    auto* title = qobject_cast<QLineEdit*>(qt::findControl(kNewPackDialog, kNewTitle));
    ASSERT_TRUE(processUntil([&] { return title->hasFocus(); }));  // the focus starts in the title
    QTest::keyClicks(title, QStringLiteral("Forest"));
    QTest::keyClick(title, Qt::Key_Escape);
    dispatchQueued();
    EXPECT_FALSE(windowExists(kNewPackDialog));
    EXPECT_FALSE(state->pack.isOpen);

    dispatch(*state, commandEvent(kMainWindow, kCommandNew));
    title = qobject_cast<QLineEdit*>(qt::findControl(kNewPackDialog, kNewTitle));
    ASSERT_TRUE(processUntil([&] { return title->hasFocus(); }));
    EXPECT_EQ(title->text(), QString());  // nothing of the cancelled dialog is left
    QTest::keyClicks(title, QStringLiteral("Forest"));
    QTest::keyClick(title, Qt::Key_Return);
    dispatchQueued();
    EXPECT_FALSE(windowExists(kNewPackDialog));
    EXPECT_EQ(state->pack.pack.title.text(), u"Forest");
}


TEST_F(PackEditingTest, AResizeDrawsTheSelectedPictureAgainAtTheNewSize) {
    startWithPack();
    addFiles({picture("red.png")}, 0);
    QWidget* top = qt::findWindow(kMainWindow)->top;
    top->showNormal();
    top->resize(1400, 800);
    processPending();
    dispatchQueued();
    const Size canvas = canvasPictureSize(kMainWindow, kPreviewCanvas);
    const Picture shown = canvasPicture(kMainWindow, kPreviewCanvas);
    ASSERT_EQ((Size{shown.width, shown.height}), canvas);
    // Red to the last pixel: the picture fills the new canvas, no white margin.
    const std::uint8_t* last = shown.pixels.get() + (shown.height - 1) * shown.stride() + (shown.width - 1) * 3;
    EXPECT_EQ(last[2], 255);
    EXPECT_EQ(last[1], 0);
    EXPECT_EQ(canvasCentre(), 0xFF0000u);

    // An empty slot selected: the canvas is not drawn again, new area is white.
    selectListRow(kMainWindow, kSlotList, 3);
    showSelectedSlot(*state);
    top->resize(1600, 900);
    processPending();
    dispatchQueued();
    EXPECT_EQ(canvasCentre(), 0xFFFFFFu);
}

}  // namespace
}  // namespace pivora::test
