#pragma once
// Shared by the desktop tests: the offscreen set-up done before the platform
// exists, ways to answer modal boxes and let the window system run, and a
// watchdog for tests that wait on the event queue.
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/windows.h"

class QTimer;
class QWidget;

namespace pivora {

// Failed expectations show the numbers by name instead of as raw bytes.
inline void PrintTo(WindowId id, std::ostream* os) { *os << "WindowId{" << idNumber(id) << "}"; }
inline void PrintTo(ControlId id, std::ostream* os) { *os << "ControlId{" << idNumber(id) << "}"; }
inline void PrintTo(CommandId id, std::ostream* os) { *os << "CommandId{" << idNumber(id) << "}"; }
inline void PrintTo(MenuId id, std::ostream* os) { *os << "MenuId{" << idNumber(id) << "}"; }

}  // namespace pivora

namespace pivora::test {

// Lets the window system handle what is pending (input, painting, posted
// calls) without waiting for anything new.
void processPending();

// Lets the window system run until the condition holds or `rounds` rounds of
// pending work have passed; the result is the condition.
bool processUntil(const std::function<bool()>& condition, int rounds = 2000);

// The events that the last actions queued, taken off the queue.
std::vector<Event> takeQueuedEvents();
// Drops whatever is queued.
inline void drainEvents() { takeQueuedEvents(); }

// Calls `act` with the modal box or dialog that is up, from the event loop,
// round after round until it returns true (or `rounds` rounds have passed).
void whenModalAppears(std::function<bool(QWidget*)> act, int rounds = 20000);

// When the next modal box or dialog appears, presses its button with this
// text ("&Yes", "&No", "OK", …) or, for a QMessageBox, its standard button.
// `seen` receives the box's text, title and icon when given.
struct ModalSeen {
    QString title;
    QString text;
    int icon = 0;       // QMessageBox::Icon
    int buttons = 0;    // QMessageBox::StandardButtons
    bool appeared = false;
};
void answerNextMessageBox(int standardButton, ModalSeen* seen = nullptr);

// When the next file dialog appears, types the text into its file name field
// and presses Return; `nameFilter` receives the filter selected at the start
// (as shown), `nameFilters` all of them with their masks.
void answerNextFileDialog(const QString& typed, QString* nameFilter = nullptr, QStringList* nameFilters = nullptr);

// The toolbar button of a command.
QWidget* toolbarButtonWidget(WindowId window, CommandId command);
// How many pixels of the widget, as painted at its screen's ratio, have
// exactly this colour (0xRRGGBB).
int paintedPixelsOfColour(QWidget* widget, unsigned colour);

// The tick marks painted below a horizontal slider, left to right, painted
// at this many physical pixels a logical one: each mark's first column and
// width, read from the row below the groove that crosses the most marks.
struct PaintedMark {
    int column = 0;
    int width = 0;
    bool operator==(const PaintedMark&) const = default;
};
std::vector<PaintedMark> paintedTickMarks(QWidget* slider, double ratio);
inline void PrintTo(const PaintedMark& m, std::ostream* os) { *os << m.width << " at " << m.column; }

// Marks as many as `count`, as wide as the first, the same distance apart,
// from the first to as far as the last: what an even scale is painted as.
std::vector<PaintedMark> evenMarksLike(const std::vector<PaintedMark>& marks, int count);

// Bounds a wait on the event queue, which would otherwise block until the
// test binary is killed. Made on the user-interface thread before the wait;
// when it is still alive after the limit, it records a failure ("nothing
// arrived within … ms: what"), runs onTimeout (to set a loop's exit flag, say)
// and posts watchdogEvent() so that a blocked waitEvent() returns. Its timer
// runs in the event loop waitEvent runs while nothing is queued.
class EventWatchdog {
public:
    EventWatchdog(std::chrono::milliseconds limit, std::string what, std::function<void()> onTimeout = {});
    ~EventWatchdog();
    EventWatchdog(const EventWatchdog&) = delete;
    EventWatchdog& operator=(const EventWatchdog&) = delete;

    // True once the limit has passed: a loop of waits should stop.
    bool fired() const { return fired_; }

private:
    std::unique_ptr<QTimer> timer_;
    bool fired_ = false;
};

// The event a watchdog posts when its limit has passed: a close request of a
// window no test makes.
constexpr Event watchdogEvent() { return windowEvent(WindowId{-1}, EventKind::CloseRequest); }
inline bool isWatchdogEvent(const Event& e) {
    return e.kind == EventKind::CloseRequest && e.window == watchdogEvent().window;
}

// A fresh empty folder for one test, removed with the object.
struct TemporaryFolder {
    TemporaryFolder();
    ~TemporaryFolder();
    std::u16string path() const;  // ends in "/"
    std::string native;           // without the "/"
};

}  // namespace pivora::test
