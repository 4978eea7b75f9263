// The main loop: the quit question, the close box, F1, the dispatch tables
// and the rule that keeps the main window out of reach while another window
// or a message box is open.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <set>
#include <tuple>

#include "app/desktop_program.h"
#include "app/ids.h"
#include "app/main_loop.h"
#include "desktop_fixture.h"
#include "platform/qt/registry.h"
#include "platform/windows.h"

namespace pivora::test {
namespace {

// Checks the dispatch tables as plain data, then drives the running program with real Qt input and
// with its own events. Input sent to a window becomes an event in the program's queue, and
// dispatch() or runMainLoop() hands it to the handler its table names. Message boxes block inside
// dispatch(), so their answers are arranged beforehand. Where a test only asks whether a command
// arrived, it empties the queue without handling anything.
TEST(DispatchTables, NoKeyAppearsTwiceAndEveryWindowHasOneTable) {
    std::set<WindowId> windows;
    // Everything in a row that tells one event from another, but not the handler: two rows with
    // equal keys would compete for the same event.
    std::set<std::tuple<WindowId, EventKind, CommandId, ControlId, bool, ControlEventType>> keys;
    for (const WindowDispatch& table : windowDispatchTables()) {
        EXPECT_TRUE(windows.insert(table.window).second) << "window " << idNumber(table.window);
        for (const DispatchRow& row : table.rows()) {
            EXPECT_NE(row.handler, nullptr);
            EXPECT_TRUE(keys.insert({table.window, row.kind, row.command, row.control, row.anyOther, row.type}).second)
                << "window " << idNumber(table.window) << " kind " << static_cast<int>(row.kind) << " command "
                << idNumber(row.command) << " control " << idNumber(row.control);
        }
    }
    EXPECT_TRUE(windows.contains(kMainWindow));
    // A window id without a table gives an empty list of rows, so looking it up is no error.
    EXPECT_TRUE(dispatchTable(WindowId{7}).empty());
}

class MainLoopTest : public DesktopTest {
protected:
    // The handle exists only once the window has been created, so start() has to come first.
    static QWindow* mainHandle() { return qt::findWindow(kMainWindow)->top->windowHandle(); }
    // A click on the toolbar's New button, delivered through the window
    // system so that modality applies.
    static void clickNewButton() {
        QWidget* button = toolbarButtonWidget(kMainWindow, kCommandNew);
        // The click goes to the whole window, so the button's centre is converted from the
        // button's coordinates to the window's.
        QTest::mouseClick(mainHandle(), Qt::LeftButton, {},
                          button->mapTo(button->window(), button->rect().center()));
    }
    // Lets Qt deliver what is pending, then takes every queued event without dispatching it. The
    // queue is empty afterwards, so a later call cannot find an old command. Asking hasEvent()
    // first keeps waitEvent() from blocking.
    static bool commandQueued(CommandId command) {
        processPending();
        bool found = false;
        while (hasEvent()) {
            const Event e = waitEvent();
            found |= e.kind == EventKind::Command && e.command == command;
        }
        return found;
    }
};

TEST_F(MainLoopTest, QuitAnsweredNoChangesNothingAndYesEndsTheLoop) {
    ASSERT_TRUE(start());
    ModalSeen seen;
    // Arranged before the dispatch, which does not return until the box has been answered.
    answerNextMessageBox(QMessageBox::No, &seen);
    dispatch(*state, commandEvent(kMainWindow, kCommandQuit));
    EXPECT_TRUE(seen.appeared);
    EXPECT_EQ(seen.text, QStringLiteral("Really quit?"));
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_FALSE(state->exitRequested);
    EXPECT_TRUE(windowExists(kMainWindow));

    answerNextMessageBox(QMessageBox::Yes);
    // Posted rather than dispatched, so that the loop itself has to fetch the command and end on
    // it.
    postEvent(commandEvent(kMainWindow, kCommandQuit));
    {
        // If the loop did not end by itself, the watchdog would set the flag after 30 seconds, so
        // the test cannot hang.
        EventWatchdog watchdog(std::chrono::seconds(30), "the confirmed quit", [&] { state->exitRequested = true; });
        runMainLoop(*state);  // returns only after the confirmed quit
    }
    EXPECT_TRUE(state->exitRequested);
    shutDownDesktop(*state);
    EXPECT_TRUE(exists(appDataFolder + "/Pivora Builder.prefs"));
}

TEST_F(MainLoopTest, CloseBoxAsksTheSameQuestion) {
    ASSERT_TRUE(start());
    ModalSeen seen;
    answerNextMessageBox(QMessageBox::Yes, &seen);
    qt::findWindow(kMainWindow)->top->close();  // as the close box does
    {
        EventWatchdog watchdog(std::chrono::seconds(30), "the close box's question", [&] { state->exitRequested = true; });
        runMainLoop(*state);
    }
    EXPECT_EQ(seen.text, QStringLiteral("Really quit?"));
    EXPECT_TRUE(state->exitRequested);
    EXPECT_TRUE(windowExists(kMainWindow));  // the program, not the close box, ends the window
}

TEST_F(MainLoopTest, F1ReachesTheMainWindowAlsoFromItsDialogs) {
    ASSERT_TRUE(start());
    QTest::keyClick(mainHandle(), Qt::Key_F1);
    EXPECT_TRUE(commandQueued(kCommandOpenHelp));

    // A bare window is enough here: what counts is that it belongs to the main window, not what it
    // contains.
    WindowDescription about{kAboutBox, kMainWindow, u"About", {600, 280}, {}};
    ASSERT_TRUE(createWindow(about));
    openOwnedWindow(kAboutBox);
    // Activation may come some time after the window is opened, so the key is held back until the
    // dialog is the active window.
    ASSERT_TRUE(processUntil([] { return activeWindow() == kAboutBox; }));
    QTest::keyClick(qt::findWindow(kAboutBox)->top->windowHandle(), Qt::Key_F1);
    EXPECT_TRUE(commandQueued(kCommandOpenHelp));

    closeOwnedWindow(kAboutBox);
    EXPECT_FALSE(windowExists(kAboutBox));
    EXPECT_TRUE(isWindowEnabled(kMainWindow));
    ASSERT_TRUE(processUntil([] { return activeWindow() == kMainWindow; }));
    QTest::keyClick(mainHandle(), Qt::Key_F1);
    EXPECT_TRUE(commandQueued(kCommandOpenHelp));
}

TEST_F(MainLoopTest, ClicksOnTheMainWindowDoNothingWhileAWindowOrABoxIsOpen) {
    ASSERT_TRUE(start());
    clickNewButton();
    // Shows that the click does hit the button. Without this, finding no command later would prove
    // nothing.
    ASSERT_TRUE(commandQueued(kCommandNew));

    WindowDescription dialog{kNewPackDialog, kMainWindow, u"New pack", {725, 275}, {}};
    ASSERT_TRUE(createWindow(dialog));
    openOwnedWindow(kNewPackDialog);
    EXPECT_FALSE(isWindowEnabled(kMainWindow));
    clickNewButton();
    EXPECT_FALSE(commandQueued(kCommandNew));
    closeOwnedWindow(kNewPackDialog);
    clickNewButton();
    EXPECT_TRUE(commandQueued(kCommandNew));

    // While the quit question is open, a click on the toolbar reaches nothing.
    bool clicked = false;
    // The dispatch below blocks in the quit question, so the click has to come from a timer that
    // fires inside the box's own event loop.
    QTimer::singleShot(0, qApp, [&] {
        processUntil([] { return QApplication::activeModalWidget() != nullptr; });
        clickNewButton();
        clicked = true;
        // The answer is arranged only after the click, so the box is certain to be open when the
        // click arrives.
        answerNextMessageBox(QMessageBox::No);
    });
    dispatch(*state, commandEvent(kMainWindow, kCommandQuit));
    // Makes sure the click was really tried before its lack of effect is checked.
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(commandQueued(kCommandNew));
    EXPECT_FALSE(state->exitRequested);
}

TEST_F(MainLoopTest, UnlistedEventsAreIgnored) {
    ASSERT_TRUE(start());
    // The result tells whether a row matched: the canvas has none for a click and window 7 has no
    // table, while the main window's size change is listed.
    EXPECT_FALSE(dispatch(*state, controlEvent(kMainWindow, kPreviewCanvas, ControlEventType::Clicked)));
    EXPECT_FALSE(dispatch(*state, windowEvent(WindowId{7}, EventKind::CloseRequest)));
    EXPECT_TRUE(dispatch(*state, windowEvent(kMainWindow, EventKind::SizeChange)));
    EXPECT_FALSE(state->exitRequested);
}

}  // namespace
}  // namespace pivora::test
