// Controls: what the user's actions report, that the program's own changes
// report nothing, and the canvas's picture.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "desktop_test_support.h"
#include "platform/qt/registry.h"
#include "platform/windows.h"

namespace pivora {
namespace {

constexpr int kWindow = 20;

class ControlsTest : public testing::Test {
protected:
    void SetUp() override {
        WindowDescription description;
        description.window = kWindow;
        description.title = u"controls";
        description.clientSize = {800, 600};
        ASSERT_TRUE(createWindow(description));
        showWindow(kWindow, ShowMode::Normal);
        drain();
    }
    void TearDown() override {
        destroyWindow(kWindow);
        drain();
    }
    static void drain() { test::drainEvents(); }
    // The events the user's or program's last actions queued.
    static std::vector<Event> queued() { return test::takeQueuedEvents(); }
    static bool contains(const std::vector<Event>& events, int id, ControlEventType type) {
        return std::any_of(events.begin(), events.end(), [&](const Event& e) {
            return e.window == kWindow && e.kind == EventKind::Control && e.id == id && e.type == type;
        });
    }
    template <typename W>
    static W* widget(int id) {
        return qobject_cast<W*>(qt::findControl(kWindow, id));
    }
};

TEST_F(ControlsTest, ProgramChangesQueueNothingWhileUserActionsDo) {
    ASSERT_TRUE(createField(kWindow, 1, {10, 10, 200, 25}, u"", {64, false}));
    ASSERT_TRUE(createSlider(kWindow, 2, {10, 40, 200, 25}, 1, 10, 7));
    const ListColumn columns[] = {{u"#", 25}, {u"Pictures", 220}};
    ASSERT_TRUE(createReportList(kWindow, 3, {10, 70, 250, 300}, columns));
    for (int i = 0; i < 4; ++i) {
        const std::u16string cells[] = {u"row", u""};
        addListRow(kWindow, 3, cells, 0);
    }
    EXPECT_TRUE(queued().empty());

    setControlText(kWindow, 1, u"set by the program");
    setControlValue(kWindow, 2, 3);
    selectListRow(kWindow, 3, 2);
    setListCellText(kWindow, 3, 2, 1, u"picture.png");
    setListRowValue(kWindow, 3, 2, 1);
    selectListRow(kWindow, 3, -1);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(controlValue(kWindow, 2), 3);
    EXPECT_EQ(selectedListRow(kWindow, 3), -1);
    EXPECT_EQ(listRowValue(kWindow, 3, 2), 1);

    QTest::keyClicks(widget<QLineEdit>(1), QStringLiteral("ab"));
    auto events = queued();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const Event& e) { return e.type == ControlEventType::TextChanged; }),
              2);
    EXPECT_EQ(controlText(kWindow, 1), u"set by the programab");

    QTest::keyClick(widget<QSlider>(2), Qt::Key_Right);
    EXPECT_TRUE(contains(queued(), 2, ControlEventType::ValueChanged));
    EXPECT_EQ(controlValue(kWindow, 2), 4);

    auto* list = widget<QTreeWidget>(3);
    const QRect row1 = list->visualItemRect(list->topLevelItem(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row1.center());
    events = queued();
    EXPECT_TRUE(contains(events, 3, ControlEventType::SelectionChanged));
    EXPECT_TRUE(contains(events, 3, ControlEventType::Clicked));
    EXPECT_EQ(selectedListRow(kWindow, 3), 1);
}

TEST_F(ControlsTest, FieldKeepsItsLengthLimitAgainstTyping) {
    ASSERT_TRUE(createField(kWindow, 1, {10, 10, 400, 25}, u"", {64, false}));
    QTest::keyClicks(widget<QLineEdit>(1), QString(70, QLatin1Char('x')));
    EXPECT_EQ(controlText(kWindow, 1).size(), 64u);
}

TEST_F(ControlsTest, ClickBelowTheLastRowRemovesTheSelectionAndReportsIt) {
    const ListColumn columns[] = {{u"#", 25}};
    ASSERT_TRUE(createReportList(kWindow, 3, {10, 10, 250, 400}, columns));
    for (int i = 0; i < 3; ++i) addListRow(kWindow, 3, std::vector<std::u16string>{u"r"}, 0);
    selectListRow(kWindow, 3, 0);
    drain();
    auto* list = widget<QTreeWidget>(3);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, list->viewport()->height() - 5));
    const auto events = queued();
    EXPECT_EQ(selectedListRow(kWindow, 3), -1);
    EXPECT_TRUE(contains(events, 3, ControlEventType::Clicked));
}

TEST_F(ControlsTest, CheckedMenuEntryChosenByTheUserKeepsItsMark) {
    ASSERT_TRUE(createMenuBar(kWindow));
    const int menu = addMenu(kWindow, u"Languages");
    addMenuEntry(kWindow, menu, 10, u"English", nullptr);
    addMenuEntry(kWindow, menu, 11, u"Magyar", nullptr);
    setMenuEntryChecked(kWindow, 10, true);
    qt::findWindow(kWindow)->menuEntries[10]->trigger();
    qt::findWindow(kWindow)->menuEntries[11]->trigger();
    std::vector<Event> events = queued();
    std::erase_if(events, [](const Event& e) { return e.kind != EventKind::Command; });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, 10);
    EXPECT_EQ(events[1].id, 11);
    // Only the program moves the mark.
    EXPECT_TRUE(isMenuEntryChecked(kWindow, 10));
    EXPECT_FALSE(isMenuEntryChecked(kWindow, 11));

    // Moving the mark leaves the old entry with no mark and no empty box.
    setMenuEntryChecked(kWindow, 10, false);
    setMenuEntryChecked(kWindow, 11, true);
    EXPECT_FALSE(qt::findWindow(kWindow)->menuEntries[10]->isCheckable());
    EXPECT_TRUE(isMenuEntryChecked(kWindow, 11));
}

TEST_F(ControlsTest, LabelShowsAmpersandAndMarkupLiterally) {
    ASSERT_TRUE(createLabel(kWindow, 1, {10, 10, 300, 25}, u"Save && <b>go</b>"));
    auto* label = widget<QLabel>(1);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->buddy(), nullptr);  // with no buddy "&" marks no shortcut letter
    EXPECT_EQ(controlText(kWindow, 1), u"Save && <b>go</b>");
}

// Reads one pixel of the canvas's picture as 0xRRGGBB.
std::uint32_t pixel(const Picture& p, int x, int y) {
    const std::uint8_t* q = p.row(y) + 3 * x;
    return (std::uint32_t{q[2]} << 16) | (std::uint32_t{q[1]} << 8) | q[0];
}

TEST_F(ControlsTest, CanvasKeepsItsContentAtTheTopLeftAndFillsNewAreaWhite) {
    ASSERT_TRUE(createCanvas(kWindow, 4, {10, 10, 40, 30}));
    Picture p = canvasPicture(kWindow, 4);
    ASSERT_EQ(p.width, 40);
    ASSERT_EQ(p.height, 30);
    EXPECT_EQ(pixel(p, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(pixel(p, 39, 29), 0xFFFFFFu);

    // Two rows of blue, green, red bytes, written partly outside the picture.
    std::vector<std::uint8_t> rows(2 * 50 * 3);
    for (int x = 0; x < 50; ++x) {
        rows[3 * x] = 0x30, rows[3 * x + 1] = 0x20, rows[3 * x + 2] = 0x10;           // 0x102030
        rows[150 + 3 * x] = 0x03, rows[150 + 3 * x + 1] = 0x02, rows[150 + 3 * x + 2] = 0x01;
    }
    drawCanvasRows(kWindow, 4, 0, 28, 50, 2, rows.data(), 150);  // clipped at the right
    fillCanvasRect(kWindow, 4, {30, 0, 100, 5}, 255, 0, 0);       // clipped at the right
    p = canvasPicture(kWindow, 4);
    EXPECT_EQ(pixel(p, 39, 28), 0x102030u);
    EXPECT_EQ(pixel(p, 0, 29), 0x010203u);
    EXPECT_EQ(pixel(p, 35, 4), 0xFF0000u);
    EXPECT_EQ(pixel(p, 29, 4), 0xFFFFFFu);

    setControlRect(kWindow, 4, {10, 10, 60, 50});
    p = canvasPicture(kWindow, 4);
    ASSERT_EQ(p.width, 60);
    ASSERT_EQ(p.height, 50);
    EXPECT_EQ(pixel(p, 39, 28), 0x102030u);  // kept where it was
    EXPECT_EQ(pixel(p, 35, 4), 0xFF0000u);
    EXPECT_EQ(pixel(p, 45, 4), 0xFFFFFFu);   // new area
    EXPECT_EQ(pixel(p, 10, 40), 0xFFFFFFu);

    setControlRect(kWindow, 4, {10, 10, 36, 20});
    p = canvasPicture(kWindow, 4);
    ASSERT_EQ(p.width, 36);
    EXPECT_EQ(pixel(p, 35, 4), 0xFF0000u);  // cut where it is smaller
    EXPECT_EQ(canvasPictureSize(kWindow, 4), (Size{36, 20}));
}

}  // namespace
}  // namespace pivora
