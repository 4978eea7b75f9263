// Windows: owned dialogs and their keys, disabled windows, the shortcut, the
// toolbar's pictures and names, the status bar's fields and the busy cursor.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include "desktop_test_support.h"
#include "platform/qt/registry.h"
#include "platform/windows.h"

namespace pivora {
namespace {

// The two windows stand in the registry at the same time, so their numbers must differ. The button
// numbers differ too, which lets a test tell from an event's control alone which button was
// clicked.
constexpr WindowId kMain{30};
constexpr WindowId kDialog{31};
constexpr ControlId kMainButton{1};
constexpr ControlId kDialogButton{12};
constexpr ControlId kDialogField{13};
constexpr ControlId kDialogCancelButton{14};
// The numbers leave gaps on purpose of the menu tests: 0 and 5 are added, 7 is never added and
// stands for a menu that does not exist.
constexpr MenuId kFileMenu{0};
constexpr MenuId kHelpMenu{5};
constexpr MenuId kMissingMenu{7};
constexpr CommandId kNewPackCommand{0};
constexpr CommandId kBuildCommand{1};
constexpr CommandId kOpenCommand{2};
constexpr CommandId kHelpCommand{6};

// Opaque magenta, a colour no style paints.
Picture magentaPicture(int size) {
    // The loop below walks four bytes per pixel. With 255, 0, 255 in the first three, the colour
    // is the same whether red or blue is stored first; the fourth byte makes the pixel opaque. A
    // size of 32 gives 1024 such pixels, the number the toolbar test counts.
    Picture p = allocatePicture(size, size, 32);
    for (std::size_t i = 0; i < p.byteCount(); i += 4) p.pixels[i] = 255, p.pixels[i + 1] = 0, p.pixels[i + 2] = 255, p.pixels[i + 3] = 255;
    return p;
}

// Gives a test a shown, active and enabled main window of 1280 x 720 with one button, and an empty
// event queue. The tests count queued events exactly, so the helpers matter in pairs: something is
// done to a window, then queued() takes what came of it.
class WindowsTest : public testing::Test {
protected:
    void SetUp() override {
        WindowDescription description;
        description.window = kMain;
        description.title = u"main";
        description.clientSize = {1280, 720};
        ASSERT_TRUE(createWindow(description));
        ASSERT_TRUE(createButton(kMain, kMainButton, {10, 100, 100, 25}, u"main button"));
        showWindow(kMain, ShowMode::Normal);
        // Activation comes from the window system some time after showing, so it has to be waited
        // for; key and shortcut tests sent before it would reach a window that is not active. If
        // this fails, the test body is skipped but TearDown still runs.
        ASSERT_TRUE(test::processUntil([] { return activeWindow() == kMain; }));
        // Showing and activating may queue events of their own. They must be gone before a test
        // compares sizes of the queue.
        drain();
    }
    // Several tests end with the dialog still open; only its owner is destroyed here. The second
    // drain keeps late events from being counted by the next test.
    void TearDown() override {
        destroyWindow(kMain);
        drain();
    }
    static void drain() { test::drainEvents(); }
    static std::vector<Event> queued() { return test::takeQueuedEvents(); }
    // windowHandle() is null until the widget has a native window, so the window must exist and
    // have been shown before input is sent through this.
    static QWindow* handle(WindowId window) { return qt::findWindow(window)->top->windowHandle(); }
    // A click delivered as the window system delivers it, so modality applies.
    static void clickButton(WindowId window, ControlId control) {
        // The click goes to the top-level window, so the button's centre is translated into that
        // window's coordinates. For the main button at 10, 100 with 100 x 25 pixels the centre is
        // 49, 12 in the button and, with no bars in the window, 59, 112 in the window.
        QWidget* button = qt::findControl(window, control);
        const QPoint at = button->mapTo(button->window(), button->rect().center());
        QTest::mouseClick(handle(window), Qt::LeftButton, {}, at);
    }
    // Opens the dialog in the order a modal dialog needs: build it, disable its owner, show it,
    // wait until it is active. The disabling is an explicit step, so a test that goes on with the
    // main window has to destroy the dialog and enable the window again itself. Returns false when
    // creating fails or the activation does not come.
    static bool openDialog() {
        WindowDescription description;
        description.window = kDialog;
        description.owner = kMain;
        description.title = u"dialog";
        description.clientSize = {600, 280};
        if (!createWindow(description) || !createButton(kDialog, kDialogButton, {495, 250, 100, 25}, u"OK"))
            return false;
        setWindowEnabled(kMain, false);
        showWindow(kDialog, ShowMode::Normal);
        return test::processUntil([] { return activeWindow() == kDialog; });
    }
};

TEST_F(WindowsTest, DisabledWindowTakesNoInputWhileItsOwnedWindowDoes) {
    // This first click proves that clickButton reaches the button while the window is enabled.
    // Without it, the empty queue further down could just as well mean a click that missed.
    clickButton(kMain, kMainButton);
    auto events = queued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].control, kMainButton);

    ASSERT_TRUE(openDialog());
    clickButton(kMain, kMainButton);
    qt::findWindow(kMain)->top->close();  // the close box
    EXPECT_TRUE(queued().empty());

    // The same kind of click on the owned window must come through while its owner is disabled,
    // and name the dialog, not the owner, as its window.
    clickButton(kDialog, kDialogButton);
    events = queued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].window, kDialog);
    EXPECT_EQ(events[0].control, kDialogButton);

    // The way back: once the dialog is gone and the main window enabled, both inputs that were
    // swallowed above are heard again, in the order they were made.
    destroyWindow(kDialog);
    setWindowEnabled(kMain, true);
    clickButton(kMain, kMainButton);
    qt::findWindow(kMain)->top->close();
    events = queued();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].control, kMainButton);
    EXPECT_EQ(events[1].kind, EventKind::CloseRequest);
    EXPECT_TRUE(windowExists(kMain));  // a close request leaves the window open
}

// A disabled window that may be stopped hears its close box and Escape, as
// StopRequest, and nothing else; enabled again, it closes as before.
TEST_F(WindowsTest, ADisabledWindowThatMayBeStoppedHearsItsCloseBoxAndEscape) {
    setWindowEnabled(kMain, false);
    setWindowStoppable(kMain, true);
    // Five inputs follow and two events come out. The button click, Shift+Escape and the letter
    // leave nothing, while the close box and plain Escape give a StopRequest apiece.
    clickButton(kMain, kMainButton);
    qt::findWindow(kMain)->top->close();
    QTest::keyClick(handle(kMain), Qt::Key_Escape);
    QTest::keyClick(handle(kMain), Qt::Key_Escape, Qt::ShiftModifier);  // not Escape alone
    QTest::keyClick(handle(kMain), Qt::Key_A);
    auto events = queued();
    ASSERT_EQ(events.size(), 2u);
    for (const Event& e : events) {
        EXPECT_EQ(e.window, kMain);
        EXPECT_EQ(e.kind, EventKind::StopRequest);
    }

    // Still disabled but no longer stoppable: the same close box and Escape now have to be silent,
    // so the permission can be withdrawn without enabling the window.
    setWindowStoppable(kMain, false);
    qt::findWindow(kMain)->top->close();
    QTest::keyClick(handle(kMain), Qt::Key_Escape);
    EXPECT_TRUE(queued().empty());

    setWindowEnabled(kMain, true);
    setWindowStoppable(kMain, true);  // no matter while enabled
    qt::findWindow(kMain)->top->close();
    // With the window enabled, being stoppable must not turn the close box into a StopRequest.
    events = queued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::CloseRequest);
}

TEST_F(WindowsTest, EnterAndEscapeClickTheDialogsButtonsWhileItIsEnabled) {
    ASSERT_TRUE(openDialog());
    ASSERT_TRUE(createField(kDialog, kDialogField, {10, 10, 300, 25}, u"", {}));
    ASSERT_TRUE(createButton(kDialog, kDialogCancelButton, {390, 250, 100, 25}, u"Cancel"));
    // The first button answers Enter and becomes Qt's default button, the second answers Escape.
    // Both must have been created before.
    setDialogButtons(kDialog, kDialogButton, kDialogCancelButton);
    EXPECT_TRUE(qobject_cast<QPushButton*>(qt::findControl(kDialog, kDialogButton))->isDefault());
    EXPECT_FALSE(qobject_cast<QPushButton*>(qt::findControl(kDialog, kDialogCancelButton))->isDefault());
    // Creating controls in an open dialog may queue events; the cases below expect exactly one
    // event per key.
    drain();

    // One key press: where the focus is, what is pressed, and which button must report the click.
    // Keypad Enter arrives with KeypadModifier set, so it has its own row: that modifier must not
    // make it count as a modified key.
    struct Case {
        const char* name;
        ControlId focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        ControlId clicked;
    };
    const Case cases[] = {
        {"Return in the field", kDialogField, Qt::Key_Return, {}, kDialogButton},
        {"keypad Enter in the field", kDialogField, Qt::Key_Enter, Qt::KeypadModifier, kDialogButton},
        {"Escape in the field", kDialogField, Qt::Key_Escape, {}, kDialogCancelButton},
        {"Return on the default button itself", kDialogButton, Qt::Key_Return, {}, kDialogButton},
        {"Escape on the default button", kDialogButton, Qt::Key_Escape, {}, kDialogCancelButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The focus is set anew for each row, since a row must not depend on where the one before
        // left it.
        focusControl(kDialog, c.focus);
        QTest::keyClick(handle(kDialog), c.key, c.modifiers);
        const auto events = queued();
        // When the default button itself has the focus, both the button and the dialog could
        // answer Return; a size of one rules out a double click. The assertion ends the whole
        // test, as events[0] could not be read from an empty queue.
        ASSERT_EQ(events.size(), 1u);  // one click, as by the mouse
        EXPECT_EQ(events[0].window, kDialog);
        EXPECT_EQ(events[0].kind, EventKind::Control);
        EXPECT_EQ(events[0].control, c.clicked);
        EXPECT_EQ(events[0].type, ControlEventType::Clicked);
    }

    // The last row left the focus on the button that is disabled next. Moving it to the field
    // makes Return take the path through the dialog's default button.
    focusControl(kDialog, kDialogField);
    setControlEnabled(kDialog, kDialogButton, false);
    QTest::keyClick(handle(kDialog), Qt::Key_Return);
    EXPECT_TRUE(queued().empty());
    // The button is enabled again before the window is disabled, so the silence that follows can
    // come only from the window's state.
    setControlEnabled(kDialog, kDialogButton, true);
    setWindowEnabled(kDialog, false);
    QTest::keyClick(handle(kDialog), Qt::Key_Return);
    QTest::keyClick(handle(kDialog), Qt::Key_Escape);
    EXPECT_TRUE(queued().empty());
}

TEST_F(WindowsTest, TheBusSeesAFrameAndADialog) {
    ASSERT_TRUE(openDialog());
    // Reads the role through QAccessible, the interface through which Qt presents widgets to
    // assistive technology. The window must exist, as neither pointer is checked.
    const auto role = [](WindowId window) {
        return QAccessible::queryAccessibleInterface(qt::findWindow(window)->top)->role();
    };
    EXPECT_EQ(role(kMain), QAccessible::Window);  // a frame on the bus
    EXPECT_EQ(role(kDialog), QAccessible::Dialog);
}

TEST_F(WindowsTest, OwnedDialogIsCentredOnItsOwnerAndNotSizable) {
    ASSERT_TRUE(openDialog());
    QWidget* dialog = qt::findWindow(kDialog)->top;
    QWidget* owner = qt::findWindow(kMain)->top;
    EXPECT_EQ(dialog->size(), QSize(600, 280));
    // Equal minimum and maximum sizes are what make a Qt window impossible to resize.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    // Centres are whole pixels, so one pixel of rounding is allowed. Here the sizes come out even:
    // 1280 x 720 has its centre at 639, 359 from its corner, and 600 x 280 placed at 340, 220
    // within it has 299, 139, which adds up to the same point.
    EXPECT_LE((dialog->geometry().center() - owner->geometry().center()).manhattanLength(), 1);
    EXPECT_EQ(clientSize(kDialog), (Size{600, 280}));
    // The main window's size at creation is its minimum; it may still grow, as the status bar test
    // does with it.
    EXPECT_EQ(owner->minimumSize(), QSize(1280, 720));
}

TEST_F(WindowsTest, ShortcutWorksOnlyWhileItsWindowIsActiveAndEnabled) {
    addShortcut(kMain, Key::F1, kHelpCommand);
    QTest::keyClick(handle(kMain), Qt::Key_F1);
    auto events = queued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::Command);
    EXPECT_EQ(events[0].command, kHelpCommand);

    ASSERT_TRUE(openDialog());
    // F1 goes to both windows: the dialog is active but the shortcut is not its own, and the main
    // window owns the shortcut but is disabled and not active.
    QTest::keyClick(handle(kDialog), Qt::Key_F1);
    QTest::keyClick(handle(kMain), Qt::Key_F1);
    EXPECT_TRUE(queued().empty());
}

TEST_F(WindowsTest, ToolbarShowsPicturesAtTheirPhysicalSizeWithTooltips) {
    ASSERT_TRUE(createToolbar(kMain, 32));
    addToolbarButton(kMain, kNewPackCommand, magentaPicture(32), u"New pack");
    addToolbarSeparator(kMain);
    addToolbarButton(kMain, kBuildCommand, magentaPicture(32), u"Build");
    setToolbarButtonEnabled(kMain, kBuildCommand, false);
    QWidget* button = test::toolbarButtonWidget(kMain, kNewPackCommand);
    ASSERT_NE(button, nullptr);
    // The count holds for a pixel ratio of 1, where 32 logical pixels are 32 physical ones. A
    // scaled or blended picture would lose pixels of the exact colour.
    EXPECT_EQ(test::paintedPixelsOfColour(button, 0xFF00FFu), 32 * 32);
    EXPECT_EQ(toolbarButtonTooltip(kMain, kNewPackCommand), u"New pack");
    EXPECT_EQ(button->toolTip(), QStringLiteral("New pack"));
    EXPECT_FALSE(isToolbarButtonEnabled(kMain, kBuildCommand));
    EXPECT_FALSE(test::toolbarButtonWidget(kMain, kBuildCommand)->isEnabled());
    EXPECT_EQ(test::paintedPixelsOfColour(test::toolbarButtonWidget(kMain, kBuildCommand), 0xFF00FFu), 0);  // greyed
    EXPECT_GE(toolbarHeight(kMain), 32);
    EXPECT_TRUE(qobject_cast<QToolButton*>(button)->autoRaise());  // flat
    // click() acts on the widget directly, without the window system. One press must queue one
    // command, not one from the button and another from its action.
    qobject_cast<QToolButton*>(button)->click();
    const auto events = queued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].command, kNewPackCommand);
}

// Screen readers and the accessibility bus know a button by its name.
TEST_F(WindowsTest, ToolbarButtonsAreNamedByTheirTooltips) {
    ASSERT_TRUE(createToolbar(kMain, 32));
    ASSERT_TRUE(addToolbarButton(kMain, kNewPackCommand, magentaPicture(32), u"New pack"));
    // Starts without a tooltip, so that the name checked below can only have come from setting the
    // tooltip later. The other button covers replacing a name it already has.
    ASSERT_TRUE(addToolbarButton(kMain, kBuildCommand, magentaPicture(32), u""));
    const auto name = [](CommandId command) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(test::toolbarButtonWidget(kMain, command));
        // The fallback text turns a missing accessibility interface into a failed comparison
        // instead of a crash.
        return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("(not accessible)");
    };
    EXPECT_EQ(name(kNewPackCommand), QStringLiteral("New pack"));
    setToolbarButtonTooltip(kMain, kBuildCommand, u"Build the pack");
    setToolbarButtonTooltip(kMain, kNewPackCommand, u"Neues Paket");
    EXPECT_EQ(name(kBuildCommand), QStringLiteral("Build the pack"));
    EXPECT_EQ(name(kNewPackCommand), QStringLiteral("Neues Paket"));
}

TEST_F(WindowsTest, BusyCursorStaysUntilEveryBusyCallHasEnded) {
    // The optional keeps "no override cursor" apart from every cursor shape.
    const auto cursor = []() -> std::optional<Qt::CursorShape> {
        const QCursor* c = QApplication::overrideCursor();
        return c ? std::optional(c->shape()) : std::nullopt;
    };
    ASSERT_EQ(cursor(), std::nullopt);
    // Calls nest: the depth goes 1, 2, 1, 0 through the next lines, and the wait cursor must go
    // only at 0.
    setBusy(true);
    EXPECT_EQ(cursor(), Qt::WaitCursor);
    setBusy(true);
    setBusy(false);
    EXPECT_EQ(cursor(), Qt::WaitCursor);  // the outer call still runs
    setBusy(false);
    EXPECT_EQ(cursor(), std::nullopt);

    // An end without a start leaves a cursor set elsewhere alone.
    QApplication::setOverrideCursor(Qt::CrossCursor);
    setBusy(false);
    EXPECT_EQ(cursor(), Qt::CrossCursor);
    // Qt's override cursors are a stack shared by the whole application, so the test takes off the
    // one it pushed; left there, it would fail the next check and leak into later tests.
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(cursor(), std::nullopt);
}

TEST_F(WindowsTest, StatusFieldsKeepTheirWidthsAndBarsFollowTheClientArea) {
    const int widths[] = {300, 300, 100};
    ASSERT_TRUE(createToolbar(kMain, 32));
    ASSERT_TRUE(createStatusBar(kMain, widths));
    // Field numbers count from 0, so 2 is the last of the three.
    setStatusText(kMain, StatusFieldId{2}, u"Quality: 7");
    const qt::WindowRecord* w = qt::findWindow(kMain);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w->statusFields[static_cast<std::size_t>(i)]->width(), widths[i]);
    EXPECT_EQ(statusText(kMain, StatusFieldId{2}), u"Quality: 7");

    w->top->resize(1500, 900);
    // The layout follows the resize through events, so these must run before positions are
    // compared.
    test::processPending();
    const Size client = clientSize(kMain);
    EXPECT_EQ(client, (Size{1500, 900}));  // no menu bar here
    // The bar sits at the bottom edge over the full width: were it 25 pixels high, its top would
    // be at 900 - 25 = 875.
    EXPECT_EQ(w->statusBar->geometry(), QRect(0, client.height - statusBarHeight(kMain), 1500, statusBarHeight(kMain)));
    EXPECT_EQ(w->toolBar->geometry(), QRect(0, 0, 1500, toolbarHeight(kMain)));
    // The window grew by 220 pixels, and none of them may go to the fields.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w->statusFields[static_cast<std::size_t>(i)]->width(), widths[i]);
    const auto events = queued();
    // Only the presence of a size change is checked, because a resize may queue other events
    // beside it.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const Event& e) { return e.kind == EventKind::SizeChange && e.window == kMain; }));
}

TEST_F(WindowsTest, MenuBarTakesItsHeightFromTheRestoredClientArea) {
    ASSERT_TRUE(createMenuBar(kMain));
    ASSERT_TRUE(addMenu(kMain, kFileMenu, u"File"));
    const Size client = clientSize(kMain);
    EXPECT_EQ(client.width, 1280);
    // The menu bar's height depends on style and font, so the check is a range: the bar must take
    // at least 1 and at most 119 of the 720 pixels. The window itself keeps its size.
    EXPECT_GT(client.height, 600);
    EXPECT_LT(client.height, 720);
    EXPECT_EQ(qt::findWindow(kMain)->top->size(), QSize(1280, 720));
}

// The menus' own numbers, not their positions, address them; the bar keeps
// them in the order they were added.
TEST_F(WindowsTest, MenuNumbersAndMenuEntryCommandsAreTakenOnce) {
    EXPECT_FALSE(addMenu(kMain, kFileMenu, u"File"));  // no menu bar yet
    ASSERT_TRUE(createMenuBar(kMain));
    ASSERT_TRUE(addMenu(kMain, kHelpMenu, u"Help"));
    ASSERT_TRUE(addMenu(kMain, kFileMenu, u"File"));  // a lower number, added later
    EXPECT_FALSE(addMenu(kMain, kHelpMenu, u"Help again"));
    setMenuTitle(kMain, kFileMenu, u"Pack");
    const auto barTitles = [] {
        QStringList titles;
        for (const QAction* menu : qt::findWindow(kMain)->menuBar->actions()) titles << menu->text();
        return titles;
    };
    // Help has the higher number but was added first, so it stays first. The ampersand is Qt's
    // mark for the access key; it is on the bar's action only, and menuTitle gives the title
    // without it.
    EXPECT_EQ(barTitles(), (QStringList{QStringLiteral("&Help"), QStringLiteral("&Pack")}));
    EXPECT_EQ(menuTitle(kMain, kHelpMenu), u"Help");
    EXPECT_EQ(menuTitle(kMain, kMissingMenu), u"");

    ASSERT_TRUE(addMenuEntry(kMain, kFileMenu, kOpenCommand, u"Open", nullptr));
    // A refused entry must leave no trace, so the lookup after it still finds no text for the
    // command.
    EXPECT_FALSE(addMenuEntry(kMain, kMissingMenu, kBuildCommand, u"Build", nullptr));
    EXPECT_EQ(menuEntryText(kMain, kBuildCommand), u"");
    // A second entry for a command is the program's mistake: it asserts, and
    // where assertions are compiled out the entry is refused.
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(addMenuEntry(kMain, kHelpMenu, kOpenCommand, u"Open again", nullptr)),
                       "one menu entry per window");
    // Both kinds of build end here with the same state: the first entry keeps its text, and the
    // Help menu has gained nothing.
    EXPECT_EQ(menuEntryText(kMain, kOpenCommand), u"Open");
    EXPECT_TRUE(qt::findWindow(kMain)->menus.at(kHelpMenu)->actions().isEmpty());
}

TEST_F(WindowsTest, ToolbarButtonCommandsAreTakenOnce) {
    EXPECT_FALSE(addToolbarButton(kMain, kOpenCommand, magentaPicture(32), u"Open"));  // no toolbar yet
    ASSERT_TRUE(createToolbar(kMain, 32));
    ASSERT_TRUE(addToolbarButton(kMain, kOpenCommand, magentaPicture(32), u"Open"));
    // A second button for a command is the program's mistake: it asserts, and
    // where assertions are compiled out the button is refused.
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(addToolbarButton(kMain, kOpenCommand, magentaPicture(32), u"Open again")),
                       "one toolbar button per window");
    // The refused button has neither renamed the first one nor added an action to the bar.
    EXPECT_EQ(toolbarButtonTooltip(kMain, kOpenCommand), u"Open");
    EXPECT_EQ(qt::findWindow(kMain)->toolBar->actions().size(), 1);
}


// What the accessibility bus does: it triggers a menu entry's or a button's
// action directly, past the mouse and the keyboard.
TEST_F(WindowsTest, ADisabledWindowTakesNoCommandsOrControlEventsFromTheAccessibilityBus) {
    ASSERT_TRUE(createMenuBar(kMain));
    ASSERT_TRUE(addMenu(kMain, kFileMenu, u"File"));
    ASSERT_TRUE(addMenuEntry(kMain, kFileMenu, kNewPackCommand, u"New", nullptr));
    ASSERT_TRUE(createToolbar(kMain, 32));
    ASSERT_TRUE(addToolbarButton(kMain, kBuildCommand, magentaPicture(32), u"Build"));
    ASSERT_TRUE(openDialog());
    // openDialog has disabled the window already. The single enabling further down is expected to
    // undo both calls, so disabling is a state and not a count.
    setWindowEnabled(kMain, false);
    drain();

    // trigger() and click() do not pass through the window system, where modality would stop a
    // mouse click. The disabling itself has to keep these three quiet.
    qt::findWindow(kMain)->menuEntries.at(kNewPackCommand)->trigger();
    qt::findWindow(kMain)->toolbarButtons.at(kBuildCommand)->trigger();
    qobject_cast<QPushButton*>(qt::findControl(kMain, kMainButton))->click();
    EXPECT_TRUE(queued().empty());
    // The bus reports the main window's parts disabled; the program's own
    // states stay as it set them, and the owned window stays usable.
    EXPECT_FALSE(qt::findWindow(kMain)->menuBar->isEnabled());
    EXPECT_FALSE(qt::findControl(kMain, kMainButton)->isEnabled());
    EXPECT_TRUE(isControlEnabled(kMain, kMainButton));
    EXPECT_TRUE(isMenuEntryEnabled(kMain, kNewPackCommand));
    // The same direct call on the dialog must still be heard, which shows that the empty queue
    // above is due to the main window's state.
    qobject_cast<QPushButton*>(qt::findControl(kDialog, kDialogButton))->click();
    const auto fromDialog = queued();
    ASSERT_EQ(fromDialog.size(), 1u);
    EXPECT_EQ(fromDialog[0].window, kDialog);

    destroyWindow(kDialog);
    setWindowEnabled(kMain, true);
    // The entry's own state was never changed, so enabling the window is enough to make it work
    // again.
    qt::findWindow(kMain)->menuEntries.at(kNewPackCommand)->trigger();
    const auto afterwards = queued();
    ASSERT_EQ(afterwards.size(), 1u);
    EXPECT_EQ(afterwards[0].command, kNewPackCommand);
    EXPECT_TRUE(qt::findControl(kMain, kMainButton)->isEnabled());
}

}  // namespace
}  // namespace pivora
