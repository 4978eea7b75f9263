// Controls: what the user's actions report, that the program's own changes
// report nothing, length limits, dropped files, accessible names, and the
// canvas's picture.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>


#include <gtest/gtest.h>

#include "desktop_test_support.h"
#include "platform/qt/registry.h"
#include "platform/windows.h"

namespace pivora {
namespace {

// Numbers shared by the tests below; a test creates just the controls it needs in the window that
// SetUp makes.
constexpr WindowId kWindow{20};
constexpr ControlId kField{1};
constexpr ControlId kSlider{2};
constexpr ControlId kList{3};
constexpr ControlId kCanvas{4};
constexpr ControlId kLabel{5};
constexpr MenuId kLanguagesMenu{0};
constexpr CommandId kEnglish{10};
constexpr CommandId kMagyar{11};

// Gives each test a shown window of 800 by 600 and an empty event queue. Tests act on controls
// through the platform functions, or on the Qt widgets as a user would, and then compare what was
// queued.
class ControlsTest : public testing::Test {
protected:
    void SetUp() override {
        WindowDescription description;
        description.window = kWindow;
        description.title = u"controls";
        description.clientSize = {800, 600};
        ASSERT_TRUE(createWindow(description));
        showWindow(kWindow, ShowMode::Normal);
        // Showing a window may queue events of its own; they must not count as results of the
        // test.
        drain();
    }
    void TearDown() override {
        destroyWindow(kWindow);
        // Clears what destroying the window queued, so that the next test does not find it.
        drain();
    }
    static void drain() { test::drainEvents(); }
    // The events the user's or program's last actions queued.
    static std::vector<Event> queued() { return test::takeQueuedEvents(); }
    static bool contains(const std::vector<Event>& events, ControlId control, ControlEventType type) {
        // Window and kind are compared too, since a control's number means something only within
        // its window and for control events.
        return std::any_of(events.begin(), events.end(), [&](const Event& e) {
            return e.window == kWindow && e.kind == EventKind::Control && e.control == control && e.type == type;
        });
    }
    template <typename W>
    static W* widget(ControlId control) {
        // The cast gives null when the control is missing or is a widget of another class, so W
        // must match what the create function makes.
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
    // Creating controls and filling a list are the program's own changes too.
    EXPECT_TRUE(queued().empty());

    // Each call here changes something that a user could also change, so a signal let through by
    // mistake would appear in the queue.
    setControlText(kWindow, kField, u"set by the program");
    setControlValue(kWindow, kSlider, 3);
    selectListRow(kWindow, kList, 2);
    setListCellText(kWindow, kList, 2, 1, u"picture.png");
    setListRowValue(kWindow, kList, 2, 1);
    // Row -1 stands for no selection, both here and in selectedListRow.
    selectListRow(kWindow, kList, -1);
    EXPECT_TRUE(queued().empty());
    // The silence must not come from the changes being lost, so the values are read back.
    EXPECT_EQ(controlValue(kWindow, kSlider), 3);
    EXPECT_EQ(selectedListRow(kWindow, kList), -1);
    EXPECT_EQ(listRowValue(kWindow, kList, 2), 1);

    // The letters land behind the text the program set, and each key is one change, hence two
    // events.
    QTest::keyClicks(widget<QLineEdit>(kField), QStringLiteral("ab"));
    auto events = queued();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const Event& e) { return e.type == ControlEventType::TextChanged; }),
              2);
    EXPECT_EQ(controlText(kWindow, kField), u"set by the programab");

    // One arrow key is one step: from 3 to 4.
    QTest::keyClick(widget<QSlider>(kSlider), Qt::Key_Right);
    EXPECT_TRUE(contains(queued(), kSlider, ControlEventType::ValueChanged));
    EXPECT_EQ(controlValue(kWindow, kSlider), 4);

    auto* list = widget<QTreeWidget>(kList);
    // Item rectangles are in the viewport's coordinates, so the click goes to the viewport and not
    // to the list itself.
    const QRect row1 = list->visualItemRect(list->topLevelItem(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row1.center());
    // The events are taken once and searched twice, because a second call to queued would find
    // nothing.
    events = queued();
    EXPECT_TRUE(contains(events, kList, ControlEventType::SelectionChanged));
    EXPECT_TRUE(contains(events, kList, ControlEventType::Clicked));
    EXPECT_EQ(selectedListRow(kWindow, kList), 1);
}

// Ten steps over 200 logical pixels: the style's rounding would space the
// marks 20 and 21 pixels apart. At 100 % and, drawn twice as fine, at 200 %
// they are the same distance apart and as wide, and a click on a mark
// (where the style sets the value absolutely) takes the handle to its step.
TEST_F(ControlsTest, SliderMarksItsStepsEvenlyWhereItsHandleStops) {
    ASSERT_TRUE(createSlider(kWindow, kSlider, {10, 40, 200, 25}, 1, 10, 1));
    auto* slider = widget<QSlider>(kSlider);
    test::processPending();
    // The ratio is the number of device pixels to a logical one, so 2.0 draws the same slider
    // twice as fine.
    for (double ratio : {1.0, 2.0}) {
        const auto marks = test::paintedTickMarks(slider, ratio);
        EXPECT_EQ(marks, test::evenMarksLike(marks, 10)) << "at " << ratio;
    }
    // Measured again at ratio 1, because mouse positions are given in logical pixels.
    const auto marks = test::paintedTickMarks(slider, 1.0);
    ASSERT_EQ(marks.size(), 10u);
    // Styles differ in which button jumps straight to the clicked place; the others move by a
    // page. The test asks the style and clicks with a button that jumps.
    const Qt::MouseButtons absolute{slider->style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons, nullptr, slider)};
    const Qt::MouseButton button = absolute & Qt::LeftButton ? Qt::LeftButton : Qt::MiddleButton;
    // The slider starts at 1 and each step differs from the one before, so every click has to move
    // the handle. Step 4 is the mark at index 3.
    for (int step : {10, 4, 1, 7}) {
        QTest::mouseClick(slider, button, {}, QPoint(marks[step - 1].column, slider->height() / 2));
        EXPECT_EQ(controlValue(kWindow, kSlider), step);
    }
    drain();
}

TEST_F(ControlsTest, FieldKeepsItsLengthLimitAgainstTyping) {
    ASSERT_TRUE(createField(kWindow, kField, {10, 10, 400, 25}, u"", {64, false}));
    // Seventy keys against a limit of 64: the last six must leave no trace.
    QTest::keyClicks(widget<QLineEdit>(kField), QString(70, QLatin1Char('x')));
    EXPECT_EQ(controlText(kWindow, kField).size(), 64u);
}

// The field's limit counts UTF-16 units, and a character made of a surrogate
// pair is kept or dropped whole wherever the limit falls.
TEST_F(ControlsTest, FieldLimitCutsLongerTextBeforeAWholeCharacter) {
    enum class Way { Paste, Type, Set };
    struct Case {
        const char* name;
        std::u16string before;
        Way way;
        std::u16string input;
        std::u16string after;
        // False where the text ends as it began, and where the program itself set it.
        bool reported;  // one TextChanged
    };
    // The limit below is 32 units and the emoji takes two. After 31 units just its first half
    // would fit, so it is dropped whole; after 30 it ends exactly at 32 and stays.
    const std::u16string x30(30, u'x'), x31(31, u'x'), a31(31, u'a');
    const Case cases[] = {
        {"paste of 40 units into an empty field", u"", Way::Paste, std::u16string(40, u'a'), std::u16string(32, u'a'),
         true},
        {"paste into a partly filled field", x30, Way::Paste, u"abcdef", x30 + u"ab", true},
        {"paste with an emoji across the limit", u"", Way::Paste, a31 + u"😀b", a31, true},
        {"paste with an emoji ending at the limit", x30, Way::Paste, u"😀z", x30 + u"😀", true},
        {"pasted emoji with one unit left", x31, Way::Paste, u"😀", x31, false},
        {"typed emoji with one unit left", x31, Way::Type, u"😀", x31, false},
        {"typed emoji with two units left", x30, Way::Type, u"😀", x30 + u"😀", true},
        {"set by the program with an emoji across the limit", u"", Way::Set, a31 + u"😀", a31, false},
    };
    // One field serves all the cases, each of which first sets its own starting text.
    ASSERT_TRUE(createField(kWindow, kField, {10, 10, 400, 25}, u"", {32, false}));
    auto* field = widget<QLineEdit>(kField);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setControlText(kWindow, kField, c.before);
        // Leaves the queue empty, so that the count below covers the input alone.
        drain();
        switch (c.way) {
        case Way::Paste:
            // Goes through the clipboard and the paste shortcut, the path a user's paste takes.
            QGuiApplication::clipboard()->setText(qt::toQString(c.input));
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            break;
        case Way::Type:  // one key giving the whole character, as the keyboard does
            // Both halves of the pair come in the text of a single key event; two events would
            // each carry half a character.
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, qt::toQString(c.input), Qt::NoModifier);
            break;
        case Way::Set: setControlText(kWindow, kField, c.input); break;
        }
        const auto events = queued();
        EXPECT_EQ(controlText(kWindow, kField), c.after);
        // Counted, not just searched for: an edit that is made and then cut back must still give
        // one report, and a refused one none.
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const Event& e) { return e.type == ControlEventType::TextChanged; }),
                  c.reported ? 1 : 0);
    }
}

// A refused edit is taken back as if it had never happened: the edits before
// it can still be undone.
TEST_F(ControlsTest, FieldKeepsItsUndoStepsAcrossARefusedEmoji) {
    // With a limit of 3 and "ab" typed, one unit is left, too little for the two of the emoji.
    ASSERT_TRUE(createField(kWindow, kField, {10, 10, 400, 25}, u"", {3, false}));
    auto* field = widget<QLineEdit>(kField);
    QTest::keyClicks(field, QStringLiteral("ab"));
    QGuiApplication::clipboard()->setText(QStringLiteral("\U0001F600"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(controlText(kWindow, kField), u"ab");
    // One undo takes back the typed letters, which form a single step. Had the refused paste left
    // a step of its own, this undo would be spent on it and "ab" would remain.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(controlText(kWindow, kField), u"");
}

TEST_F(ControlsTest, DeleteKeyInAListIsReportedAndDoesNothingElse) {
    const ListColumn columns[] = {{u"#", 25}};
    ASSERT_TRUE(createReportList(kWindow, kList, {10, 10, 250, 400}, columns));
    for (int i = 0; i < 3; ++i) addListRow(kWindow, kList, std::vector<std::u16string>{u"r"}, 0);
    // A selected row gives the key something it could remove, were the list to act by itself.
    selectListRow(kWindow, kList, 1);
    auto* list = widget<QTreeWidget>(kList);
    list->setFocus();
    // Selecting and focusing come before the key, so the exact count below starts from nothing.
    drain();
    QTest::keyClick(list, Qt::Key_Delete);
    auto events = queued();
    // Exactly one event: removing a row or moving the selection would have queued more or changed
    // the state checked below.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::Control);
    EXPECT_EQ(events[0].control, kList);
    EXPECT_EQ(events[0].type, ControlEventType::DeletePressed);
    EXPECT_EQ(selectedListRow(kWindow, kList), 1);
    EXPECT_EQ(listRowCount(kWindow, kList), 3);

    QTest::keyClick(list, Qt::Key_Down);  // other keys as before
    events = queued();
    EXPECT_TRUE(contains(events, kList, ControlEventType::SelectionChanged));
    EXPECT_FALSE(contains(events, kList, ControlEventType::DeletePressed));
    EXPECT_EQ(selectedListRow(kWindow, kList), 2);
}

// A drag as the window system delivers it to the widget under the pointer.
// The toolkit brings the drag to the widget there, or its parents, that take
// drops, and the moves and the drop to the one that took it when it entered.
// Each step answers whether it was taken.
constexpr Qt::DropActions kFileManagerActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// sendEvent returns after the widget has handled the event, so the answer can be read from it at
// once.
bool dragEnter(QWidget* target, const QMimeData& data, QPoint at, Qt::DropActions actions = kFileManagerActions) {
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    return enter.isAccepted();
}
// A move starts with the answer to the step before it.
bool dragMove(QWidget* target, const QMimeData& data, QPoint at, bool answerBefore,
              Qt::DropActions actions = kFileManagerActions) {
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    // A widget that leaves a move unanswered thereby repeats the earlier answer; it must ignore
    // the event to withdraw it.
    move.setAccepted(answerBefore);
    QApplication::sendEvent(target, &move);
    return move.isAccepted();
}
// Taken as a copy, so that the source keeps its files.
bool drop(QWidget* target, const QMimeData& data, QPoint at, Qt::DropActions actions = kFileManagerActions) {
    QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Accepting is not enough: a drop answered with the move action could lead the source to
    // delete its files.
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

// The answers to the three steps of one drag, kept apart so that a test can tell which step went
// wrong.
struct DragAnswers {
    bool entered = false;
    bool moved = false;
    bool dropped = false;
};
// Sends all three steps even when the first is refused, so a control that refuses the entry but
// takes the drop is found out.
DragAnswers dragAndDrop(QWidget* target, const QMimeData& data, QPoint at,
                        Qt::DropActions actions = kFileManagerActions) {
    DragAnswers answers;
    answers.entered = dragEnter(target, data, at, actions);
    answers.moved = dragMove(target, data, at, answers.entered, actions);
    answers.dropped = drop(target, data, at, actions);
    return answers;
}

// Adds a list of three rows and a canvas to the window, neither of them taking files yet; a test
// turns that on with acceptFileDrops.
class FileDropTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        const ListColumn columns[] = {{u"Pictures", 200}};
        ASSERT_TRUE(createReportList(kWindow, kList, {10, 10, 250, 400}, columns));
        for (int i = 0; i < 3; ++i) addListRow(kWindow, kList, std::vector<std::u16string>{u"slot"}, 0);
        ASSERT_TRUE(createCanvas(kWindow, kCanvas, {300, 10, 200, 150}));
        drain();
    }
    void TearDown() override {
        // Each call gives the files of one drop and an empty list when none waits. They are kept
        // apart from the events, so draining the queue would leave them for the next test.
        while (!takeDroppedFiles().empty()) {
        }
        ControlsTest::TearDown();
    }
    // The rows are drawn on the list's viewport, which is the widget under the pointer and so the
    // one that gets the drag.
    static QWidget* viewport() { return widget<QTreeWidget>(kList)->viewport(); }
    static QPoint rowCentre(int row) {
        auto* list = widget<QTreeWidget>(kList);
        return list->visualItemRect(list->topLevelItem(row)).center();
    }
    // Three rows fill a small part of the list's 400 pixels, so a point 5 pixels above the bottom
    // edge is on no row.
    static QPoint belowTheLastRow() { return {20, viewport()->height() - 5}; }
    static void setUrls(QMimeData& data, const QStringList& addresses) {
        QList<QUrl> urls;
        for (const QString& a : addresses) urls << QUrl(a);
        data.setUrls(urls);
    }
    // The FilesDropped events queued, with nothing else queued.
    static std::vector<Event> drops() {
        // Takes the queue like queued, so a test calls it once and keeps the result.
        std::vector<Event> events = queued();
        EXPECT_TRUE(std::all_of(events.begin(), events.end(),
                                [](const Event& e) { return e.type == ControlEventType::FilesDropped; }));
        return events;
    }
};

TEST_F(FileDropTest, LocalFilesDroppedOnAListComeWithTheirRowInTheirOrder) {
    // Asked of the viewport, because it is the widget that the toolkit looks at for drops.
    EXPECT_FALSE(viewport()->acceptDrops());  // nothing takes drops until asked
    acceptFileDrops(kWindow, kList, true);
    EXPECT_TRUE(viewport()->acceptDrops());

    QMimeData first;
    // The escapes are UTF-8 bytes: %C3%B6 is ö, %20 a space and %C3%A9 é, which gives "zöld
    // kép.png". The host name localhost means this machine, so the third address is a local file
    // too.
    setUrls(first, {QStringLiteral("file:///tmp/pictures/z%C3%B6ld%20k%C3%A9p.png"),
                    QStringLiteral("file:///tmp/a.jpg"), QStringLiteral("file://localhost/tmp/b.bmp")});
    QMimeData second;
    setUrls(second, {QStringLiteral("file:///tmp/c.png")});
    const DragAnswers answers = dragAndDrop(viewport(), first, rowCentre(1));
    EXPECT_TRUE(answers.entered);
    EXPECT_TRUE(answers.moved);
    EXPECT_TRUE(answers.dropped);
    // Dropped before the first drop's files are taken, so two drops wait at once and must not be
    // mixed.
    dragAndDrop(viewport(), second, belowTheLastRow());

    const auto events = drops();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].window, kWindow);
    EXPECT_EQ(events[0].control, kList);
    EXPECT_EQ(events[0].row, 1);
    // A drop on no row still reaches the program, with -1 for its row.
    EXPECT_EQ(events[1].row, -1);
    EXPECT_EQ(takeDroppedFiles(),
              (std::vector<std::u16string>{u"/tmp/pictures/zöld kép.png", u"/tmp/a.jpg", u"/tmp/b.bmp"}));
    // The second call gives the second drop, in the order of the events, so the program can pair
    // each event with its files.
    EXPECT_EQ(takeDroppedFiles(), (std::vector<std::u16string>{u"/tmp/c.png"}));
    EXPECT_TRUE(takeDroppedFiles().empty());
    EXPECT_EQ(selectedListRow(kWindow, kList), -1);  // a drop selects nothing
}

TEST_F(FileDropTest, CanvasTakesFilesWithoutARow) {
    // A canvas has no viewport, so the control itself gets the drag.
    QWidget* canvas = qt::findControl(kWindow, kCanvas);
    EXPECT_FALSE(canvas->acceptDrops());
    acceptFileDrops(kWindow, kCanvas, true);
    QMimeData data;
    setUrls(data, {QStringLiteral("file:///tmp/p.png")});
    EXPECT_TRUE(dragAndDrop(canvas, data, {50, 50}).dropped);
    const auto events = drops();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].control, kCanvas);
    EXPECT_EQ(events[0].row, -1);
    EXPECT_EQ(takeDroppedFiles(), (std::vector<std::u16string>{u"/tmp/p.png"}));
}

TEST_F(FileDropTest, DragsOfAnythingButLocalFilesAreRefused) {
    struct Case {
        const char* name;
        QStringList addresses;  // none: no address list at all
        QString text;
        // Copying is offered unless a case says otherwise, so that the other cases are refused for
        // their content and not for their action.
        Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    };
    // One address that is not a local file refuses the whole drag, and nothing is taken from the
    // rest. A file that may only be moved is refused because drops are taken as copies.
    const Case cases[] = {
        {"web address", {QStringLiteral("https://example.com/p.png")}, {}},
        {"local file with a web address", {QStringLiteral("file:///tmp/p.png"), QStringLiteral("http://example.com/")},
         {}},
        {"file on another machine", {QStringLiteral("file://server/share/p.png")}, {}},
        {"plain text naming a file", {}, QStringLiteral("/tmp/p.png")},
        {"nothing", {}, {}},
        {"local file that may only be moved", {QStringLiteral("file:///tmp/p.png")}, {}, Qt::MoveAction},
    };
    // Turned on first, so a refusal below is due to what is dragged.
    acceptFileDrops(kWindow, kList, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        // Set just where the case has something, as an empty address list would still be a list.
        if (!c.addresses.isEmpty()) setUrls(data, c.addresses);
        if (!c.text.isEmpty()) data.setText(c.text);
        const DragAnswers answers = dragAndDrop(viewport(), data, rowCentre(0), c.actions);
        EXPECT_FALSE(answers.entered);
        EXPECT_FALSE(answers.moved);
        EXPECT_FALSE(answers.dropped);
        // A refused drag must leave neither an event nor a path behind.
        EXPECT_TRUE(queued().empty());
        EXPECT_TRUE(takeDroppedFiles().empty());
    }
}

TEST_F(FileDropTest, ControlsRefuseFilesUnlessAskedAndWhileTheirWindowIsDisabled) {
    QMimeData data;
    setUrls(data, {QStringLiteral("file:///tmp/p.png")});
    QWidget* canvas = qt::findControl(kWindow, kCanvas);
    // True when none of the three steps was taken, for a drag that the control would take if it
    // were turned on and its window enabled.
    const auto refused = [&](QWidget* target) {
        const DragAnswers answers = dragAndDrop(target, data, rowCentre(0));
        return !answers.entered && !answers.moved && !answers.dropped;
    };
    EXPECT_TRUE(refused(viewport()));
    EXPECT_TRUE(refused(canvas));

    acceptFileDrops(kWindow, kList, true);
    acceptFileDrops(kWindow, kCanvas, true);
    // Both controls have been turned on by now, so the disabled window is the one reason left to
    // refuse.
    setWindowEnabled(kWindow, false);
    EXPECT_TRUE(refused(viewport()));
    EXPECT_TRUE(refused(canvas));
    setWindowEnabled(kWindow, true);

    // A window disabled while a drag is over it refuses it from then on.
    ASSERT_TRUE(dragEnter(canvas, data, {5, 5}));
    setWindowEnabled(kWindow, false);
    // The earlier answer passed in is true, so this holds only if the canvas itself turns the move
    // down.
    EXPECT_FALSE(dragMove(canvas, data, {6, 6}, true));
    EXPECT_FALSE(drop(canvas, data, {6, 6}));
    setWindowEnabled(kWindow, true);

    // Taking files can be turned off again, and the viewport stops offering itself for drops.
    acceptFileDrops(kWindow, kList, false);
    EXPECT_FALSE(viewport()->acceptDrops());
    EXPECT_TRUE(refused(viewport()));
    // Covers the whole test: none of the refused drags queued an event.
    EXPECT_TRUE(drops().empty());
    EXPECT_TRUE(takeDroppedFiles().empty());
}

TEST_F(ControlsTest, ControlsCarryTheAccessibleNamesAndDescriptionsTheProgramGives) {
    ASSERT_TRUE(createField(kWindow, kField, {10, 10, 400, 25}, u"", {}));
    ASSERT_TRUE(createCanvas(kWindow, kCanvas, {10, 40, 200, 150}));
    setControlAccessibleName(kWindow, kField, u"Comment:");
    setControlAccessibleName(kWindow, kCanvas, u"Preview");
    setControlAccessibleDescription(kWindow, kCanvas, u"The selected picture, reduced");
    const auto text = [](ControlId control, QAccessible::Text kind) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(qt::findControl(kWindow, control));
        // Without an interface the answer is a text that matches no expectation, so the test fails
        // where it would otherwise crash.
        return accessible ? accessible->text(kind) : QStringLiteral("(not accessible)");
    };
    EXPECT_EQ(text(kField, QAccessible::Name), QStringLiteral("Comment:"));
    EXPECT_EQ(text(kCanvas, QAccessible::Name), QStringLiteral("Preview"));
    EXPECT_EQ(text(kCanvas, QAccessible::Description), QStringLiteral("The selected picture, reduced"));
    // A canvas is a picture to the bus, not an empty filler.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(qt::findControl(kWindow, kCanvas))->role(), QAccessible::Graphic);
}

// Steps quicker than a screen reader follows: the window shows the newest at
// once, label and bar alike; the accessibility bus has one step at a time,
// its name and value together, and the newest in the end.
TEST_F(ControlsTest, AProgressStepShowsItsTextAndValueTogetherAndTheBusCatchesUp) {
    constexpr ControlId kBar{6};
    ASSERT_TRUE(createLabel(kWindow, kLabel, {10, 10, 300, 25}, u""));
    ASSERT_TRUE(createProgressBar(kWindow, kBar, {10, 40, 300, 20}, 0, 65));
    const auto text = [](int step) {
        // The text is plain ASCII, so each byte can become one UTF-16 unit.
        const std::string digits = "step " + std::to_string(step);
        return std::u16string(digits.begin(), digits.end());
    };
    const auto told = [](ControlId control) { return QAccessible::queryAccessibleInterface(qt::findControl(kWindow, control)); };
    const auto toldValue = [&] { return told(kBar)->valueInterface()->currentValue().toInt(); };
    // Compares the label's name with the step that the bar's value tells, not with the newest
    // step, because the bus may lag. If the bar tells 12 while the window shows 40, the label must
    // tell "step 12".
    const auto toldStep = [&] { return told(kLabel)->text(QAccessible::Name) == qt::toQString(text(toldValue())); };
    for (int step = 1; step <= 65; ++step) {
        showProgressStep(kWindow, kLabel, kBar, text(step), step);
        // What the window shows may not lag, so it is compared with the newest step each time.
        ASSERT_EQ(controlText(kWindow, kLabel), text(step));
        ASSERT_EQ(controlValue(kWindow, kBar), step);
        ASSERT_TRUE(toldStep()) << "step " << step;
    }
    // The wait keeps the event loop running, which lets the remaining steps come through; ten
    // seconds is the most it waits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return toldValue() == 65; }, 10000));
    EXPECT_TRUE(toldStep());
}

TEST_F(ControlsTest, ClickBelowTheLastRowRemovesTheSelectionAndReportsIt) {
    const ListColumn columns[] = {{u"#", 25}};
    ASSERT_TRUE(createReportList(kWindow, kList, {10, 10, 250, 400}, columns));
    for (int i = 0; i < 3; ++i) addListRow(kWindow, kList, std::vector<std::u16string>{u"r"}, 0);
    // Something must be selected first, or the click would have no selection to remove.
    selectListRow(kWindow, kList, 0);
    drain();
    auto* list = widget<QTreeWidget>(kList);
    // The list is far taller than its three rows, so this point lies in the empty part.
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
    // Triggering an action is what choosing it in the menu does, and Qt switches the mark of a
    // checkable action when it is triggered. English is checked, so its mark has to be put back.
    qt::findWindow(kWindow)->menuEntries[kEnglish]->trigger();
    qt::findWindow(kWindow)->menuEntries[kMagyar]->trigger();
    std::vector<Event> events = queued();
    // Leaves the commands alone, so that their number and order can be checked whatever else was
    // queued.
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
    // An action that stays checkable without a mark may be drawn with an empty box.
    EXPECT_FALSE(qt::findWindow(kWindow)->menuEntries[kEnglish]->isCheckable());
    EXPECT_TRUE(isMenuEntryChecked(kWindow, kMagyar));
}

TEST_F(ControlsTest, LabelShowsAmpersandAndMarkupLiterally) {
    ASSERT_TRUE(createLabel(kWindow, kLabel, {10, 10, 300, 25}, u"Save && <b>go</b>"));
    auto* label = widget<QLabel>(kLabel);
    // A Qt label otherwise guesses from the text whether it is markup, and would show "go" in bold
    // without the tags.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->buddy(), nullptr);  // with no buddy "&" marks no shortcut letter
    // Both ampersands come back as given, with no escape taken out or added.
    EXPECT_EQ(controlText(kWindow, kLabel), u"Save && <b>go</b>");
}

// Reads one pixel of the canvas's picture as 0xRRGGBB.
std::uint32_t pixel(const Picture& p, int x, int y) {
    // Three bytes to a pixel, blue first, so pixel 2 begins at byte 6 of its row and the red byte
    // moves up to the highest place.
    const std::uint8_t* q = p.row(y) + 3 * x;
    return (std::uint32_t{q[2]} << 16) | (std::uint32_t{q[1]} << 8) | q[0];
}

TEST_F(ControlsTest, CanvasKeepsItsContentAtTheTopLeftAndFillsNewAreaWhite) {
    ASSERT_TRUE(createCanvas(kWindow, kCanvas, {10, 10, 40, 30}));
    Picture p = canvasPicture(kWindow, kCanvas);
    ASSERT_EQ(p.width, 40);
    ASSERT_EQ(p.height, 30);
    EXPECT_EQ(pixel(p, 0, 0), 0xFFFFFFu);
    // The last pixel of the picture, 39 and 29 being one less than its width and height.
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

    // Growing from 40 by 30 to 60 by 50 adds area at the right and below; what was drawn keeps its
    // coordinates.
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
    // Column 35 is now the last one, so the cut takes columns from the right and moves nothing.
    EXPECT_EQ(pixel(p, 35, 4), 0xFF0000u);  // cut where it is smaller
    EXPECT_EQ(canvasPictureSize(kWindow, kCanvas), (Size{36, 20}));
}

TEST_F(ControlsTest, ACanvasThatTakesInputReportsTheLeftButtonAndItsKeys) {
    ASSERT_TRUE(createCanvas(kWindow, kCanvas, {10, 10, 200, 100}));
    auto* canvas = qt::findControl(kWindow, kCanvas);
    // The same kinds of input as below, sent before they are asked for.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    QTest::keyClick(canvas, Qt::Key_Left);
    EXPECT_TRUE(queued().empty());  // nothing until asked

    acceptCanvasInput(kWindow, kCanvas, true);
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    EXPECT_EQ(canvas->focusPolicy(), Qt::StrongFocus);  // reached by Tab and by a click
    // Drags while the program is busy: only the newest place waits.
    for (int x : {25, 30, 41}) {
        // Built by hand so that it says the left button is held: a move names no button as its
        // cause, but lists the held ones separately.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 35), canvas->mapToGlobal(QPointF(x, 35)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(44, 36));
    // Sent between the release and the keys, so a report of it would upset both the count and the
    // positions below.
    QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));  // not reported
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        CanvasKey expected;
        bool shift;
    } keys[] = {{Qt::Key_Left, Qt::NoModifier, CanvasKey::Left, false},
                {Qt::Key_Right, Qt::ShiftModifier, CanvasKey::Right, true},
                {Qt::Key_Up, Qt::NoModifier, CanvasKey::Up, false},
                {Qt::Key_Down, Qt::ShiftModifier, CanvasKey::Down, true},
                {Qt::Key_Plus, Qt::ShiftModifier, CanvasKey::Plus, true},
                {Qt::Key_Equal, Qt::NoModifier, CanvasKey::Plus, false},
                {Qt::Key_Minus, Qt::NoModifier, CanvasKey::Minus, false},
                {Qt::Key_A, Qt::NoModifier, CanvasKey::None, false}};
    for (const Key& k : keys) QTest::keyClick(canvas, k.key, k.modifiers);
    const std::vector<Event> events = queued();
    // Three pointer events, the three moves having become one, and seven of the eight keys: A has
    // no meaning on a canvas and queues nothing.
    ASSERT_EQ(events.size(), 3u + 7u);
    const struct {
        ControlEventType type;
        int x, y;
    } pointer[] = {{ControlEventType::PointerPressed, 20, 30},
                   {ControlEventType::PointerDragged, 41, 35},
                   {ControlEventType::PointerReleased, 44, 36}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].type, pointer[i].type) << i;
        EXPECT_EQ(events[i].x, pointer[i].x) << i;
        EXPECT_EQ(events[i].y, pointer[i].y) << i;
    }
    // Stops before the A entry; the key events follow the three pointer events, hence the offset
    // of 3. Plus and the unshifted equals key both give CanvasKey::Plus, and shift tells what was
    // held.
    for (int i = 0; i < 7; ++i) {
        const Event& e = events[3 + i];
        EXPECT_EQ(e.type, ControlEventType::KeyPressed) << i;
        EXPECT_EQ(e.key, keys[i].expected) << i;
        EXPECT_EQ(e.shift, keys[i].shift) << i;
    }
}

}  // namespace
}  // namespace pivora
