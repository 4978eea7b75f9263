// The Fit picture window: the frame's rules, moving and sizing the frame by
// keys, pointer and buttons, OK filling the slot with the frame's picture,
// and the wrong-size refusal offering to fit.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <fstream>

#include "app/fit_window.h"
#include "app/ids.h"
#include "app/main_loop.h"
#include "app/slot_editing.h"
#include "codecs/source_picture.h"
#include "core/text.h"
#include "desktop_fixture.h"
#include "pack/pack_project.h"
#include "tests/support/picture_files.h"

namespace pivora::test {
namespace {

constexpr ControlId kFitCanvas{0}, kSizeSlider{5}, kSmaller{6}, kSoft{8}, kOk{9}, kCancel{10};

// Frames are compared with a tolerance because steps such as a division by 1.1 leave rounding
// errors in a double.
bool near(const FitFrame& a, const FitFrame& b) {
    return std::abs(a.x - b.x) < 1e-6 && std::abs(a.y - b.y) < 1e-6 && std::abs(a.width - b.width) < 1e-6 &&
           std::abs(a.height - b.height) < 1e-6;
}

TEST(FrameRules, FramesKeepTheShapeAndStayInsideThePicture) {
    // The full width of 1600 fits, since its 16:9 frame needs 900 of the 1200 rows. The narrowest
    // frame is a twentieth of that, 80.
    const FrameLimits limits = frameLimits({1600, 1200});
    EXPECT_DOUBLE_EQ(limits.widest, 1600);
    EXPECT_DOUBLE_EQ(limits.narrowest, 80);
    // 1600 * 9 / 16 is 900 rows, and (1200 - 900) / 2 puts the top at 150.
    const FitFrame start{0, 150, 1600, 900};  // the widest, centred
    // Sizing keeps the centre, then pushes the frame inside: growing {1000, 700, 400, 225} to 1200
    // about x = 1200 asks for a left edge of 600, but 1600 - 1200 allows only 400. A corner drag
    // keeps its starting corner and takes the larger size the pointer asks for, cut to the room
    // there is: from (900, 800) up to y = 0 asks for 800 rows, about 1422 columns, but only 900
    // lie to the left, so the height is 506.25 and the top 293.75.
    struct Case {
        const char* what;
        FitFrame got;
        FitFrame expected;
    } cases[] = {
        {"moved past the right edge", movedFrame({100, 100, 800, 450}, 5000, 0, limits), {800, 100, 800, 450}},
        {"moved past the top", movedFrame({100, 100, 800, 450}, -3, -500, limits), {97, 0, 800, 450}},
        {"halved about its centre", frameOfWidth(start, 800, limits), {400, 375, 800, 450}},
        {"wider than the picture", frameOfWidth({100, 100, 800, 450}, 2000, limits), {0, 0, 1600, 900}},
        {"narrower than the narrowest", frameOfWidth(start, 1, limits), {760, 577.5, 80, 45}},
        {"grown near an edge, pushed back in", frameOfWidth({1000, 700, 400, 225}, 1200, limits), {400, 475, 1200, 675}},
        {"corner dragged down and right", frameFromCorner(100, 100, 900, 300, limits), {100, 100, 800, 450}},
        {"corner dragged up and left, tall", frameFromCorner(900, 800, 700, 0, limits), {0, 293.75, 900, 506.25}},
        {"corner dragged out of the picture", frameFromCorner(1000, 300, 5000, 5000, limits), {1000, 300, 600, 337.5}},
    };
    for (const Case& c : cases) EXPECT_TRUE(near(c.got, c.expected)) << c.what;
    // One pixel less than 3840 across already counts as enlarging; exactly 3840 does not.
    EXPECT_TRUE(frameEnlarges({0, 0, 3839, 2159.4375}));
    EXPECT_FALSE(frameEnlarges({0, 0, 3840, 2160}));
}

// Fixture for the window's tests. The source pictures are written once for the whole suite and
// only read by the tests, while each test gets its own desktop and folders from DesktopTest.
class FitWindowTest : public DesktopTest {
protected:
    static void SetUpTestSuite() {
        folder_ = new TemporaryFolder;
        testing::PngFixture gradient;
        gradient.width = 1280;
        gradient.height = 960;
        // All three channels stay within a byte: 1279 / 5 is 255 and 959 / 4 is 239. The values
        // change with both x and y, so a frame taken from a wrong place gives different pixels.
        for (int y = 0; y < gradient.height; ++y)
            for (int x = 0; x < gradient.width; ++x)
                for (int v : {x / 5, y / 4, (x * 7 + y * 3) % 256}) gradient.rows.push_back(std::uint8_t(v));
        write("gradient.png", testing::writePng(gradient));
        write("large.jpg", testing::uniformJpeg(4000, 3000, 40, 90, 200));
        write("red.png", testing::uniformPng(kPictureWidth, kPictureHeight, 255, 0, 0));
        // Plain text under a .txt name, for the refusal of a file that is no picture.
        write("notes.txt", {'n', 'o', 't', 'e', 's'});
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static void write(const std::string& name, const testing::Bytes& bytes) {
        std::ofstream(folder_->native + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::u16string file(const std::string& name) { return utf8ToUtf16(folder_->native + "/" + name); }

    void SetUp() override {
        // The base must run first, as it sets languagesFolder. The language file is then written
        // again with three more texts, which works because the desktop is started later, inside
        // each test.
        DesktopTest::SetUp();
        auto texts = englishTexts();
        texts.insert({{"tReqWARNINGDIMENSION", "Not a 3840 x 2160 picture."}, {"tGenOK", "OK"},
                      {"tGenCANCEL", "Cancel"}});
        writeLanguage(languagesFolder, "en_GB", "English", texts);
    }


    // Handles events until the condition holds, as the main loop would.
    void runUntil(const std::function<bool()>& done, const char* what) {
        dispatchQueued();
        // waitEvent blocks, so a picture that never arrives would hang the test. After 60 seconds
        // the watchdog's own event ends the wait; it is not passed to the program.
        EventWatchdog watchdog(std::chrono::seconds(60), what);
        while (!done() && !watchdog.fired()) {
            const Event e = waitEvent();
            if (!isWatchdogEvent(e)) dispatch(*state, e);
        }
        // Fails only this helper: the calling test continues after it.
        ASSERT_TRUE(done()) << what;
    }

    static Event key(CanvasKey k, bool shift = false) {
        Event e = controlEvent(kFitPictureWindow, kFitCanvas, ControlEventType::KeyPressed);
        e.key = k;
        e.shift = shift;
        return e;
    }
    // x and y are pixels of the canvas, not of the picture.
    static Event pointer(ControlEventType type, int x, int y) {
        Event e = controlEvent(kFitPictureWindow, kFitCanvas, type);
        e.x = x;
        e.y = y;
        return e;
    }

    static TemporaryFolder* folder_;
};

TemporaryFolder* FitWindowTest::folder_ = nullptr;

TEST_F(FitWindowTest, TheFrameMovesAndSizesAndOkFillsTheSlotWithItsPicture) {
    startWithPack();
    ASSERT_TRUE(openFitWindow(*state, file("gradient.png"), 2));
    // The window opens before its picture is read. Fitting begins once the read's event has been
    // dispatched, so the frame may be asked for only after this wait.
    runUntil([&] { return isFitting(*state); }, "the picture read");
    EXPECT_FALSE(isWindowEnabled(kMainWindow));
    // The widest frame, centred: 1280 * 9 / 16 is 720, and (960 - 720) / 2 is 120.
    EXPECT_TRUE(near(fittingFrame(*state), {0, 120, 1280, 720}));
    EXPECT_EQ(controlValue(kFitPictureWindow, kSizeSlider), 100);
    // 1280 pixels across are fewer than the pack's 3840.
    EXPECT_NE(controlText(kFitPictureWindow, kSoft).find(u"enlarged"), std::u16string::npos);

    dispatch(*state, key(CanvasKey::Down));  // a step is 1 % of the widest frame
    // 1 % of 1280 is 12.8, so the top goes from 120 to 132.8.
    EXPECT_TRUE(near(fittingFrame(*state), {0, 132.8, 1280, 720}));
    // Ten steps would lead to 132.8 + 128 = 260.8, but the top can be no lower than 960 - 720 =
    // 240.
    dispatch(*state, key(CanvasKey::Down, true));  // ten steps, stopped at the bottom
    EXPECT_TRUE(near(fittingFrame(*state), {0, 240, 1280, 720}));
    dispatch(*state, controlEvent(kFitPictureWindow, kSmaller, ControlEventType::Clicked));
    dispatch(*state, key(CanvasKey::Minus));
    // The button and the Minus key each divide the width by 1.1, which gives about 1057.9.
    const double w = 1280 / 1.1 / 1.1;
    FitFrame f = fittingFrame(*state);
    // The centre stays at (640, 600), where 600 is the top of 240 plus half of 720. Half the new
    // height is w * 9 / 32.
    EXPECT_TRUE(near(f, {640 - w / 2, 240 + 360 - w * 9 / 32, w, w * 9 / 16}));
    EXPECT_LT(controlValue(kFitPictureWindow, kSizeSlider), 100);

    // Dragged by its middle: the canvas shows the picture at half size.
    const Size canvas = canvasPictureSize(kFitPictureWindow, kFitCanvas);
    const double scale = std::min(canvas.width / 1280.0, canvas.height / 960.0);
    // Cutting to whole pixels does no harm: the frame moves by the distance from the press, not to
    // the pointer's place.
    const int mx = int((f.x + f.width / 2) * scale), my = int((f.y + f.height / 2) * scale);
    dispatch(*state, pointer(ControlEventType::PointerPressed, mx, my));
    dispatch(*state, pointer(ControlEventType::PointerDragged, mx - 30, my - 20));
    // The release lies 10 pixels beyond the last drag and counts as a move too, so the whole way
    // is 40 canvas pixels and not 30. At half size that is 80 picture pixels, less than the 111 or
    // so left of the frame, so no edge stops it.
    dispatch(*state, pointer(ControlEventType::PointerReleased, mx - 40, my - 20));
    const FitFrame moved = fittingFrame(*state);
    EXPECT_NEAR(moved.x, f.x - 40 / scale, 1e-6);
    EXPECT_NEAR(moved.y, f.y - 20 / scale, 1e-6);
    // A drag after the release moves nothing.
    dispatch(*state, pointer(ControlEventType::PointerDragged, 0, 0));
    EXPECT_TRUE(near(fittingFrame(*state), moved));

    dispatch(*state, controlEvent(kFitPictureWindow, kOk, ControlEventType::Clicked));
    // The slot is filled only when fitting has ended, which takes further events after the click
    // on OK.
    runUntil([&] { return !isFitting(*state); }, "the fitted picture");
    EXPECT_FALSE(windowExists(kFitPictureWindow));
    EXPECT_TRUE(isWindowEnabled(kMainWindow));
    const ImageSlot& slot = slotOf(state->pack.pack, 2);
    ASSERT_TRUE(slot.filled);
    EXPECT_EQ(slot.comment, u"gradient.png");
    EXPECT_EQ(listCellText(kMainWindow, kSlotList, 2, 1), u"gradient.png");
    EXPECT_EQ(selectedListRow(kMainWindow, kSlotList), 2);
    ASSERT_TRUE(slot.origin.fit);
    // Compared exactly, without the tolerance: the slot must record the very frame that was shown.
    EXPECT_EQ(*slot.origin.fit, moved);
    // The expected picture is made anew from the file with the same frame, then compared byte by
    // byte.
    const Picture expected = fitPicture(decodeSourcePicture(folder_->native + "/gradient.png").picture, moved,
                                        kPackPictureSize);
    // The sizes must agree before the comparison below, which reads as many bytes from the slot's
    // picture as the expected one holds.
    ASSERT_EQ(slot.picture.width, kPictureWidth);
    ASSERT_EQ(slot.picture.height, kPictureHeight);
    EXPECT_TRUE(std::equal(expected.pixels.get(), expected.pixels.get() + expected.stride() * kPictureHeight,
                           slot.picture.pixels.get()));
    // One step of the history: undone, the slot is empty again.
    dispatch(*state, commandEvent(kMainWindow, kCommandUndo));
    EXPECT_FALSE(isSlotFilled(state->pack.pack, 2));
    EXPECT_EQ(listCellText(kMainWindow, kSlotList, 2, 1), u"");
}

TEST_F(FitWindowTest, CancelLeavesTheSlotAndAnUnreadablePictureIsRefusedInWords) {
    startWithPack();
    ASSERT_TRUE(openFitWindow(*state, file("large.jpg"), 0));
    runUntil([&] { return isFitting(*state); }, "the picture read");
    EXPECT_EQ(controlText(kFitPictureWindow, kSoft), u"");  // 4000 pixels across: nothing enlarged
    dispatch(*state, controlEvent(kFitPictureWindow, kCancel, ControlEventType::Clicked));
    EXPECT_FALSE(windowExists(kFitPictureWindow));
    EXPECT_FALSE(isSlotFilled(state->pack.pack, 0));

    ModalSeen seen;
    // The answer has to be arranged before the file is opened, because a message box holds up the
    // test until someone answers it.
    answerNextMessageBox(QMessageBox::Ok, &seen);
    openFitWindow(*state, file("notes.txt"), 0);
    // Waits for the end of the read, since fitting never begins for this file.
    runUntil([&] { return !isReadingFitPicture(*state); }, "the refusal");
    EXPECT_FALSE(isFitting(*state));
    EXPECT_NE(seen.text.indexOf(QStringLiteral("not a BMP, PNG, JPEG, WebP, TIFF or HEIF picture")), -1)
        << seen.text.toStdString();
    EXPECT_NE(seen.text.indexOf(QStringLiteral("notes.txt")), -1);
    EXPECT_FALSE(windowExists(kFitPictureWindow));
}

TEST_F(FitWindowTest, ACancelledReadIsDroppedAndTheNextPictureOpensItsOwn) {
    startWithPack();
    ASSERT_TRUE(openFitWindow(*state, file("large.jpg"), 0));
    // No event has been dispatched since the window opened, so the read still counts as running
    // and OK is disabled.
    ASSERT_TRUE(isReadingFitPicture(*state));
    EXPECT_FALSE(isControlEnabled(kFitPictureWindow, kOk));
    dispatch(*state, controlEvent(kFitPictureWindow, kCancel, ControlEventType::Clicked));
    EXPECT_FALSE(windowExists(kFitPictureWindow));
    EXPECT_TRUE(isWindowEnabled(kMainWindow));
    // The cancelled read's event, still queued or yet to come, leaves this
    // window with its own picture: the whole of 1280 x 960, not of 4000 x 3000.
    ASSERT_TRUE(openFitWindow(*state, file("gradient.png"), 1));
    runUntil([&] { return isFitting(*state); }, "the picture read");
    // Had the cancelled 4000 x 3000 picture been taken, the frame would be {0, 375, 4000, 2250}.
    EXPECT_TRUE(near(fittingFrame(*state), {0, 120, 1280, 720}));
    EXPECT_TRUE(isControlEnabled(kFitPictureWindow, kOk));
    dispatch(*state, windowEvent(kFitPictureWindow, EventKind::CloseRequest));
    EXPECT_FALSE(isSlotFilled(state->pack.pack, 0));
    EXPECT_FALSE(isSlotFilled(state->pack.pack, 1));
}

TEST_F(FitWindowTest, TheRefusalOffersToFitIntoTheSlotAddWouldHaveFilled) {
    startWithPack();
    QStringList refusals;
    QTimer answerer;
    // The refusal is modal and runs its own event loop, in which this timer still fires. It
    // presses the Fit button if the box has one and OK otherwise, so that an unexpected box cannot
    // hang the test. Each text is recorded, which lets the test check that there was just one
    // refusal.
    QObject::connect(&answerer, &QTimer::timeout, &answerer, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        refusals.append(box->text());
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("Fit picture…")) return b->click();
        box->button(QMessageBox::Ok)->click();
    });
    answerer.start(5);
    // The picture of another size is kept for slot 4; the one after it takes slot 5.
    addPictureFiles(*state, {file("large.jpg"), file("red.png")}, 3);
    runUntil([&] { return isFitting(*state); }, "the Fit picture window");
    // From here on no box is answered automatically.
    answerer.stop();
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_TRUE(refusals[0].startsWith(QStringLiteral("Not a 3840 x 2160 picture.")));
    EXPECT_FALSE(isSlotFilled(state->pack.pack, 3));
    // Slots count from 0 here: index 3 stays empty for the refused picture, and red.png, which has
    // the right size, goes to index 4.
    EXPECT_EQ(listCellText(kMainWindow, kSlotList, 4, 1), u"red.png");

    dispatch(*state, key(CanvasKey::Left, true));  // already at the left edge
    dispatch(*state, key(CanvasKey::Up));
    const FitFrame frame = fittingFrame(*state);
    // The frame began at (3000 - 2250) / 2 = 375 and went up one step, 1 % of 4000. Left changed
    // nothing, as x was already 0.
    EXPECT_TRUE(near(frame, {0, 375 - 40, 4000, 2250}));
    dispatch(*state, windowEvent(kFitPictureWindow, EventKind::CloseRequest));  // the close box cancels
    EXPECT_FALSE(isSlotFilled(state->pack.pack, 3));
    EXPECT_TRUE(isWindowEnabled(kMainWindow));
}

}  // namespace
}  // namespace pivora::test
