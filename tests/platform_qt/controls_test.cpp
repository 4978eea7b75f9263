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

constexpr WindowId kWindow{20};
constexpr ControlId kField{1};
constexpr ControlId kSlider{2};
constexpr ControlId kList{3};
constexpr ControlId kCanvas{4};
constexpr ControlId kLabel{5};
constexpr MenuId kLanguagesMenu{0};
constexpr CommandId kEnglish{10};
constexpr CommandId kMagyar{11};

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
    static bool contains(const std::vector<Event>& events, ControlId control, ControlEventType type) {
        return std::any_of(events.begin(), events.end(), [&](const Event& e) {
            return e.window == kWindow && e.kind == EventKind::Control && e.control == control && e.type == type;
        });
    }
    template <typename W>
    static W* widget(ControlId control) {
        return qobject_cast<W*>(qt::findControl(kWindow, control));
    }
};

TEST_F(ControlsTest, ProgramChangesQueueNothingWhileUserActionsDo) {
    ASSERT_TRUE(createField(kWindow, kField, {10, 10, 200, 25}, u"", {64, false}));
    ASSERT_TRUE(createSlider(kWindow, kSlider, {10, 40, 200, 25}, 1, 10, 7));
    const ListColumn columns[] = {{u"#", 25}, {u"Pictures", 220}};
    ASSERT_TRUE(createReportList(kWindow, kList, {10, 70, 250, 300}, columns));
    for (int i = 0; i < 4; ++i) {
        const std::u16string cells[] = {u"row", u""};
        addListRow(kWindow, kList, cells, 0);
    }
    EXPECT_TRUE(queued().empty());

    setControlText(kWindow, kField, u"set by the program");
    setControlValue(kWindow, kSlider, 3);
    selectListRow(kWindow, kList, 2);
    setListCellText(kWindow, kList, 2, 1, u"picture.png");
    setListRowValue(kWindow, kList, 2, 1);
    selectListRow(kWindow, kList, -1);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(controlValue(kWindow, kSlider), 3);
    EXPECT_EQ(selectedListRow(kWindow, kList), -1);
    EXPECT_EQ(listRowValue(kWindow, kList, 2), 1);

    QTest::keyClicks(widget<QLineEdit>(kField), QStringLiteral("ab"));
    auto events = queued();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const Event& e) { return e.type == ControlEventType::TextChanged; }),
              2);
    EXPECT_EQ(controlText(kWindow, kField), u"set by the programab");

    QTest::keyClick(widget<QSlider>(kSlider), Qt::Key_Right);
    EXPECT_TRUE(contains(queued(), kSlider, ControlEventType::ValueChanged));
    EXPECT_EQ(controlValue(kWindow, kSlider), 4);

    auto* list = widget<QTreeWidget>(kList);
    const QRect row1 = list->visualItemRect(list->topLevelItem(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row1.center());
    events = queued();
    EXPECT_TRUE(contains(events, kList, ControlEventType::SelectionChanged));
    EXPECT_TRUE(contains(events, kList, ControlEventType::Clicked));
    EXPECT_EQ(selectedListRow(kWindow, kList), 1);
}

TEST_F(ControlsTest, FieldKeepsItsLengthLimitAgainstTyping) {
    ASSERT_TRUE(createField(kWindow, kField, {10, 10, 400, 25}, u"", {64, false}));
    QTest::keyClicks(widget<QLineEdit>(kField), QString(70, QLatin1Char('x')));
    EXPECT_EQ(controlText(kWindow, kField).size(), 64u);
}

TEST_F(ControlsTest, ClickBelowTheLastRowRemovesTheSelectionAndReportsIt) {
    const ListColumn columns[] = {{u"#", 25}};
    ASSERT_TRUE(createReportList(kWindow, kList, {10, 10, 250, 400}, columns));
    for (int i = 0; i < 3; ++i) addListRow(kWindow, kList, std::vector<std::u16string>{u"r"}, 0);
    selectListRow(kWindow, kList, 0);
    drain();
    auto* list = widget<QTreeWidget>(kList);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, list->viewport()->height() - 5));
    const auto events = queued();
    EXPECT_EQ(selectedListRow(kWindow, kList), -1);
    EXPECT_TRUE(contains(events, kList, ControlEventType::Clicked));
}

TEST_F(ControlsTest, CheckedMenuEntryChosenByTheUserKeepsItsMark) {
    ASSERT_TRUE(createMenuBar(kWindow));
    ASSERT_TRUE(addMenu(kWindow, kLanguagesMenu, u"Languages"));
    ASSERT_TRUE(addMenuEntry(kWindow, kLanguagesMenu, kEnglish, u"English", nullptr));
    ASSERT_TRUE(addMenuEntry(kWindow, kLanguagesMenu, kMagyar, u"Magyar", nullptr));
    setMenuEntryChecked(kWindow, kEnglish, true);
    qt::findWindow(kWindow)->menuEntries[kEnglish]->trigger();
    qt::findWindow(kWindow)->menuEntries[kMagyar]->trigger();
    std::vector<Event> events = queued();
    std::erase_if(events, [](const Event& e) { return e.kind != EventKind::Command; });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].command, kEnglish);
    EXPECT_EQ(events[1].command, kMagyar);
    // Only the program moves the mark.
    EXPECT_TRUE(isMenuEntryChecked(kWindow, kEnglish));
    EXPECT_FALSE(isMenuEntryChecked(kWindow, kMagyar));

    // Moving the mark leaves the old entry with no mark and no empty box.
    setMenuEntryChecked(kWindow, kEnglish, false);
    setMenuEntryChecked(kWindow, kMagyar, true);
    EXPECT_FALSE(qt::findWindow(kWindow)->menuEntries[kEnglish]->isCheckable());
    EXPECT_TRUE(isMenuEntryChecked(kWindow, kMagyar));
}

TEST_F(ControlsTest, LabelShowsAmpersandAndMarkupLiterally) {
    ASSERT_TRUE(createLabel(kWindow, kLabel, {10, 10, 300, 25}, u"Save && <b>go</b>"));
    auto* label = widget<QLabel>(kLabel);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->buddy(), nullptr);  // with no buddy "&" marks no shortcut letter
    EXPECT_EQ(controlText(kWindow, kLabel), u"Save && <b>go</b>");
}

// Reads one pixel of the canvas's picture as 0xRRGGBB.
std::uint32_t pixel(const Picture& p, int x, int y) {
    const std::uint8_t* q = p.row(y) + 3 * x;
    return (std::uint32_t{q[2]} << 16) | (std::uint32_t{q[1]} << 8) | q[0];
}

TEST_F(ControlsTest, CanvasKeepsItsContentAtTheTopLeftAndFillsNewAreaWhite) {
    ASSERT_TRUE(createCanvas(kWindow, kCanvas, {10, 10, 40, 30}));
    Picture p = canvasPicture(kWindow, kCanvas);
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
    drawCanvasRows(kWindow, kCanvas, 0, 28, 50, 2, rows.data(), 150);  // clipped at the right
    fillCanvasRect(kWindow, kCanvas, {30, 0, 100, 5}, 255, 0, 0);       // clipped at the right
    p = canvasPicture(kWindow, kCanvas);
    EXPECT_EQ(pixel(p, 39, 28), 0x102030u);
    EXPECT_EQ(pixel(p, 0, 29), 0x010203u);
    EXPECT_EQ(pixel(p, 35, 4), 0xFF0000u);
    EXPECT_EQ(pixel(p, 29, 4), 0xFFFFFFu);

    setControlRect(kWindow, kCanvas, {10, 10, 60, 50});
    p = canvasPicture(kWindow, kCanvas);
    ASSERT_EQ(p.width, 60);
    ASSERT_EQ(p.height, 50);
    EXPECT_EQ(pixel(p, 39, 28), 0x102030u);  // kept where it was
    EXPECT_EQ(pixel(p, 35, 4), 0xFF0000u);
    EXPECT_EQ(pixel(p, 45, 4), 0xFFFFFFu);   // new area
    EXPECT_EQ(pixel(p, 10, 40), 0xFFFFFFu);

    setControlRect(kWindow, kCanvas, {10, 10, 36, 20});
    p = canvasPicture(kWindow, kCanvas);
    ASSERT_EQ(p.width, 36);
    EXPECT_EQ(pixel(p, 35, 4), 0xFF0000u);  // cut where it is smaller
    EXPECT_EQ(canvasPictureSize(kWindow, kCanvas), (Size{36, 20}));
}

}  // namespace
}  // namespace pivora
