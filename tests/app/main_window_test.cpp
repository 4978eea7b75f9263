// The main window's layout rules and its state at start.
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include "app/ids.h"
#include "app/main_window.h"
#include "desktop_fixture.h"
#include "platform/qt/registry.h"
#include "platform/text.h"
#include "platform/windows.h"

namespace pivora::test {
namespace {

TEST(FitPreviewCanvas, KeepsTheShapeAndTheMargins) {
    struct Case {
        const char* name;
        int clientWidth, clientHeight;
        Size canvas;
    };
    const Case cases[] = {
        {"width decides", 1280, 700, {1020, 573}},
        {"height decides", 1920, 1000, {1603, 902}},
        {"exactly 16:9 room", 1860, 998, {1600, 900}},
    };
    const MainWindowMetrics metrics{40, 23};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitPreviewCanvas(metrics, c.clientWidth, c.clientHeight), c.canvas);
    }
}

class MainWindowTest : public DesktopTest {
protected:
    void expectLayoutFollowsTheClientArea() {
        const Size client = clientSize(kMainWindow);
        const int t = state->metrics.toolbarHeight, s = state->metrics.statusBarHeight;
        const QWidget* statusBar = qt::findWindow(kMainWindow)->statusBar;
        ASSERT_EQ(statusBar->geometry().top(), client.height - s);
        // The list reaches the status bar exactly.
        EXPECT_EQ(controlRect(kMainWindow, kSlotList), (Rect{0, t, 250, client.height - t - s}));
        const Rect canvas = controlRect(kMainWindow, kPreviewCanvas);
        EXPECT_EQ(canvas.x, 255);
        EXPECT_EQ(canvas.y, t + 30);
        const Size fitted = fitPreviewCanvas(state->metrics, client.width, client.height);
        EXPECT_EQ(canvas.width, fitted.width);
        EXPECT_EQ(canvas.height, fitted.height);
        EXPECT_LE(canvas.x + canvas.width, client.width - 5);
        EXPECT_LE(canvas.y + canvas.height, client.height - s - 5);
        EXPECT_EQ(canvasPictureSize(kMainWindow, kPreviewCanvas), fitted);
    }
};

TEST_F(MainWindowTest, ControlsFollowTheWindowSize) {
    ASSERT_TRUE(start());
    expectLayoutFollowsTheClientArea();  // maximized

    QWidget* top = qt::findWindow(kMainWindow)->top;
    top->showNormal();
    top->resize(1400, 800);
    processPending();
    dispatchQueued();
    EXPECT_EQ(top->size(), QSize(1400, 800));
    expectLayoutFollowsTheClientArea();

    top->resize(1000, 600);  // below the minimum: the window stays at its restored size
    processPending();
    dispatchQueued();
    EXPECT_EQ(top->size(), QSize(1280, 720));
    expectLayoutFollowsTheClientArea();
}

TEST_F(MainWindowTest, CommentFieldStartsTenRightOfItsLabel) {
    for (const char* label : {"Comment:", "A much, much longer comment label than usual:"}) {
        SCOPED_TRACE(label);
        auto texts = englishTexts();
        texts["tMainCOMMENT"] = label;
        writeLanguage(languagesFolder, "en_GB", "English", texts);
        state = std::make_unique<DesktopState>();
        ASSERT_TRUE(start());
        const Rect l = controlRect(kMainWindow, kCommentLabel);
        const Rect f = controlRect(kMainWindow, kCommentField);
        const int needed = physicalToLogical(kMainWindow, textWidthPhysical(kMainWindow, kCommentLabel) + 2);
        EXPECT_EQ(l.width, needed + 10);
        EXPECT_EQ(l.x, 255);
        EXPECT_EQ(l.y, state->metrics.toolbarHeight + 3);
        EXPECT_EQ(f.x, l.x + l.width + 10);
        EXPECT_EQ(f.y, state->metrics.toolbarHeight);
        EXPECT_EQ(f.width, 400);
        EXPECT_EQ(f.height, 25);
        destroyWindow(kMainWindow);
    }
}

TEST_F(MainWindowTest, OnlyTheCommandsWithoutAPackStartEnabled) {
    ASSERT_TRUE(start());
    for (int command : {kCommandNew, kCommandQuit, kCommandOpenHelp, kCommandAbout, kCommandMakerWebSite,
                        kCommandPartnerWebSite})
        EXPECT_TRUE(isMenuEntryEnabled(kMainWindow, command)) << command;
    for (int command : {kCommandBuild, kCommandProperties, kCommandAddPictures, kCommandDeletePicture}) {
        EXPECT_FALSE(isMenuEntryEnabled(kMainWindow, command)) << command;
        EXPECT_FALSE(isToolbarButtonEnabled(kMainWindow, command)) << command;
    }
    EXPECT_TRUE(isToolbarButtonEnabled(kMainWindow, kCommandNew));
    EXPECT_FALSE(isControlEnabled(kMainWindow, kSlotList));
    EXPECT_FALSE(isControlEnabled(kMainWindow, kCommentField));
    EXPECT_TRUE(isMenuEntryEnabled(kMainWindow, state->localization.markedLanguageMenuId));
}

TEST_F(MainWindowTest, TextsAndContentsAtStart) {
    ASSERT_TRUE(start());
    EXPECT_EQ(menuEntryText(kMainWindow, kCommandMakerWebSite), u"Visit Kestravo");
    EXPECT_EQ(menuEntryText(kMainWindow, kCommandPartnerWebSite), u"Visit Duskwend");
    EXPECT_EQ(toolbarButtonTooltip(kMainWindow, kCommandBuild), u"Build tip");
    EXPECT_EQ(controlTooltip(kMainWindow, kCommentField), u"Comment tip");
    EXPECT_EQ(statusText(kMainWindow, 1), u"Author:");
    EXPECT_EQ(listHeaderText(kMainWindow, kSlotList, 0), u"#");
    EXPECT_EQ(listHeaderText(kMainWindow, kSlotList, 1), u"Pictures");
    ASSERT_EQ(listRowCount(kMainWindow, kSlotList), 16);
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(listCellText(kMainWindow, kSlotList, row, 0), asciiToUtf16(std::to_string(row + 1)));
        EXPECT_EQ(listRowValue(kMainWindow, kSlotList, row), 0);
    }
    EXPECT_EQ(selectedListRow(kMainWindow, kSlotList), 0);
    // The rows' values are the pack's filled markers.
    setFilledMarker(state->pack.pack, 3, true);
    EXPECT_EQ(listRowValue(kMainWindow, kSlotList, 3), 1);
    EXPECT_EQ(filledSlotCount(state->pack.pack), 1);
    // The canvas starts white.
    const Picture canvas = canvasPicture(kMainWindow, kPreviewCanvas);
    ASSERT_FALSE(canvas.empty());
    EXPECT_TRUE(std::all_of(canvas.pixels.get(), canvas.pixels.get() + canvas.byteCount(),
                            [](std::uint8_t b) { return b == 255; }));
}

TEST_F(MainWindowTest, TabMovesBetweenTheListAndTheField) {
    ASSERT_TRUE(start());
    setControlEnabled(kMainWindow, kSlotList, true);
    setControlEnabled(kMainWindow, kCommentField, true);
    QWidget* list = qt::findControl(kMainWindow, kSlotList);
    QWidget* field = qt::findControl(kMainWindow, kCommentField);
    focusControl(kMainWindow, kSlotList);
    ASSERT_TRUE(processUntil([&] { return list->hasFocus(); }));
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(list->hasFocus());  // nothing else in the window takes the focus
    QTest::keyClick(list, Qt::Key_Backtab);
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(MainWindowTest, MissingTextsLeaveTheLayoutRulesStanding) {
    writeLanguage(languagesFolder, "en_GB", "English", {});
    ASSERT_TRUE(start());
    EXPECT_EQ(menuTitle(kMainWindow, 0), u"");
    const Rect l = controlRect(kMainWindow, kCommentLabel);
    EXPECT_EQ(l.width, physicalToLogical(kMainWindow, 2) + 10);  // only its margins
    EXPECT_EQ(controlRect(kMainWindow, kCommentField).x, l.width + 265);
}

}  // namespace
}  // namespace pivora::test
