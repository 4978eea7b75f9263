#pragma once
// The main loop, the dispatch tables of the windows, the rule that keeps the
// main window disabled while one of its windows is open, and the quit
// question.
#include <span>

#include "app/desktop_state.h"
#include "platform/windows.h"

namespace pivora {

using Handler = void (*)(DesktopState&, const Event&);

// A row of a window's dispatch table: events of that kind and id go to the
// handler. Rows are made by the functions below, which take typed ids.
struct DispatchRow {
    EventKind kind;
    int id;  // the command's or control's number; kAnyId; 0 for the kinds without an id
    ControlEventType type;  // control events: this type only; None: every type no other row names
    Handler handler;
};

// Matches every id of its kind that no other row of the window names.
inline constexpr int kAnyId = -1;

constexpr DispatchRow onCommand(CommandId command, Handler handler) {
    return {EventKind::Command, idNumber(command), ControlEventType::None, handler};
}
constexpr DispatchRow onAnyOtherCommand(Handler handler) {
    return {EventKind::Command, kAnyId, ControlEventType::None, handler};
}
// Every event type of the control that no row of its own type names.
constexpr DispatchRow onControl(ControlId control, Handler handler) {
    return {EventKind::Control, idNumber(control), ControlEventType::None, handler};
}
constexpr DispatchRow onControl(ControlId control, ControlEventType type, Handler handler) {
    return {EventKind::Control, idNumber(control), type, handler};
}
// A close request, a size change, BuildFinished or PicturesDecoded.
constexpr DispatchRow onWindowEvent(EventKind kind, Handler handler) {
    return {kind, 0, ControlEventType::None, handler};
}

// The number an event is dispatched by within its kind.
constexpr int dispatchId(const Event& event) {
    switch (event.kind) {
    case EventKind::Command: return idNumber(event.command);
    case EventKind::Control: return idNumber(event.control);
    default: return 0;
    }
}

// Each window's file gives its own rows; the loop gathers them by window.
struct WindowDispatch {
    WindowId window;
    std::span<const DispatchRow> (*rows)();
};
std::span<const WindowDispatch> windowDispatchTables();

// The rows of one window's table; empty for a window without one.
std::span<const DispatchRow> dispatchTable(WindowId window);

// Calls the handler the tables name for the event; unlisted events are ignored.
// False when no row matched.
bool dispatch(DesktopState& state, const Event& event);

// Waits for events and dispatches them until a quit has been confirmed.
void runMainLoop(DesktopState& state);

// Asks tReqSURETOEXIT; Yes sets exitRequested.
void confirmQuit(DesktopState& state);

// Disables the main window, then shows the owned window.
void openOwnedWindow(WindowId window);
// Destroys the owned window, then enables the main window.
void closeOwnedWindow(WindowId window);

}  // namespace pivora
